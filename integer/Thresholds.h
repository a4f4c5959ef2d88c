// Every size threshold of the arithmetic, each with the measurement that set
// it. Instruction counts are callgrind's (bench/instructions.sh, make
// bench-instructions), per operation on the benchmark's operands; they do not
// move with the machine's load. Under valgrind the processor reports no ADX, so
// the products there run the portable limb kernels. Never installed.
#ifndef QELEXP_INTEGER_THRESHOLDS_H
#define QELEXP_INTEGER_THRESHOLDS_H

#include <cstddef>
#include <cstdint>

namespace QELExpDetail {

// --- which tier forms a result (integer/*Tier.h) --------------------------------

/// Operands of at most this many words, the mantissas of doubles, are summed
/// and multiplied as one 128-bit value, inline in the operator (WideTier.h).
/// Against the general paths: sum/2 196 -> 114, product/2 147 -> 123
/// instructions.
inline constexpr std::size_t kWideWords = 2;

/// A dyadic sum stays in the two-word tier while its exponents lie fewer than
/// this many bits apart: the shifted operand is then below 2^127 and the sum
/// below 2^128.
inline constexpr std::uint64_t kWideShiftBits = 64;

/// Sums whose request is at most this many words are formed in four 64-bit
/// limbs in registers (RegisterTier.h): the sums of products of doubles.
/// Against the stack buffer: dyadic/sum 366 -> 276 instructions, exact
/// incircle 8167 -> 7343; the big integer's sum/4 198 -> 170.
inline constexpr std::size_t kRegisterSumWords = 8;

/// Products of operands of at most this many words each are formed from their
/// four 64 x 64-bit products in registers (RegisterTier.h): product/4 256 ->
/// 203 instructions.
inline constexpr std::size_t kRegisterProductWords = 4;

/// Products whose request is at most this many words are formed in limbs on
/// the stack and copied into their request (StackTier.h); longer ones, and
/// every sum past the registers, in place in their zero-filled request
/// (LongTier.h). Stack against in place, instructions: products of 5 x 5 words
/// 347 / 467, 8 x 8 463 / 563, 10 x 10 605 / 688, 16 x 16 1214 / 1150 (before
/// the short rows below took the small ones); 40 x 40 4653 / 4635. Sums gain
/// nothing on the stack: 9, 16 and 31 words 244 / 223, 261 / 236, 358 / 303,
/// dyadic sums of 40 words 620 / 545 (the copy out costs more than the fill).
inline constexpr std::size_t kStackProductWords = 32;

// --- word kernels (WordKernels.h) -----------------------------------------------

/// Past the shorter operand of a sum only a carry moves on; a tail longer than
/// this is copied by memcpy once the carry has died, a shorter one word by
/// word, which costs less than the call.
inline constexpr std::size_t kCopyTailWords = 16;

/// Without mulx and adx, limb products whose shorter operand has at most this
/// many limbs run row by row, longer ones column by column. Instructions per
/// 64 x 64-bit limb product, rows / columns, at n x n limbs: 4: 25.7 / 28.6,
/// 5: 25.0 / 25.9, 6: 24.6 / 24.2, 8: 24.1 / 22.2, 16: 23.5 / 19.5.
inline constexpr std::size_t kRowProductLimbs = 6;

// --- the dyadic product ------------------------------------------------------------

/// Operands with fewer words than this are multiplied by the schoolbook
/// product; when both have at least this many the product splits in three.
/// The length is part of the product's contract: the requests the split makes,
/// and so the arena words a product uses, follow from it, and the tests pin
/// them. At this length the split pays: product/400 schoolbook 370,924,
/// split 299,199 instructions; at 1024 words 2,386,908 against 1,500,512.
inline constexpr std::uint64_t kSplitThresholdWords = 400;

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_THRESHOLDS_H
