// QELExpFloatFieldExtensionTS: an exact fraction of two dyadic numbers with a
// sign of its own, with addition, subtraction and comparison.
#ifndef QELEXP_INCLUDE_QELEXPFLOATFIELDEXTENSIONTS_H
#define QELEXP_INCLUDE_QELEXPFLOATFIELDEXTENSIONTS_H

#include "QELExpFloatRingExtensionTS.h"
#include "QELExpSThreadAllocatorLifeCycle.h"

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <type_traits>

class QELExpFloatFieldExtensionTS;

namespace QELExpDetail {
struct FieldAccess;

template <class T>
inline constexpr bool kIsFraction = std::is_same_v<std::remove_cv_t<T>, QELExpFloatFieldExtensionTS>;
/// An operator call with a fraction as an operand, itself and not converted.
template <class A, class B>
inline constexpr bool kHasFractionOperand = kIsFraction<A> || kIsFraction<B>;
/// A fraction and an operand of another type.
template <class A, class B>
inline constexpr bool kMixesFraction = kIsFraction<A> != kIsFraction<B>;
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
  /// Not from a 64-bit integer or a long double, which would be rounded to a
  /// double on the way in; QELExpFloatFieldExtensionFromInteger is exact.
  template <class T, std::enable_if_t<QELExpDetail::kRoundsOnConversionToDouble<T>, int> = 0>
  QELExpFloatFieldExtensionTS(T x) = delete;
  QELExpFloatFieldExtensionTS(const QELExpFloatFieldExtensionTS& source);
  QELExpFloatFieldExtensionTS(QELExpFloatFieldExtensionTS&& source);
  ~QELExpFloatFieldExtensionTS();

  QELExpFloatFieldExtensionTS& operator=(QELExpFloatFieldExtensionTS&& source) noexcept;
  QELExpFloatFieldExtensionTS& operator=(const QELExpFloatFieldExtensionTS& source);

  /// An estimate from the top two words of each part; the final division and
  /// product round (to nearest, whatever the caller's rounding mode), and may
  /// overflow to infinity or underflow.
  operator double() const noexcept;
  /// `if (f)`, `!f`, `f && g` and `f ? a : b` would test the estimate; test
  /// Sign() or IsZero() instead.
  explicit operator bool() const = delete;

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

  // The const on these results is part of the interface; it means nothing, and
  // the warning about it would otherwise reach every file that includes this.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
  /// -1, 0, +1 by exact value.
  const int compare(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator==(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator!=(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator<(const QELExpFloatFieldExtensionTS& other) const;
  const bool operator>(const QELExpFloatFieldExtensionTS& other) const;
#pragma GCC diagnostic pop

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

/// Exact, by compare. Without them a <= b and a >= b would compare estimates.
inline bool operator<=(const QELExpFloatFieldExtensionTS& a, const QELExpFloatFieldExtensionTS& b);
inline bool operator>=(const QELExpFloatFieldExtensionTS& a, const QELExpFloatFieldExtensionTS& b);
/// -a exactly, normalised; without it -a would negate the estimate.
inline QELExpFloatFieldExtensionTS operator-(const QELExpFloatFieldExtensionTS& a);
/// A normalised copy of a; without it +a would be the estimate.
inline QELExpFloatFieldExtensionTS operator+(const QELExpFloatFieldExtensionTS& a);
#ifdef QELEXP_THREE_WAY_COMPARISON
/// By compare, exact.
inline std::strong_ordering operator<=>(const QELExpFloatFieldExtensionTS& a, const QELExpFloatFieldExtensionTS& b);
#endif

/// The integer v exactly, for any integer type of up to 64 bits (the
/// constructor from a double would round above 2^53).
template <class T>
std::enable_if_t<QELExpDetail::kIsInteger64<T>, QELExpFloatFieldExtensionTS> QELExpFloatFieldExtensionFromInteger(
    T v);

// A fraction's exact product and quotient are in the numbers companion
// (QELExpNumbers.h), its exact text in the text companion (QELExpText.h).
// Without them these would run on operator double without a word, as its
// truth value would without the deleted operator bool. Convert explicitly,
// static_cast<double>(f), where an estimate is what is wanted.
template <class A, class B>
std::enable_if_t<QELExpDetail::kHasFractionOperand<A, B>> operator*(const A& a, const B& b) = delete;
template <class A, class B>
std::enable_if_t<QELExpDetail::kHasFractionOperand<A, B>> operator/(const A& a, const B& b) = delete;
template <class CharT, class Traits>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& out,
                                              const QELExpFloatFieldExtensionTS& a) = delete;

// A fraction meets a number of another type only once that number is a
// fraction itself, QELExpFloatFieldExtensionTS(x), exact for a double x.
// Otherwise 0.5 < f, a member operator with the double on the wrong side,
// would compare f's estimate, and the other mixed forms would be ambiguous.
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>, bool> operator==(const A& a, const B& b) = delete;
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>, bool> operator!=(const A& a, const B& b) = delete;
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>, bool> operator<(const A& a, const B& b) = delete;
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>, bool> operator>(const A& a, const B& b) = delete;
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>, bool> operator<=(const A& a, const B& b) = delete;
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>, bool> operator>=(const A& a, const B& b) = delete;
#ifdef QELEXP_THREE_WAY_COMPARISON
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>, std::strong_ordering> operator<=>(const A& a, const B& b) = delete;
#endif
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>> operator+(const A& a, const B& b) = delete;
template <class A, class B>
std::enable_if_t<QELExpDetail::kMixesFraction<A, B>> operator-(const A& a, const B& b) = delete;

// ---- inline definitions --------------------------------------------------------
//
// Built on the exported members only: nothing here reaches the fields, and the
// library's list of exported symbols does not change.

inline bool operator<=(const QELExpFloatFieldExtensionTS& a, const QELExpFloatFieldExtensionTS& b) {
  return a.compare(b) <= 0;
}

inline bool operator>=(const QELExpFloatFieldExtensionTS& a, const QELExpFloatFieldExtensionTS& b) {
  return a.compare(b) >= 0;
}

// 0 - a is the negation: a normalised copy of a with the opposite sign, or the
// canonical zero when a is zero.
inline QELExpFloatFieldExtensionTS operator-(const QELExpFloatFieldExtensionTS& a) {
  return QELExpFloatFieldExtensionTS(0.0) - a;
}

inline QELExpFloatFieldExtensionTS operator+(const QELExpFloatFieldExtensionTS& a) {
  return QELExpFloatFieldExtensionTS(a);
}

#ifdef QELEXP_THREE_WAY_COMPARISON
inline std::strong_ordering operator<=>(const QELExpFloatFieldExtensionTS& a, const QELExpFloatFieldExtensionTS& b) {
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}
#endif

template <class T>
std::enable_if_t<QELExpDetail::kIsInteger64<T>, QELExpFloatFieldExtensionTS> QELExpFloatFieldExtensionFromInteger(
    T v) {
  using Fraction = QELExpFloatFieldExtensionTS;
  const std::uint64_t m = QELExpDetail::Magnitude64(v);
  // As for the dyadic number: one double up to 2^53, two exact halves above.
  Fraction r = m <= (std::uint64_t{1} << std::numeric_limits<double>::digits)
                   ? Fraction(static_cast<double>(m))
                   : Fraction(static_cast<double>(m >> 32) * 0x1p32) + Fraction(static_cast<double>(m & 0xFFFFFFFFu));
  if (QELExpDetail::IsNegative64(v)) r.FlipSign();
  return r;
}

#endif  // QELEXP_INCLUDE_QELEXPFLOATFIELDEXTENSIONTS_H
