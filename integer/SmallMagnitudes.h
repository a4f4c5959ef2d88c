// Sums and products whose operands and result hold at most kSmallWords
// words: the intermediates of predicates on doubles. They are formed in one
// 128-bit value (up to four words), in four 64-bit limbs held in registers (up
// to eight) or in limbs on the stack, and the result is then copied into a
// vector requested at its exact size: no zero fill, no loop set-up sized for
// long operands, no call between the operator and the words. Callers make the
// same requests, of the same sizes and in the same order, as the general
// paths. Never installed.
#ifndef QELEXP_INTEGER_SMALLMAGNITUDES_H
#define QELEXP_INTEGER_SMALLMAGNITUDES_H

#include "BigIntegerInternal.h"
#include "WordKernels.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QELExpDetail {

inline constexpr std::size_t kSmallWords = 32;
inline constexpr std::size_t kSmallLimbs = kSmallWords / 2;

// --- words in and out ----------------------------------------------------------

/// The value of x[0, n) for n <= 4.
QELEXP_ALWAYS_INLINE WideLimb LoadWide(const unsigned int* x, std::size_t n) noexcept {
  switch (n) {
    case 0: return 0;
    case 1: return x[0];
    case 2: return LoadPair(x);
    case 3: return (WideLimb{x[2]} << 64) | LoadPair(x);
    default: return (WideLimb{LoadPair(x + 2)} << 64) | LoadPair(x);
  }
}

/// x[0, n) copied to l as limbs: l[0, 2 ceil(n / 2)), an odd top word
/// followed by a zero word, for n <= MaxWords <= kSmallWords. A switch over
/// the pair count rather than a loop, which the compiler would turn into a call
/// of memcpy.
template <std::size_t MaxWords = kSmallWords>
inline void LoadLimbs(unsigned int* l, const unsigned int* x, std::size_t n) noexcept {
  static_assert(MaxWords <= kSmallWords);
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

/// x[0, n) times 2^k into the limbs of l, whose words must be zero on entry
/// up to two words past the product.
inline void LoadShiftedLimbs(unsigned int* l, const unsigned int* x, std::size_t n, std::uint64_t k) noexcept {
  unsigned int* out = l + 2 * (k / 64);
  const unsigned int r = static_cast<unsigned int>(k % 64);
  const std::size_t h = n / 2;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i <= h; ++i) {
    const std::uint64_t v = i < h ? LoadPair(x + 2 * i) : n % 2 != 0 ? x[n - 1] : 0;
    const std::uint64_t limb = (v << r) | carry;
    // r is 1..63 where it is used, so the shift stays below 64.
    carry = r != 0 ? v >> (64 - r) : 0;
    StorePair(out + 2 * i, limb);
  }
  if (carry != 0) StorePair(out + 2 * (h + 1), carry);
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
/// at most kSmallWords, and `even` says whether t lies on a limb of the buffer
/// it was formed in. Keep its callers few (one out-of-line function per file):
/// with its 32 fixed copies in many callers the compiler stops inlining each
/// one's vector construction.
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

/// A vector with exactly N (<= 5) words of storage holding the low `size`
/// words of the 128-bit value lo + 2^64 hi. The words go from registers
/// straight into the storage: written to the stack and copied, they would be
/// read back by 16-byte loads from two 8-byte stores still in flight, which
/// the processor cannot forward.
template <std::size_t N>
QELEXP_ALWAYS_INLINE QELExpDigitVector WideCopy(std::uint64_t lo, std::uint64_t hi, std::size_t size) {
  QELExpDigitVector v(N);
  unsigned int* p = v.data();
  if constexpr (N == 1) {
    p[0] = static_cast<unsigned int>(lo);
  } else {
    StorePair(p, lo);
  }
  if constexpr (N == 3) p[2] = static_cast<unsigned int>(hi);
  if constexpr (N >= 4) StorePair(p + 2, hi);
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(size), v.end());
  return v;
}

/// A vector with exactly `request` (<= 5) words of storage holding the low
/// `size` words of v.
QELEXP_ALWAYS_INLINE QELExpDigitVector CopyOutWide(WideLimb v, std::size_t size, std::size_t request) {
  const std::uint64_t lo = static_cast<std::uint64_t>(v);
  const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
  switch (request) {
    case 1: return WideCopy<1>(lo, hi, size);
    case 2: return WideCopy<2>(lo, hi, size);
    case 3: return WideCopy<3>(lo, hi, size);
    case 4: return WideCopy<4>(lo, hi, size);
    default: return WideCopy<5>(lo, hi, size);
  }
}

