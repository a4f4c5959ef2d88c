// The register tier: sums whose request is at most kRegisterSumWords words
// and products of operands of at most kRegisterProductWords words each, the
// intermediates of predicates on doubles, formed in four 64-bit limbs that the
// compiler keeps in registers, the alignment's shift and the clean included,
// and written from there into their exact request. The request bounds both
// operands and the shift, so everything fits in 256 bits. Never installed.
#ifndef QELEXP_INTEGER_REGISTERTIER_H
#define QELEXP_INTEGER_REGISTERTIER_H

#include "Operands.h"

#include <cstddef>
#include <cstdint>

namespace QELExpDetail {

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

/// a + b (or a - b) of aligned operands whose request is at most
/// kRegisterSumWords words: both as four limbs, the shifted one shifted there.
template <class Out>
[[gnu::flatten]] QELEXP_ALWAYS_INLINE auto SumInRegisters(const SumOperands& g, std::size_t request, SumSigns signs,
                                                          const Out& out) {
  Limbs4 s = Limbs4::Load(g.shifted, g.shiftedSize);
  if constexpr (Out::kShifts) s.ShiftLeft(g.k);
  const Limbs4 o = Limbs4::Load(g.other, g.otherSize);
  QELExpSign_t sign = signs.WhenAdded();
  Limbs4 r;
  if (signs.Add()) {
    r = Add(s, o);
    if constexpr (Out::kClean) {
      if (r.IsZero()) return out.Vanished(request);
    }
  } else {
    int order;
    r = !Out::kShifts || g.shiftedFirst ? Difference(s, o, order) : Difference(o, s, order);
    if (order == 0) return Cancelled(out);
    sign = order > 0 ? signs.WhenFirstLarger() : signs.WhenSecondLarger();
  }
  if constexpr (Out::kClean) {
    const std::size_t top = r.Length();
    const std::size_t k = r.LowZeroWords();
    r.DropWords(k);
    return out(CopyOutLimbs(r, top - k, request), sign, top, k);
  } else {
    return out(CopyOutLimbs(r, r.IsZero() ? 0 : r.Length(), request), sign, 0, 0);
  }
}

/// x[0, n) * y[0, m) for n, m <= kRegisterProductWords: the four
/// 64 x 64-bit products in registers, requesting n + m words.
template <class Out>
[[gnu::flatten]] QELEXP_ALWAYS_INLINE auto ProductInRegisters(const unsigned int* x, std::size_t n,
                                                              const unsigned int* y, std::size_t m, QELExpSign_t sign,
                                                              const Out& out) {
  const std::size_t request = n + m;
  Limbs4 r = MultiplyTwoLimbs(x, n, y, m);
  if constexpr (Out::kClean) {
    if (r.IsZero()) return out.Vanished(request);
    const std::size_t top = r.Length();
    const std::size_t k = r.LowZeroWords();
    r.DropWords(k);
    return out(CopyOutLimbs(r, top - k, request), sign, top, k);
  } else {
    return out(CopyOutLimbs(r, r.IsZero() ? 0 : r.Length(), request), sign, 0, 0);
  }
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_REGISTERTIER_H
