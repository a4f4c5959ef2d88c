// The two-word tier: operands of at most kWideWords words, the mantissas of
// doubles and their near neighbours, held in one 128-bit value. The operators
// run it inline, before any call: a sum or product here is a few
// instructions, and the result's words go from registers straight into its
// exact request. Never installed.
#ifndef QELEXP_INTEGER_WIDETIER_H
#define QELEXP_INTEGER_WIDETIER_H

#include "Operands.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace QELExpDetail {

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

/// r, a result below 2^128 of at most `request` (<= 5) words, handed to out:
/// cleaned when out asks for it.
template <class Out>
QELEXP_ALWAYS_INLINE auto WideResult(WideLimb r, std::size_t request, QELExpSign_t sign, const Out& out) {
  if constexpr (Out::kClean) {
    const std::size_t top = WideLength(r);
    const std::size_t low = WideLowZeroWords(r);
    return out(CopyOutWide(r >> (32 * low), top - low, request), sign, top, low);
  } else {
    return out(CopyOutWide(r, r != 0 ? WideLength(r) : 0, request), sign, 0, 0);
  }
}

/// first + second, or |first - second| with the sign of its row, for aligned
/// operands whose sum is below 2^128 and whose request is `request` words.
template <class Out>
QELEXP_ALWAYS_INLINE auto WideSum(WideLimb first, WideLimb second, std::size_t request, SumSigns signs,
                                  const Out& out) {
  WideLimb r;
  QELExpSign_t sign = signs.WhenAdded();
  if (signs.Add()) {
    r = first + second;
    if constexpr (Out::kClean) {
      if (r == 0) [[unlikely]] return out.Vanished(request);
    }
  } else if (first > second) {
    r = first - second;
    sign = signs.WhenFirstLarger();
  } else if (first < second) {
    r = second - first;
    sign = signs.WhenSecondLarger();
  } else {
    return Cancelled(out);
  }
  return WideResult(r, request, sign, out);
}

/// x[0, n) * y[0, m) for n, m <= kWideWords: one product of at most 64 x 64
/// bits, requesting n + m words.
template <class Out>
QELEXP_ALWAYS_INLINE auto WideProduct(const unsigned int* x, std::size_t n, const unsigned int* y, std::size_t m,
                                      QELExpSign_t sign, const Out& out) {
  const WideLimb p = WideLimb{LoadWide(x, n)} * LoadWide(y, m);
  if constexpr (Out::kClean) {
    if (p == 0) return out.Vanished(n + m);
  }
  return WideResult(p, n + m, sign, out);
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_WIDETIER_H