/// Words of a non-zero 128-bit value up to its top non-zero one.
QELEXP_ALWAYS_INLINE std::size_t WideLength(WideLimb v) noexcept {
  const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
  const std::uint64_t lo = static_cast<std::uint64_t>(v);
  const int bits = hi != 0 ? 128 - std::countl_zero(hi) : 64 - std::countl_zero(lo);
  return static_cast<std::size_t>(bits + 31) / 32;
}

/// Zero words below the lowest non-zero one of a non-zero 128-bit value.
QELEXP_ALWAYS_INLINE std::size_t WideLowZeroWords(WideLimb v) noexcept {
  const std::uint64_t lo = static_cast<std::uint64_t>(v);
  const int bits = lo != 0 ? std::countr_zero(lo) : 64 + std::countr_zero(static_cast<std::uint64_t>(v >> 64));
  return static_cast<std::size_t>(bits) / 32;
}

// --- four limbs in registers ----------------------------------------------------------

/// A magnitude of at most eight words as four 64-bit limbs held in scalars,
/// so that the compiler keeps them in registers: the sums of products of
/// doubles.
struct Limbs4 {
  std::uint64_t l0, l1, l2, l3;

  /// x[0, n) for n <= 8.
  static QELEXP_ALWAYS_INLINE Limbs4 Load(const unsigned int* x, std::size_t n) noexcept {
    switch (n) {
      case 0: return {0, 0, 0, 0};
      case 1: return {x[0], 0, 0, 0};
      case 2: return {LoadPair(x), 0, 0, 0};
      case 3: return {LoadPair(x), x[2], 0, 0};
      case 4: return {LoadPair(x), LoadPair(x + 2), 0, 0};
      case 5: return {LoadPair(x), LoadPair(x + 2), x[4], 0};
      case 6: return {LoadPair(x), LoadPair(x + 2), LoadPair(x + 4), 0};
      case 7: return {LoadPair(x), LoadPair(x + 2), LoadPair(x + 4), x[6]};
      default: return {LoadPair(x), LoadPair(x + 2), LoadPair(x + 4), LoadPair(x + 6)};
    }
  }

  /// Times 2^k, for a product below 2^256.
  QELEXP_ALWAYS_INLINE void ShiftLeft(std::uint64_t k) noexcept {
    const unsigned int r = static_cast<unsigned int>(k % 64);
    // x >> 1 >> (63 - r) is x >> (64 - r) for r = 1..63 and 0 for r = 0.
    l3 = (l3 << r) | (l2 >> 1 >> (63 - r));
    l2 = (l2 << r) | (l1 >> 1 >> (63 - r));
    l1 = (l1 << r) | (l0 >> 1 >> (63 - r));
    l0 <<= r;
    switch (k / 64) {
      case 0: break;
      case 1: l3 = l2, l2 = l1, l1 = l0, l0 = 0; break;
      case 2: l3 = l1, l2 = l0, l1 = 0, l0 = 0; break;
      default: l3 = l0, l2 = 0, l1 = 0, l0 = 0; break;
    }
  }

  /// Times 2^-32w, for a value whose w low words are zero (w < 8).
  QELEXP_ALWAYS_INLINE void DropWords(std::size_t w) noexcept {
    switch (w / 2) {
      case 0: break;
      case 1: l0 = l1, l1 = l2, l2 = l3, l3 = 0; break;
      case 2: l0 = l2, l1 = l3, l2 = 0, l3 = 0; break;
      default: l0 = l3, l1 = 0, l2 = 0, l3 = 0; break;
    }
    if (w % 2 != 0) {
      l0 = (l0 >> 32) | (l1 << 32);
      l1 = (l1 >> 32) | (l2 << 32);
      l2 = (l2 >> 32) | (l3 << 32);
      l3 >>= 32;
    }
  }

  QELEXP_ALWAYS_INLINE bool IsZero() const noexcept { return (l0 | l1 | l2 | l3) == 0; }

