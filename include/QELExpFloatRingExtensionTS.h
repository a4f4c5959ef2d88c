// QELExpFloatRingExtensionTS: a dyadic number, a big integer mantissa times a
// power of two. Every double converts into it exactly; sums, differences and
// products are exact.
#ifndef QELEXP_INCLUDE_QELEXPFLOATRINGEXTENSIONTS_H
#define QELEXP_INCLUDE_QELEXPFLOATRINGEXTENSIONTS_H

#include <QELExpBigIntegerTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

namespace QELExpDetail {
struct RingAccess;
}  // namespace QELExpDetail

/// Value = sign x M x 2^_exponent, M the mantissa's magnitude.
///
/// States: undefined (sign -2, no words, exponent 666 when default-constructed),
/// zero (sign 0, no words, an exponent of no meaning), non-zero (sign +1 or -1).
/// Clean form: the lowest mantissa word is non-zero. Products are clean, and so
/// are the sums and differences that are not plain copies; a number built from
/// a double is not cleaned (1.0 is the words 0, 0x100000 with exponent -52).
/// A clean number with a non-zero top word is unique for its exponent modulo 32.
///
/// Every number the operations produce keeps _exponent and
/// _exponent + 32 x (word count) inside the int range; an operation whose result
/// would not throws std::overflow_error("exponent overflow") before anything
/// changes. Words come from the calling thread's arena, whose std::bad_alloc and
/// std::length_error pass through unchanged; two non-zero numbers whose
/// exponents lie 2^27 bits or more apart cannot be aligned for a sum and end in
/// the length error.
class QELEXP_API QELExpFloatRingExtensionTS {
 public:
  QELExpFloatRingExtensionTS();
  /// Exact; infinities and NaNs are read from their bit patterns (exponent 972).
  QELExpFloatRingExtensionTS(double d);
  QELExpFloatRingExtensionTS(const QELExpFloatRingExtensionTS& source);
  /// The source keeps its sign and exponent but no words.
  QELExpFloatRingExtensionTS(QELExpFloatRingExtensionTS&& source) noexcept;
  ~QELExpFloatRingExtensionTS();

  QELExpFloatRingExtensionTS& operator=(const QELExpFloatRingExtensionTS& source);
  QELExpFloatRingExtensionTS& operator=(QELExpFloatRingExtensionTS&& source) noexcept;
  void swap(QELExpFloatRingExtensionTS& other) noexcept;

  /// value ~ m x 2^e, |m| < 1, from the top two words at most.
  void ConvertToDouble(double& m, int& e) const noexcept;
  /// The value as one double (top two words only; infinity above the range).
  double Estimate() const noexcept;
  void EstimateForDebug() const noexcept;
  /// The exponent field as a double; the mantissa is not consulted.
  double GetLog2() const noexcept;
  /// The estimate moved by 2^-50 of its binary fraction, down or up. Computed
  /// from the estimate alone, so not widened for the words it does not read.
  double LowerBound() const noexcept;
  double UpperBound() const noexcept;
  /// Debugging dump on standard output.
  void Visu() const;

  void FlipSign() noexcept;
  bool IsNegative() const noexcept;
  bool IsPositive() const noexcept;
  bool IsZero() const noexcept;
  QELExpSign_t Sign() const noexcept;
  /// Mantissa words, zero top words included.
  unsigned long long size() noexcept;

  /// -1, 0, +1 by exact value; -2 for two undefined values that differ.
  QELExpSign_t compare(const QELExpFloatRingExtensionTS& other) const;
  const bool operator==(const QELExpFloatRingExtensionTS& other) const;
  const bool operator!=(const QELExpFloatRingExtensionTS& other) const;
  const bool operator<(const QELExpFloatRingExtensionTS& other) const;
  const bool operator>(const QELExpFloatRingExtensionTS& other) const;

  QELExpFloatRingExtensionTS& operator+=(const QELExpFloatRingExtensionTS& b);
  QELExpFloatRingExtensionTS& operator-=(const QELExpFloatRingExtensionTS& b);
  QELExpFloatRingExtensionTS& operator*=(const QELExpFloatRingExtensionTS& b);

  friend QELEXP_API QELExpFloatRingExtensionTS operator+(const QELExpFloatRingExtensionTS& a,
                                                         const QELExpFloatRingExtensionTS& b);
  friend QELEXP_API QELExpFloatRingExtensionTS operator-(const QELExpFloatRingExtensionTS& a,
                                                         const QELExpFloatRingExtensionTS& b);
  friend QELEXP_API QELExpFloatRingExtensionTS operator*(const QELExpFloatRingExtensionTS& a,
                                                         const QELExpFloatRingExtensionTS& b);
  friend struct QELExpDetail::RingAccess;

 private:
  /// Takes the mantissa's words, then cleans.
  QELExpFloatRingExtensionTS(QELExpBigIntegerTS&& mantissa, int exponent);
  /// Moves zero words from the bottom of the mantissa into the exponent; an
  /// all-zero or empty mantissa becomes zero with the exponent kept.
  void rightClean();

  QELExpBigIntegerTS _mantissa;
  int _exponent;
};

QELEXP_API QELExpFloatRingExtensionTS operator+(const QELExpFloatRingExtensionTS& a,
                                                const QELExpFloatRingExtensionTS& b);
QELEXP_API QELExpFloatRingExtensionTS operator-(const QELExpFloatRingExtensionTS& a,
                                                const QELExpFloatRingExtensionTS& b);
QELEXP_API QELExpFloatRingExtensionTS operator*(const QELExpFloatRingExtensionTS& a,
                                                const QELExpFloatRingExtensionTS& b);

#endif  // QELEXP_INCLUDE_QELEXPFLOATRINGEXTENSIONTS_H
