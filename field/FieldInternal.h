// Library-internal access to the fraction. Never installed.
#ifndef QELEXP_FIELD_FIELDINTERNAL_H
#define QELEXP_FIELD_FIELDINTERNAL_H

#include <QELExpFloatFieldExtensionTS.h>

#include <utility>

namespace QELExpDetail {

/// How the other layers reach a fraction's fields and private constructors.
struct FieldAccess {
  static const QELExpFloatRingExtensionTS& Numerator(const QELExpFloatFieldExtensionTS& x) noexcept {
    return x._numerator;
  }
  static const QELExpFloatRingExtensionTS& Denominator(const QELExpFloatFieldExtensionTS& x) noexcept {
    return x._denominator;
  }
  /// The private constructors; both normalise.
  static QELExpFloatFieldExtensionTS Make(QELExpFloatRingExtensionTS&& n, QELExpFloatRingExtensionTS&& d,
                                          int sign) {
    return QELExpFloatFieldExtensionTS(std::move(n), std::move(d), sign);
  }
  static QELExpFloatFieldExtensionTS MakeCopy(const QELExpFloatRingExtensionTS& n,
                                              const QELExpFloatRingExtensionTS& d, int sign) {
    return QELExpFloatFieldExtensionTS(n, d, sign);
  }
  /// The fields as they stand, without normalising, for tests that need a
  /// fraction in a particular representation.
  static void SetParts(QELExpFloatFieldExtensionTS& x, QELExpFloatRingExtensionTS n,
                       QELExpFloatRingExtensionTS d, int sign) {
    x._numerator = std::move(n);
    x._denominator = std::move(d);
    x._sign = sign;
  }
};

}  // namespace QELExpDetail

#endif  // QELEXP_FIELD_FIELDINTERNAL_H