  /// Words up to the top non-zero one, for a non-zero value.
  QELEXP_ALWAYS_INLINE std::size_t Length() const noexcept {
    const std::uint64_t top = l3 != 0 ? l3 : l2 != 0 ? l2 : l1 != 0 ? l1 : l0;
    const std::size_t below = l3 != 0 ? 6 : l2 != 0 ? 4 : l1 != 0 ? 2 : 0;
    return below + (top >> 32 != 0 ? 2 : 1);
  }

  /// Zero words below the lowest non-zero one, for a non-zero value.
  QELEXP_ALWAYS_INLINE std::size_t LowZeroWords() const noexcept {
    const std::uint64_t low = l0 != 0 ? l0 : l1 != 0 ? l1 : l2 != 0 ? l2 : l3;
    const std::size_t below = l0 != 0 ? 0 : l1 != 0 ? 2 : l2 != 0 ? 4 : 6;
    return below + (static_cast<unsigned int>(low) == 0 ? 1 : 0);
  }
};

/// x + y over four limbs; the callers size the operands so that it fits.
QELEXP_ALWAYS_INLINE Limbs4 Add(const Limbs4& x, const Limbs4& y) noexcept {
  Limbs4 r;
  unsigned char c = AddStep(0, x.l0, y.l0, r.l0);
  c = AddStep(c, x.l1, y.l1, r.l1);
  c = AddStep(c, x.l2, y.l2, r.l2);
  AddStep(c, x.l3, y.l3, r.l3);
  return r;
}

/// |x - y|; order becomes -1, 0 or +1 as x is below, equal to or above y.
QELEXP_ALWAYS_INLINE Limbs4 Difference(const Limbs4& x, const Limbs4& y, int& order) noexcept {
  Limbs4 r;
  unsigned char c = SubtractStep(0, x.l0, y.l0, r.l0);
  c = SubtractStep(c, x.l1, y.l1, r.l1);
  c = SubtractStep(c, x.l2, y.l2, r.l2);
  c = SubtractStep(c, x.l3, y.l3, r.l3);
  if (c != 0) {
    // x < y: the difference wrapped modulo 2^256; its two's complement is y - x.
    c = SubtractStep(0, 0, r.l0, r.l0);
    c = SubtractStep(c, 0, r.l1, r.l1);
    c = SubtractStep(c, 0, r.l2, r.l2);
    SubtractStep(c, 0, r.l3, r.l3);
    order = -1;
  } else {
    order = r.IsZero() ? 0 : 1;
  }
  return r;
}

/// x * y for x and y of at most four words each (two limbs), in registers.
QELEXP_ALWAYS_INLINE Limbs4 MultiplyTwoLimbs(const unsigned int* x, std::size_t n, const unsigned int* y,
                                             std::size_t m) noexcept {
  const Limbs4 a = Limbs4::Load(x, n);
  const Limbs4 b = Limbs4::Load(y, m);
  const WideLimb p00 = WideLimb{a.l0} * b.l0;
  const WideLimb p01 = WideLimb{a.l0} * b.l1;
  const WideLimb p10 = WideLimb{a.l1} * b.l0;
  const WideLimb p11 = WideLimb{a.l1} * b.l1;
  // Column by column; the product is below 2^256, so no carry leaves the top.
  Limbs4 r;
  r.l0 = static_cast<std::uint64_t>(p00);
  unsigned char c = AddStep(0, static_cast<std::uint64_t>(p00 >> 64), static_cast<std::uint64_t>(p01), r.l1);
  unsigned char c2 = AddStep(0, r.l1, static_cast<std::uint64_t>(p10), r.l1);
  c = AddStep(c, static_cast<std::uint64_t>(p01 >> 64), static_cast<std::uint64_t>(p11), r.l2);
  AddStep(c, static_cast<std::uint64_t>(p11 >> 64), 0, r.l3);
  c2 = AddStep(c2, r.l2, static_cast<std::uint64_t>(p10 >> 64), r.l2);
  AddStep(c2, r.l3, 0, r.l3);
  return r;
}

/// A vector with exactly N (<= 8) words of storage holding the low `size`
/// words of v, written from the registers.
template <std::size_t N>
QELEXP_ALWAYS_INLINE QELExpDigitVector LimbsCopy(const Limbs4& v, std::size_t size) {
  QELExpDigitVector d(N);
  unsigned int* p = d.data();
  const std::uint64_t l[4] = {v.l0, v.l1, v.l2, v.l3};
  for (std::size_t i = 0; i + 2 <= N; i += 2) StorePair(p + i, l[i / 2]);
  if constexpr (N % 2 != 0) p[N - 1] = static_cast<unsigned int>(l[N / 2]);
  d.erase(d.begin() + static_cast<std::ptrdiff_t>(size), d.end());
  return d;
}

