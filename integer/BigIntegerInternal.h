// Library-internal pieces of the big integer: field access for the other
// layers, and the magnitude kernels that know nothing of signs. Never installed.
#ifndef QELEXP_INTEGER_BIGINTEGERINTERNAL_H
#define QELEXP_INTEGER_BIGINTEGERINTERNAL_H

#include <QELExpBigIntegerTS.h>

// The allocator's definition, for internal code that builds digit vectors.
#include "../arena/ThreadArena.h"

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

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_BIGINTEGERINTERNAL_H
