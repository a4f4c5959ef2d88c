// Library-internal access to the dyadic number. Never installed.
#ifndef QELEXP_RING_RINGINTERNAL_H
#define QELEXP_RING_RINGINTERNAL_H

#include <QELExpFloatRingExtensionTS.h>

#include <utility>

namespace QELExpDetail {

/// How the other layers reach a dyadic number's fields and private
/// constructor.
struct RingAccess {
  static const QELExpBigIntegerTS& Mantissa(const QELExpFloatRingExtensionTS& x) noexcept {
    return x._mantissa;
  }
  static QELExpBigIntegerTS& Mantissa(QELExpFloatRingExtensionTS& x) noexcept { return x._mantissa; }
  static int Exponent(const QELExpFloatRingExtensionTS& x) noexcept { return x._exponent; }
  /// The fields as they stand, without cleaning: for results that are formed
  /// clean, and for tests that need a number in a particular representation.
  static QELExpFloatRingExtensionTS FromParts(QELExpBigIntegerTS&& mantissa, int exponent) {
    QELExpFloatRingExtensionTS r;
    r._mantissa = std::move(mantissa);
    r._exponent = exponent;
    return r;
  }
  /// The private constructor: takes the mantissa's words and cleans.
  static QELExpFloatRingExtensionTS Make(QELExpBigIntegerTS&& mantissa, int exponent) {
    return QELExpFloatRingExtensionTS(std::move(mantissa), exponent);
  }
};

}  // namespace QELExpDetail

#endif  // QELEXP_RING_RINGINTERNAL_H
