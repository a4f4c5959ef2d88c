// What the size tiers (integer/*Tier.h) take and how they hand back a result.
// The class layer decides signs, alignments and exponents; a tier forms the
// words. Never installed.
//
// A tier's result goes to `out`, a value of the calling class:
//
//   out(QELExpDigitVector&& words, QELExpSign_t sign, std::size_t top, std::size_t dropped)
//
// where `words` sits in a vector whose storage is exactly the operation's one
// request (none for a cancellation), `top` is the result's length once its
// zero top words are dropped and `dropped` the number of zero words then taken
// off its bottom. out builds the class's value from them, with whatever check
// its exponent needs, straight into the caller's result. Two constants of its
// type say what the tiers do:
//
//   Out::kClean   the zero bottom words are dropped, and a result without a
//                 non-zero word keeps no storage and gets the sign 0 (its
//                 request is made all the same); otherwise dropped is 0.
//                 Where such a result is found before any vector was built,
//                 out.Vanished(request) makes the request and the result.
//   Out::kShifts  the sum's shifted operand may carry a shift k; otherwise k is
//                 0, it is the first operand and nothing was requested for it.
#ifndef QELEXP_INTEGER_OPERANDS_H
#define QELEXP_INTEGER_OPERANDS_H

#include "BigIntegerInternal.h"
#include "WordKernels.h"

#include <cstddef>
#include <cstdint>

namespace QELExpDetail {

/// The operands of a sum as an alignment leaves them: `shifted` times 2^k and
/// `other`, with `shiftedFirst` saying which one is the operator's first. The
/// shifted operand's storage, shiftedLength = shiftedSize + k / 32 words and
/// one more when k mod 32 is not 0, has been requested at `storage` when k is
/// not 0; a tier writes there only the shifted words it needs in memory, never
/// the zero words below them. A big integer sum has k = 0, shiftedLength =
/// shiftedSize, no storage, and its first operand as the shifted one.
struct SumOperands {
  const unsigned int* shifted;
  std::size_t shiftedSize;
  const unsigned int* other;
  std::size_t otherSize;
  std::uint64_t k;
  bool shiftedFirst;
  std::size_t shiftedLength;
  unsigned int* storage;
};

/// The words of an operand of n words times 2^k: k / 32 more, and one more
/// when k mod 32 is not 0. In 64 bits, so that any too-wide alignment ends in
/// the arena's length error instead of wrapping.
QELEXP_ALWAYS_INLINE std::uint64_t ShiftedLength(std::uint64_t n, std::uint64_t k) noexcept {
  return n + k / 32 + (k % 32 != 0 ? 1 : 0);
}

/// The one request of a sum: one word more than the longer aligned operand.
QELEXP_ALWAYS_INLINE std::size_t SumRequest(const SumOperands& g) noexcept {
  return (g.shiftedLength > g.otherSize ? g.shiftedLength : g.otherSize) + 1;
}

/// Equal magnitudes subtracted: zero, nothing requested.
template <class Out>
QELEXP_ALWAYS_INLINE auto Cancelled(const Out& out) {
  return out(QELExpDigitVector(), QELExpSignZero, 0, 0);
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_OPERANDS_H
