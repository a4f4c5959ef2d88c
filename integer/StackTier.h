// The stack tier: products whose request is at most kStackProductWords words,
// the products of the predicates' longer intermediates. Both operands are
// loaded into whole limbs on the stack, so that an odd last word costs no row
// of its own, multiplied there and copied into the exact request: no zero fill,
// no loop set-up sized for long operands. Never installed.
#ifndef QELEXP_INTEGER_STACKTIER_H
#define QELEXP_INTEGER_STACKTIER_H

#include "Operands.h"

#include <cstddef>
#include <cstdint>

namespace QELExpDetail {

static_assert(kStackProductWords <= 32, "LoadLimbs and CopyOut have a case for each pair and each length");

/// x[0, n) copied to l as limbs: l[0, 2 ceil(n / 2)), an odd top word
/// followed by a zero word, for n <= MaxWords <= kStackProductWords. A switch
/// over the pair count rather than a loop, which the compiler would turn into
/// a call of memcpy.
template <std::size_t MaxWords = kStackProductWords>
inline void LoadLimbs(unsigned int* l, const unsigned int* x, std::size_t n) noexcept {
  static_assert(MaxWords <= 32, "one case per pair below");
  const std::size_t h = n / 2;
  if (n % 2 != 0) StorePair(l + 2 * h, x[n - 1]);
  switch (h) {
#define QELEXP_LOAD_PAIR(i)                                                     \
  case i + 1:                                                                   \
    if constexpr (2 * (i) + 2 <= MaxWords) StorePair(l + 2 * (i), LoadPair(x + 2 * (i))); \
    [[fallthrough]];
    QELEXP_LOAD_PAIR(15) QELEXP_LOAD_PAIR(14) QELEXP_LOAD_PAIR(13) QELEXP_LOAD_PAIR(12)
    QELEXP_LOAD_PAIR(11) QELEXP_LOAD_PAIR(10) QELEXP_LOAD_PAIR(9) QELEXP_LOAD_PAIR(8)
    QELEXP_LOAD_PAIR(7) QELEXP_LOAD_PAIR(6) QELEXP_LOAD_PAIR(5) QELEXP_LOAD_PAIR(4)
    QELEXP_LOAD_PAIR(3) QELEXP_LOAD_PAIR(2) QELEXP_LOAD_PAIR(1) QELEXP_LOAD_PAIR(0)
#undef QELEXP_LOAD_PAIR
    default:
      break;
  }
}

/// v, kept in a register: an empty asm that the compiler cannot see through,
/// so that it does not merge neighbouring 8-byte moves into one 16-byte move.
/// The stack buffers below are written by 8-byte (limb) stores just before
/// they are copied out, and a 16-byte load of two stores still in flight is
/// not forwarded: it waits until both have reached the cache.
template <class T>
QELEXP_ALWAYS_INLINE T InRegister(T v) noexcept {
  asm("" : "+r"(v));
  return v;
}

/// A vector with exactly N words of storage holding t[0, size), t[0, N) all
/// written. With a constant count the zero fill and the copy are a few moves
/// in registers, where a count known only at run time is a call of memset and
/// one of memcpy; the end then moves back to `size`. The copy moves limbs
/// when t lies on a limb of the buffer it was formed in (even), otherwise
/// words, so that every load falls inside one earlier store.
template <std::size_t N>
QELEXP_ALWAYS_INLINE QELExpDigitVector FixedCopy(const unsigned int* t, std::size_t size, bool even) {
  QELExpDigitVector v(N);
  unsigned int* p = v.data();
  if (even) {
    for (std::size_t i = 0; i + 2 <= N; i += 2) StorePair(p + i, InRegister(LoadPair(t + i)));
    if constexpr (N % 2 != 0) p[N - 1] = t[N - 1];
  } else {
    for (std::size_t i = 0; i < N; ++i) p[i] = InRegister(t[i]);
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(size), v.end());
  return v;
}

/// A vector with exactly `request` words of storage holding t[0, size), for
/// size <= request; t[0, request) must all have been written when request is
/// at most 32, and `even` says whether t lies on a limb of the buffer it was
/// formed in. Keep its callers few (FinishOnStack, once per result type): with
/// its 32 fixed copies in many callers the compiler stops inlining each one's
/// vector construction.
QELEXP_ALWAYS_INLINE QELExpDigitVector CopyOut(const unsigned int* t, std::size_t size, std::size_t request,
                                               bool even = true) {
  switch (request) {
#define QELEXP_FIXED_COPY(n) \
  case n:                    \
    return FixedCopy<n>(t, size, even);
    QELEXP_FIXED_COPY(1) QELEXP_FIXED_COPY(2) QELEXP_FIXED_COPY(3) QELEXP_FIXED_COPY(4)
    QELEXP_FIXED_COPY(5) QELEXP_FIXED_COPY(6) QELEXP_FIXED_COPY(7) QELEXP_FIXED_COPY(8)
    QELEXP_FIXED_COPY(9) QELEXP_FIXED_COPY(10) QELEXP_FIXED_COPY(11) QELEXP_FIXED_COPY(12)
    QELEXP_FIXED_COPY(13) QELEXP_FIXED_COPY(14) QELEXP_FIXED_COPY(15) QELEXP_FIXED_COPY(16)
    QELEXP_FIXED_COPY(17) QELEXP_FIXED_COPY(18) QELEXP_FIXED_COPY(19) QELEXP_FIXED_COPY(20)
    QELEXP_FIXED_COPY(21) QELEXP_FIXED_COPY(22) QELEXP_FIXED_COPY(23) QELEXP_FIXED_COPY(24)
    QELEXP_FIXED_COPY(25) QELEXP_FIXED_COPY(26) QELEXP_FIXED_COPY(27) QELEXP_FIXED_COPY(28)
    QELEXP_FIXED_COPY(29) QELEXP_FIXED_COPY(30) QELEXP_FIXED_COPY(31) QELEXP_FIXED_COPY(32)
#undef QELEXP_FIXED_COPY
    default: {
      QELExpDigitVector v;
      v.reserve(request);
      v.assign(t, t + size);
      return v;
    }
  }
}

/// The product formed on the stack, t[k, top) after its zero bottom words, as
/// the caller's result: copied into a vector of exactly `request` words,
/// handed to out, built straight into the caller's result. t[k, k + request)
/// must all have been written. Out of line, so that CopyOut has one caller per
/// result type.
template <class Out>
[[gnu::noinline, gnu::flatten]] auto FinishOnStack(const unsigned int* t, std::size_t k, std::size_t top,
                                                   std::size_t request, QELExpSign_t sign, const Out& out) {
  return out(CopyOut(t + k, top - k, request, k % 2 == 0), sign, top, k);
}

/// x[0, n) * y[0, m) for n, m >= 1 and n + m <= kStackProductWords.
template <class Out>
QELEXP_ALWAYS_INLINE auto ProductOnStack(const unsigned int* x, std::size_t n, const unsigned int* y, std::size_t m,
                                         QELExpSign_t sign, const Out& out) {
  const std::size_t request = n + m;
  unsigned int xl[kStackProductWords + 2];
  unsigned int yl[kStackProductWords + 2];
  // A clean copy may read `request` words from k < request.
  unsigned int t[(Out::kClean ? 2 : 1) * kStackProductWords + 4];
  LoadLimbs(xl, x, n);
  LoadLimbs(yl, y, m);
  const std::size_t lx = (n + 1) / 2;
  const std::size_t ly = (m + 1) / 2;
  MultiplyLimbs(t, xl, lx, yl, ly);
  // Rounding both lengths up to whole limbs leaves the words from request on
  // zero: the product is below 2^(32 request).
  const std::size_t top = TrimmedLength(t, request);
  if constexpr (Out::kClean) {
    if (top == 0) return out.Vanished(request);
    const std::size_t k = LowZeroWords(t, top);
    const std::size_t formed = 2 * (lx + ly);
    if (k + request > formed) FillWords(t + formed, k + request - formed, 0);
    return FinishOnStack(t, k, top, request, sign, out);
  } else {
    return FinishOnStack(t, 0, top, request, sign, out);
  }
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_STACKTIER_H
