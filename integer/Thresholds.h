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
/// (LongTier.h). Stack against in place, instructions per product of n x n
/// words: big integers 5: 347 / 367, 6: 349 / 358, 8: 463 / 462, 10: 605 /
/// 601, 16: 1159 / 1107; dyadic numbers 5: 411 / 402, 8: 528 / 497, 16: 1217 /
/// 1142. In place wins from 8 words, but a bound of 12 or 16 laid the big
/// integer's product out otherwise and its 5-word products rose to 355, above
/// what they cost before this bound was set (347); so it stays where the
/// buffers were sized. Sums gain nothing on the stack: 9, 16 and 31 words 244 /
/// 223, 261 / 236, 358 / 303, dyadic sums of 40 words 620 / 545 (the copy out
/// costs more than the fill).
inline constexpr std::size_t kStackProductWords = 32;

// --- word kernels (WordKernels.h) -----------------------------------------------

/// Past the shorter operand of a sum only a carry moves on; once it has died
/// the rest of the longer operand is copied, in pairs of words up to this
/// many, by memcpy beyond. A sum of 8 + n words with n words of tail, pairs /
/// memcpy: n = 4: 66 / 70, 8: 68 / 70, 12: 76 / 70, 16: 78 / 70 instructions
/// (before, a carry loop over the whole tail: 76, 108, 140, 172).
inline constexpr std::size_t kCopyTailWords = 8;

/// Without mulx and adx, limb products whose shorter operand has at most this
/// many limbs run row by row, longer ones column by column. Instructions per
/// 64 x 64-bit limb product, rows / columns, at n x n limbs: 4: 25.7 / 28.6,
/// 5: 25.0 / 25.9, 6: 24.6 / 24.2, 8: 24.1 / 22.2, 16: 23.5 / 19.5; in the
/// product of 12 x 12 words (6 x 6 limbs) the rows, inline, cost 789
/// instructions where the columns' call made it 812.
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
