// The two entry points of the arithmetic on magnitudes: a sum of aligned
// operands, its shift and its clean included, and a product. Each picks the
// tier that forms its result by the sizes in Thresholds.h; the class layer
// (the big integer, the dyadic number) has decided the signs, the alignment
// and the exponents and passes its result builder `out` (Operands.h). Never
// installed.
//
//   tier        sums, by request        products, by operand lengths       file
//   two words   both <= kWideWords      both <= kWideWords                 WideTier.h
//   registers   <= kRegisterSumWords    both <= kRegisterProductWords      RegisterTier.h
//   stack       -                       request <= kStackProductWords      StackTier.h
//   long        beyond                  beyond                             LongTier.h
//
// A sum of two words a side is the class's own to start: it aligns them as
// 128-bit values inline in its operator and calls WideSum there, before any
// call; SignedSum takes the sums past it. Every tier but the long one runs
// inline where its entry point is called.
#ifndef QELEXP_INTEGER_MAGNITUDES_H
#define QELEXP_INTEGER_MAGNITUDES_H

#include "LongTier.h"
#include "Operands.h"
#include "RegisterTier.h"
#include "StackTier.h"
#include "WideTier.h"

#include <cstddef>

namespace QELExpDetail {

/// first + second, or first - second, of aligned operands past the two-word
/// tier, by the signs' rows: one request of SumRequest(g) words, none when the
/// magnitudes cancel.
template <class Out>
QELEXP_ALWAYS_INLINE auto SignedSum(const SumOperands& g, SumSigns signs, const Out& out) {
  // The request is at most kRegisterSumWords words when both aligned
  // operands are shorter.
  if (g.shiftedLength >= kRegisterSumWords || g.otherSize >= kRegisterSumWords) [[unlikely]] {
    return LongSum(g.shifted, g.shiftedSize, g.other, g.otherSize, g.k, g.shiftedFirst, g.storage, g.shiftedLength,
                   signs.first, signs.second, signs.subtract, out);
  }
  return SumInRegisters(g, SumRequest(g), signs, out);
}

/// x[0, n) * y[0, m) with the sign the class gives it (a clean product
/// without a non-zero word gets 0): one request of n + m words.
template <class Out>
QELEXP_ALWAYS_INLINE auto BuildProduct(const unsigned int* x, std::size_t n, const unsigned int* y, std::size_t m,
                                       QELExpSign_t sign, const Out& out) {
  if (n - 1 < kWideWords && m - 1 < kWideWords) return WideProduct(x, n, y, m, sign, out);
  if (n - 1 < kRegisterProductWords && m - 1 < kRegisterProductWords) return ProductInRegisters(x, n, y, m, sign, out);
  if (n != 0 && m != 0 && n + m <= kStackProductWords) return ProductOnStack(x, n, y, m, sign, out);
  return LongProduct(x, n, y, m, sign, out);
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_MAGNITUDES_H
