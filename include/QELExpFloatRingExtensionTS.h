// QELExpFloatRingExtensionTS: a dyadic number, a big integer mantissa times a
// power of two. Every double converts into it exactly; sums, differences and
// products are exact.
#ifndef QELEXP_INCLUDE_QELEXPFLOATRINGEXTENSIONTS_H
#define QELEXP_INCLUDE_QELEXPFLOATRINGEXTENSIONTS_H

#include "QELExpBigIntegerTS.h"
#include "QELExpSThreadAllocatorLifeCycle.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#if defined(__cpp_impl_three_way_comparison) && __cpp_impl_three_way_comparison >= 201907L
#include <compare>
#define QELEXP_THREE_WAY_COMPARISON 1
#endif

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
  /// Not from a 64-bit integer or a long double, which would be rounded to a
  /// double on the way in. QELExpFloatRingExtensionFromInteger builds any
  /// 64-bit integer exactly.
  template <class T, std::enable_if_t<QELExpDetail::kRoundsOnConversionToDouble<T>, int> = 0>
  QELExpFloatRingExtensionTS(T d) = delete;
  QELExpFloatRingExtensionTS(const QELExpFloatRingExtensionTS& source);
  /// The source keeps its sign and exponent but no words.
  QELExpFloatRingExtensionTS(QELExpFloatRingExtensionTS&& source) noexcept;
  ~QELExpFloatRingExtensionTS();

  QELExpFloatRingExtensionTS& operator=(const QELExpFloatRingExtensionTS& source);
  QELExpFloatRingExtensionTS& operator=(QELExpFloatRingExtensionTS&& source) noexcept;
  void swap(QELExpFloatRingExtensionTS& other) noexcept;

  /// value ~ m x 2^e, |m| < 1, from the top two words at most, rounded to
  /// nearest whatever the caller's rounding mode.
  void ConvertToDouble(double& m, int& e) const noexcept;
  /// The value as one double (top two words only, rounded to nearest in every
  /// rounding mode; infinity above the range).
  double Estimate() const noexcept;
  void EstimateForDebug() const noexcept;
  /// The exponent field as a double; the mantissa is not consulted.
  double GetLog2() const noexcept;
  /// The estimate moved by 2^-50 of its binary fraction, down or up; where that
  /// offset is lost to rounding below the normal range, one unit in the last
  /// place outward instead, and the largest finite double below +infinity (or
  /// above -infinity) for an infinite estimate. So LowerBound < Estimate <
  /// UpperBound for every finite non-zero estimate. For more than two words,
  /// widened where needed to the interval the top two words leave (T their
  /// value as one integer, n the word count, s = exponent + 32 (n - 2)): the
  /// magnitude lies in [T 2^s, (T + 1) 2^s), and the bound is the formula's or
  /// that interval's end rounded outward, whichever lies farther out. So
  /// LowerBound <= value <= UpperBound for every number. Reads only the top two
  /// words and the word count.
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
  // The const on these results is part of the interface; it means nothing, and
  // the warning about it would otherwise reach every file that includes this.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
  const bool operator==(const QELExpFloatRingExtensionTS& other) const;
  const bool operator!=(const QELExpFloatRingExtensionTS& other) const;
  const bool operator<(const QELExpFloatRingExtensionTS& other) const;
  const bool operator>(const QELExpFloatRingExtensionTS& other) const;
#pragma GCC diagnostic pop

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

/// Exact, by compare: a <= b when a < b or a == b, so for two undefined values
/// that differ both a <= b and b <= a hold, as both a < b and b < a do.
inline bool operator<=(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b);
inline bool operator>=(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b);
/// -a exactly: a copy of a's words (one request of exactly their count) with
/// +1 and -1 exchanged; zero and an undefined number keep their sign.
inline QELExpFloatRingExtensionTS operator-(const QELExpFloatRingExtensionTS& a);
#ifdef QELEXP_THREE_WAY_COMPARISON
/// By compare; unordered when either number has no value (a sign other than
/// -1, 0 and +1, the undefined one among them), where compare orders the
/// undefined sign below every other.
inline std::partial_ordering operator<=>(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b);
#endif

/// The integer v exactly, for any integer type of up to 64 bits (the
/// constructor from a double would round above 2^53).
template <class T>
std::enable_if_t<QELExpDetail::kIsInteger64<T>, QELExpFloatRingExtensionTS> QELExpFloatRingExtensionFromInteger(
    T v);

// ---- inline definitions --------------------------------------------------------
//
// Built on the exported members only: nothing here reaches the fields, and the
// library's list of exported symbols does not change.

inline bool operator<=(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  return a.compare(b) <= 0;
}

inline bool operator>=(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  return a.compare(b) >= 0;
}

inline QELExpFloatRingExtensionTS operator-(const QELExpFloatRingExtensionTS& a) {
  QELExpFloatRingExtensionTS r(a);
  r.FlipSign();
  return r;
}

#ifdef QELEXP_THREE_WAY_COMPARISON
inline std::partial_ordering operator<=>(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  const auto valued = [](QELExpSign_t s) { return s >= QELExpSignNegative && s <= QELExpSignPositive; };
  if (!valued(a.Sign()) || !valued(b.Sign())) return std::partial_ordering::unordered;
  const int c = a.compare(b);
  return c < 0 ? std::partial_ordering::less : c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
}
#endif

template <class T>
std::enable_if_t<QELExpDetail::kIsInteger64<T>, QELExpFloatRingExtensionTS> QELExpFloatRingExtensionFromInteger(
    T v) {
  using Dyadic = QELExpFloatRingExtensionTS;
  const std::uint64_t m = QELExpDetail::Magnitude64(v);
  // Up to 2^53 one double holds m; above, the two 32-bit halves each fit one
  // and their sum is exact.
  Dyadic r = m <= (std::uint64_t{1} << std::numeric_limits<double>::digits)
                 ? Dyadic(static_cast<double>(m))
                 : Dyadic(static_cast<double>(m >> 32) * 0x1p32) + Dyadic(static_cast<double>(m & 0xFFFFFFFFu));
  if (QELExpDetail::IsNegative64(v)) r.FlipSign();
  return r;
}

#endif  // QELEXP_INCLUDE_QELEXPFLOATRINGEXTENSIONTS_H