/// The same for a request of 1 to 8 words.
QELEXP_ALWAYS_INLINE QELExpDigitVector CopyOutLimbs(const Limbs4& v, std::size_t size, std::size_t request) {
  switch (request) {
    case 1: return LimbsCopy<1>(v, size);
    case 2: return LimbsCopy<2>(v, size);
    case 3: return LimbsCopy<3>(v, size);
    case 4: return LimbsCopy<4>(v, size);
    case 5: return LimbsCopy<5>(v, size);
    case 6: return LimbsCopy<6>(v, size);
    case 7: return LimbsCopy<7>(v, size);
    default: return LimbsCopy<8>(v, size);
  }
}

// --- limb arithmetic ---------------------------------------------------------------
//
// The buffers are arrays of words read and written two at a time, so that no
// word is ever reached through a pointer of another type.

/// r[0, 2c) = x[0, 2c) + y[0, 2c) in c limbs; the carry out is dropped, the
/// callers size c so that there is none. r may be x or y.
inline void AddLimbs(unsigned int* r, const unsigned int* x, const unsigned int* y, std::size_t c) noexcept {
  unsigned char carry = 0;
  for (std::size_t i = 0; i < 2 * c; i += 2) {
    std::uint64_t s;
    carry = AddStep(carry, LoadPair(x + i), LoadPair(y + i), s);
    StorePair(r + i, s);
  }
}

/// r[0, 2c) = |x - y| over c limbs; returns -1, 0 or +1 as x is below, equal
/// to or above y. r may be x or y.
inline int SubtractLimbs(unsigned int* r, const unsigned int* x, const unsigned int* y, std::size_t c) noexcept {
  unsigned char borrow = 0;
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < 2 * c; i += 2) {
    std::uint64_t d;
    borrow = SubtractStep(borrow, LoadPair(x + i), LoadPair(y + i), d);
    StorePair(r + i, d);
    any |= d;
  }
  if (any == 0) return 0;
  if (borrow == 0) return 1;
  // x < y: the difference wrapped modulo 2^(64 c); its two's complement is
  // y - x.
  unsigned char carry = 1;
  for (std::size_t i = 0; i < 2 * c; i += 2) {
    std::uint64_t s;
    carry = AddStep(carry, ~LoadPair(r + i), 0, s);
    StorePair(r + i, s);
  }
  return -1;
}

/// r[0, 2(lx + ly)) = x[0, 2lx) * y[0, 2ly) in limbs, lx, ly >= 1: rows of
/// 64 x 64-bit products, the first stored, the others added, each row's carry
/// stored on the limb above it, which nothing has written yet. r must not
/// overlap x or y.
inline void MultiplyLimbs(unsigned int* r, const unsigned int* x, std::size_t lx, const unsigned int* y,
                          std::size_t ly) noexcept {
  std::uint64_t carry = 0;
  const std::uint64_t x0 = LoadPair(x);
  for (std::size_t j = 0; j < ly; ++j) StorePair(r + 2 * j, MulAdd(x0, LoadPair(y + 2 * j), 0, carry, carry));
  StorePair(r + 2 * ly, carry);
  for (std::size_t i = 1; i < lx; ++i) {
    const std::uint64_t xi = LoadPair(x + 2 * i);
    unsigned int* row = r + 2 * i;
    carry = 0;
    for (std::size_t j = 0; j < ly; ++j) {
      StorePair(row + 2 * j, MulAdd(xi, LoadPair(y + 2 * j), LoadPair(row + 2 * j), carry, carry));
    }
    StorePair(row + 2 * ly, carry);
  }
}

/// The same product by the mulx/adcx/adox rows where the processor has them.
inline void MultiplyPaddedLimbs(unsigned int* r, const unsigned int* x, std::size_t lx, const unsigned int* y,
                                std::size_t ly) noexcept {
#if QELEXP_MULX_ADX
  if (HasMulxAdx()) {
    MultiplyLimbsAdx(r, x, lx, y, ly);
    return;
  }
#endif
  MultiplyLimbs(r, x, lx, y, ly);
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_SMALLMAGNITUDES_H
