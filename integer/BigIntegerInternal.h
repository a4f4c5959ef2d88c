// Library-internal pieces of the big integer: field access for the other
// layers, the sign rules of its operators, and its comparisons. The magnitudes
// are formed by the tiers behind integer/Magnitudes.h. Never installed.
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

/// How the other layers and the tiers reach a big integer's fields and private
/// constructors.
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

/// The operators' sign rules for first + second, or first - second when
/// `subtract` is set, of non-zero stored signs: whether the magnitudes add,
/// and the result's sign when they do, when the first magnitude is the larger
/// and when the second is. -2 is a sign like the others here: only an equality
/// of signs is tested. The dyadic sum applies the same rules to its aligned
/// mantissas. Each rule is worked out where it is asked, so that a path pays
/// only for its own.
struct SumSigns {
  QELExpSign_t first;
  QELExpSign_t second;
  bool subtract;

  bool Add() const noexcept { return (first == second) != subtract; }
  QELExpSign_t WhenAdded() const noexcept { return first; }
  QELExpSign_t WhenFirstLarger() const noexcept { return first; }
  QELExpSign_t WhenSecondLarger() const noexcept { return subtract ? NegatedSign(first) : second; }
};

/// -1, 0, +1 by magnitude alone; a missing word counts as zero. Requests nothing.
int CompareMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) noexcept;
/// -1, 0, +1 by value; signs order -2 < -1 < 0 < +1 first. Requests nothing.
int CompareSigned(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) noexcept;

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_BIGINTEGERINTERNAL_H
