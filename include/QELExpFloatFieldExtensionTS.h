// QELExpFloatFieldExtensionTS: an exact fraction of two dyadic numbers with a
// sign of its own, with addition, subtraction and comparison.
#ifndef QELEXP_INCLUDE_QELEXPFLOATFIELDEXTENSIONTS_H
#define QELEXP_INCLUDE_QELEXPFLOATFIELDEXTENSIONTS_H

#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

namespace QELExpDetail {
struct FieldAccess;
}  // namespace QELExpDetail

/// Value = _sign x _numerator / _denominator.
///
/// Normalised: both parts non-negative (denominator +1), a zero numerator is the
/// canonical zero (0.0 over 1.0, _sign 0), and the larger of the two exponents
/// has been drawn toward [-120, 150] by at most one power-of-two scaling. The
/// window is a target, not a bound. Every constructor but the default one and
/// the one from a double normalises, and so does copy assignment; move
/// assignment and swap do not.
///
/// A default-constructed fraction is a placeholder to be assigned before any
/// other use. Words come from the calling thread's arena, whose exceptions pass
/// through unchanged, like the dyadic layer's std::overflow_error. After one of
/// them inside ShiftExponents or Normalize a fraction may only be destroyed or
/// assigned to.
class QELEXP_API QELExpFloatFieldExtensionTS {
 public:
  QELExpFloatFieldExtensionTS();
  /// Exact for a finite x; not normalised.
  QELExpFloatFieldExtensionTS(double x);
  QELExpFloatFieldExtensionTS(const QELExpFloatFieldExtensionTS& source);
  QELExpFloatFieldExtensionTS(QELExpFloatFieldExtensionTS&& source);
  ~QELExpFloatFieldExtensionTS();

  QELExpFloatFieldExtensionTS& operator=(QELExpFloatFieldExtensionTS&& source) noexcept;
  QELExpFloatFieldExtensionTS& operator=(const QELExpFloatFieldExtensionTS& source);

  /// An estimate from the top two words of each part; the final division and
  /// product round, and may overflow to infinity or underflow.
  operator double() const noexcept;

  void FlipSign() noexcept;
  int GetMaxExponent() const noexcept;
  bool IsNegative() const noexcept;
  bool IsPositive() const noexcept;
  bool IsZero() const noexcept;
  int Sign() const noexcept;
  void Normalize();
  /// Multiplies both parts by exactly 2^shift, shift clamped to [-1000, 1000].
  void ShiftExponents(int shift);
  void swap(QELExpFloatFieldExtensionTS& other) noexcept;

  /// -1, 0, +1 by exact value.
  const int compare(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator==(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator!=(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator<(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator>(const QELExpFloatFieldExtensionTS& other) const;

  friend QELEXP_API QELExpFloatFieldExtensionTS operator+(const QELExpFloatFieldExtensionTS& a,
                                                          const QELExpFloatFieldExtensionTS& b);
  friend QELEXP_API QELExpFloatFieldExtensionTS operator-(const QELExpFloatFieldExtensionTS& a,
                                                          const QELExpFloatFieldExtensionTS& b);
  friend struct QELExpDetail::FieldAccess;

 private:
  QELExpFloatFieldExtensionTS(QELExpFloatRingExtensionTS&& numerator, QELExpFloatRingExtensionTS&& denominator,
                              int sign);
  QELExpFloatFieldExtensionTS(const QELExpFloatRingExtensionTS& numerator,
                              const QELExpFloatRingExtensionTS& denominator, int sign);

  QELExpFloatRingExtensionTS _numerator;
  QELExpFloatRingExtensionTS _denominator;
  int _sign;
};

/// Exact and normalised.
QELEXP_API QELExpFloatFieldExtensionTS operator+(const QELExpFloatFieldExtensionTS& a,
                                                 const QELExpFloatFieldExtensionTS& b);
QELEXP_API QELExpFloatFieldExtensionTS operator-(const QELExpFloatFieldExtensionTS& a,
                                                 const QELExpFloatFieldExtensionTS& b);

#endif  // QELEXP_INCLUDE_QELEXPFLOATFIELDEXTENSIONTS_H
