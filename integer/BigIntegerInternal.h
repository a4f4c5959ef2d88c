// Library-internal pieces of the big integer: field access for the other
// layers, and the magnitude kernels that know nothing of signs. Never installed.
#ifndef QELEXP_INTEGER_BIGINTEGERINTERNAL_H
#define QELEXP_INTEGER_BIGINTEGERINTERNAL_H

#include <QELExpBigIntegerTS.h>

// The allocator's definition, for internal code that builds digit vectors.
#include "../arena/ThreadArena.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace QELExpDetail {

/// How the dyadic layer and the kernels reach a big integer's fields and
/// private constructors.
struct BigIntegerAccess {
  static const QELExpDigitVector& Digits(const QELExpBigIntegerTS& x) noexcept { return x._digits; }
  static QELExpDigitVector& Digits(QELExpBigIntegerTS& x) noexcept { return x._digits; }
  static std::uint64_t Size(const QELExpBigIntegerTS& x) noexcept { return x._digits.size(); }
  static QELExpSign_t Sign(const QELExpBigIntegerTS& x) noexcept { return x._sign; }
  static QELExpBigIntegerTS Make(QELExpDigitVector&& v, QELExpSign_t s) {
    return QELExpBigIntegerTS(std::move(v), s);
  }
  static QELExpBigIntegerTS MakeCopy(const QELExpDigitVector& v, QELExpSign_t s) {
    return QELExpBigIntegerTS(v, s);
  }
};

/// -1 and +1 exchanged; every other stored sign (0 and -2 among them) kept.
inline QELExpSign_t NegatedSign(QELExpSign_t s) noexcept {
  if (s == QELExpSignPositive) return QELExpSignNegative;
  if (s == QELExpSignNegative) return QELExpSignPositive;
  return s;
}

/// The sign of a product of non-zero stored signs: -2 when either is -2,
/// otherwise their product, of which only the sign is kept where it leaves the
/// int range.
inline QELExpSign_t ProductSign(QELExpSign_t a, QELExpSign_t b) noexcept {
  if (a == QELExpSignUndefined || b == QELExpSignUndefined) return QELExpSignUndefined;
  const std::int64_t p = std::int64_t{a} * std::int64_t{b};
  if (p > INT_MAX) return QELExpSignPositive;
  if (p < INT_MIN) return QELExpSignNegative;
  return static_cast<QELExpSign_t>(p);
}

/// Per-word step of the combining engine: returns the result word and updates
/// the carry (or borrow) cell, which holds 0 or 1.
using WordCombiner = unsigned int(unsigned int x, unsigned int y, unsigned int& cell);

unsigned int AddWithCarry(unsigned int x, unsigned int y, unsigned int& carry) noexcept;
unsigned int SubtractWithBorrow(unsigned int x, unsigned int y, unsigned int& borrow) noexcept;

/// -1, 0, +1 by magnitude alone; a missing word counts as zero. Requests nothing.
int CompareMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) noexcept;
/// -1, 0, +1 by value; signs order -2 < -1 < 0 < +1 first. Requests nothing.
int CompareSigned(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) noexcept;

/// combine(a_i, b_i) over max(n, m) words, a missing word passed as 0 in its own
/// position. Requests exactly max(n, m) + 1 words, always; the result is trimmed
/// of zero top words by moving its end. For subtraction the caller passes the
/// larger magnitude first.
QELExpDigitVector CombineMagnitudes(WordCombiner* combine, const QELExpBigIntegerTS& a,
                                    const QELExpBigIntegerTS& b);
/// Schoolbook product of the magnitudes: requests exactly n + m words (nothing
/// when that is 0), trimmed like the engine's results.
QELExpDigitVector MultiplyMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b);

/// A magnitude as an alignment leaves it: `zeros` zero words below the words
/// p[0, n). The big integer operators pass zeros = 0; a dyadic sum passes the
/// whole words of its shift, so that they are never written out.
struct AlignedMagnitude {
  const unsigned int* p;
  std::size_t n;
  std::size_t zeros;
};

/// A result built by the two builders below: its words, in a vector whose
/// storage is exactly the one request the operation makes; its sign; its
/// length once the zero top words were dropped; and how many zero words were
/// then taken off its bottom (only when the caller asks for a clean result).
struct BuiltDigits {
  QELExpDigitVector digits;
  QELExpSign_t sign;
  std::size_t trimmed;
  std::size_t dropped;
};

/// x + y, or x - y when `subtract` is set, for non-zero stored signs sx and sy,
/// by the big integer operators' rules: a sum of magnitudes with the sign sx
/// when the signs agree for the operation, otherwise the larger magnitude less
/// the smaller with the sign of their rows, and the sign 0 with nothing
/// requested when they cancel. One request of exactly max(zeros + n of x, of
/// y) + 1 words; the words are trimmed of zero top words. With `clean` set, the
/// zero bottom words are dropped as well, and a result without a non-zero word
/// keeps no storage and has the sign 0.
BuiltDigits SignedSum(const AlignedMagnitude& x, QELExpSign_t sx, const AlignedMagnitude& y, QELExpSign_t sy,
                      bool subtract, bool clean);

/// The schoolbook product of x[0, n) and y[0, m): one request of exactly n + m
/// words (none when that is 0), trimmed of its zero top words, with `clean` its
/// zero bottom words dropped too. The sign returned is +1, or 0 for a clean
/// product without a non-zero word, which keeps no storage; the caller puts
/// the operators' sign in its place.
BuiltDigits BuildProduct(const unsigned int* x, std::size_t n, const unsigned int* y, std::size_t m, bool clean);

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_BIGINTEGERINTERNAL_H
