// The word-by-word definition of the big integer's sum, difference and
// product and of the dyadic alignment, written as plainly as the definition
// reads: a combining engine driven by a per-word function with a carry cell,
// a schoolbook product whose carries ripple upwards, and a shift that copies
// the words and then walks them. The library forms the same words through its
// size tiers (integer/Magnitudes.h); the tests check the shipped engine
// against this model, words, signs and requests alike. Internal tests only: it
// builds digit vectors in the arena, like the definition, so that its
// requests can be compared.
#ifndef QELEXP_TESTS_ORACLE_WORDMODEL_H
#define QELEXP_TESTS_ORACLE_WORDMODEL_H

#include "integer/BigIntegerInternal.h"
#include "ring/RingInternal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Model {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::RingAccess;

/// The per-word step of the combining engine: returns the result word and
/// updates the carry (or borrow) cell, which holds 0 or 1.
using WordCombiner = unsigned int(unsigned int x, unsigned int y, unsigned int& cell);

/// s = x + y + cell in 64 bits: the low word, the cell becoming s >> 32.
inline unsigned int AddWithCarry(unsigned int x, unsigned int y, unsigned int& carry) {
  const std::uint64_t s = std::uint64_t{x} + y + carry;
  carry = static_cast<unsigned int>(s >> 32);
  return static_cast<unsigned int>(s);
}

/// t = y + cell; x - t with a borrow of 1 when x < t. A t of 2^32 (y =
/// 0xFFFFFFFF with a borrow in) leaves x as the low word and borrows.
inline unsigned int SubtractWithBorrow(unsigned int x, unsigned int y, unsigned int& borrow) {
  const std::uint64_t t = std::uint64_t{y} + borrow;
  if (t >> 32) {
    borrow = 1;
    return x;
  }
  if (x < t) {
    borrow = 1;
    return static_cast<unsigned int>(std::uint64_t{x} + (std::uint64_t{1} << 32) - t);
  }
  borrow = 0;
  return static_cast<unsigned int>(x - t);
}

/// combine(a_i, b_i) over max(n, m) words, a missing word passed as 0 in its
/// own position; one request of exactly max(n, m) + 1 words, zero filled, a
/// final cell of 1 written on top, the zero top words trimmed by moving the
/// end. For a difference the caller passes the larger magnitude first.
inline QELExpDigitVector CombineMagnitudes(WordCombiner* combine, const QELExpBigIntegerTS& a,
                                           const QELExpBigIntegerTS& b) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  const std::size_t longer = std::max(n, m);
  QELExpDigitVector r(longer + 1);
  unsigned int cell = 0;
  for (std::size_t i = 0; i < std::min(n, m); ++i) r[i] = combine(x[i], y[i], cell);
  for (std::size_t i = m; i < n; ++i) r[i] = combine(x[i], 0u, cell);
  for (std::size_t i = n; i < m; ++i) r[i] = combine(0u, y[i], cell);
  if (cell != 0) r[longer] = 1;
  while (!r.empty() && r.back() == 0) r.pop_back();
  return r;
}

/// The schoolbook product with rippling carries: one request of exactly n + m
/// words, zero filled (none when n + m is 0); every partial product is added
/// in place at once and its carry ripples upwards until it dies; the zero top
/// words trimmed.
inline QELExpDigitVector MultiplyMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  QELExpDigitVector r(n + m);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      const std::uint64_t p = std::uint64_t{x[i]} * y[j];
      const std::uint64_t t = std::uint64_t{r[i + j]} + static_cast<unsigned int>(p);
      r[i + j] = static_cast<unsigned int>(t);
      const std::uint64_t u = (p >> 32) + (t >> 32) + r[i + j + 1];
      r[i + j + 1] = static_cast<unsigned int>(u);
      std::uint64_t c = u >> 32;
      for (std::size_t k = i + j + 2; c != 0 && k < n + m; ++k) {
        const std::uint64_t v = r[k] + c;
        r[k] = static_cast<unsigned int>(v);
        c = v >> 32;
      }
    }
  }
  while (!r.empty() && r.back() == 0) r.pop_back();
  return r;
}

/// x's mantissa times 2^k with x's sign: for k = 0 an exact copy; otherwise
/// one zero-filled request of n + k / 32 words, one more when k mod 32 is not
/// 0, the source copied above the k / 32 zero words and then walked upwards
/// with its carry, which lands in the top word. Nothing is trimmed.
inline QELExpBigIntegerTS ShiftMantissaLeft(const QELExpFloatRingExtensionTS& x, std::uint64_t k) {
  const QELExpBigIntegerTS& mantissa = RingAccess::Mantissa(x);
  const QELExpDigitVector& source = BigIntegerAccess::Digits(mantissa);
  if (k == 0) return BigIntegerAccess::MakeCopy(source, BigIntegerAccess::Sign(mantissa));
  const std::size_t n = source.size();
  const std::size_t w = static_cast<std::size_t>(k / 32);
  const unsigned int s = static_cast<unsigned int>(k % 32);
  QELExpDigitVector r(n + w + (s != 0 ? 1 : 0));
  for (std::size_t i = 0; i < n; ++i) r[w + i] = source[i];
  if (s != 0) {
    unsigned int c = 0;
    for (std::size_t i = w; i < w + n; ++i) {
      const unsigned int v = r[i];
      r[i] = (v << s) | c;
      c = v >> (32 - s);
    }
    r[w + n] = c;
  }
  return BigIntegerAccess::Make(std::move(r), BigIntegerAccess::Sign(mantissa));
}

/// The operators' rows for a + b (or a - b) of non-zero signs on the model:
/// the magnitudes combined in the order and with the sign of the first row
/// that applies; equal magnitudes of a difference give 0 with nothing
/// requested.
inline QELExpBigIntegerTS SignedSum(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b, bool subtract) {
  const QELExpSign_t sa = a.Sign();
  const QELExpSign_t sb = b.Sign();
  if ((sa == sb) != subtract) return BigIntegerAccess::Make(CombineMagnitudes(AddWithCarry, a, b), sa);
  const int c = QELExpDetail::CompareMagnitudes(a, b);
  if (c == 0) return BigIntegerAccess::Make(QELExpDigitVector(), QELExpSignZero);
  if (c > 0) return BigIntegerAccess::Make(CombineMagnitudes(SubtractWithBorrow, a, b), sa);
  return BigIntegerAccess::Make(CombineMagnitudes(SubtractWithBorrow, b, a),
                                subtract ? QELExpDetail::NegatedSign(sa) : sb);
}

}  // namespace Model

#endif  // QELEXP_TESTS_ORACLE_WORDMODEL_H
