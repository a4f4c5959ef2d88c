// Library-internal pieces of the dyadic number. Never installed.
#ifndef QELEXP_RING_RINGINTERNAL_H
#define QELEXP_RING_RINGINTERNAL_H

#include <QELExpFloatRingExtensionTS.h>

#include <cstdint>
#include <utility>

namespace QELExpDetail {

/// Operands with fewer words than this are multiplied by the schoolbook
/// product; when both have at least this many the product splits in three.
inline constexpr std::uint64_t kSplitThresholdWords = 400;

struct RingAccess {
  static const QELExpBigIntegerTS& Mantissa(const QELExpFloatRingExtensionTS& x) noexcept {
    return x._mantissa;
  }
  static QELExpBigIntegerTS& Mantissa(QELExpFloatRingExtensionTS& x) noexcept { return x._mantissa; }
  static int Exponent(const QELExpFloatRingExtensionTS& x) noexcept { return x._exponent; }
  /// The fields as they stand, without cleaning, for tests that need a number
  /// in a particular representation.
  static QELExpFloatRingExtensionTS MakeRaw(QELExpBigIntegerTS mantissa, int exponent) {
    QELExpFloatRingExtensionTS r;
    r._mantissa = std::move(mantissa);
    r._exponent = exponent;
    return r;
  }
  /// The fields as they stand: for results that are formed clean.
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

/// x's mantissa times 2^k with x's sign: w = k / 32 zero words below the
/// source's words shifted left by s = k mod 32 bits, and when s is not 0 one
/// more word on top that may stay zero. One request of n + w (+1) words; a
/// plain copy for k = 0.
QELExpBigIntegerTS ShiftMantissaLeft(const QELExpFloatRingExtensionTS& x, std::uint64_t k);

}  // namespace QELExpDetail

#endif  // QELEXP_RING_RINGINTERNAL_H
