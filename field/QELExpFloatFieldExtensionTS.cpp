#include <QELExpFloatFieldExtensionTS.h>

#include "../integer/BigIntegerInternal.h"
#include "../integer/NearestDouble.h"
#include "../ring/RingInternal.h"
#include "FieldInternal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::RingAccess;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

namespace {

constexpr int kWindowLow = -120;
constexpr int kWindowHigh = 150;
constexpr int kShiftLimit = 1000;
constexpr double kWindowCutoff = -1000000.0;

double Magnitude(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & ~(std::uint64_t{1} << 63));
}

}  // namespace

// --- construction, assignment, destruction -----------------------------------

// _sign is given 0 so that nothing ever reads an indeterminate value.
Field::QELExpFloatFieldExtensionTS() : _sign(0) {}

Field::QELExpFloatFieldExtensionTS(double x) : _numerator(Magnitude(x)), _denominator(1.0), _sign(x >= 0.0 ? 1 : -1) {
  // A NaN is neither >= 0 nor == 0 and keeps -1.
  if (x == 0.0) _sign = 0;
}

Field::QELExpFloatFieldExtensionTS(const Field& source)
    : _numerator(source._numerator), _denominator(source._denominator), _sign(source._sign) {
  Normalize();
}

Field::QELExpFloatFieldExtensionTS(Field&& source)
    : _numerator(std::move(source._numerator)),
      _denominator(std::move(source._denominator)),
      _sign(source._sign) {
  Normalize();
}

Field::QELExpFloatFieldExtensionTS(Ring&& numerator, Ring&& denominator, int sign)
    : _numerator(std::move(numerator)), _denominator(std::move(denominator)), _sign(sign) {
  Normalize();
}

Field::QELExpFloatFieldExtensionTS(const Ring& numerator, const Ring& denominator, int sign)
    : _numerator(numerator), _denominator(denominator), _sign(sign) {
  Normalize();
}

// Members go in reverse order: the denominator's words, then the numerator's.
Field::~QELExpFloatFieldExtensionTS() = default;

Field& Field::operator=(Field&& source) noexcept {
  // Each part's own move assignment keeps its words when moved into itself.
  _numerator = std::move(source._numerator);
  _denominator = std::move(source._denominator);
  _sign = source._sign;
  return *this;
}

Field& Field::operator=(const Field& source) {
  if (this == &source) return *this;
  _numerator = source._numerator;
  _denominator = source._denominator;
  _sign = source._sign;
  Normalize();
  return *this;
}

void Field::swap(Field& other) noexcept {
  _numerator.swap(other._numerator);
  _denominator.swap(other._denominator);
  std::swap(_sign, other._sign);
}

// --- queries and conversion ------------------------------------------------------

namespace {

// A part's ConvertToDouble as |m| = q x 2^e, without assembling the double:
// false for a zero m.
bool PartTop(const Ring& x, QELExpDetail::ScaledInteger& top, std::int64_t& e, bool& negative) {
  const QELExpBigIntegerTS& mantissa = RingAccess::Mantissa(x);
  const QELExpDigitVector& words = BigIntegerAccess::Digits(mantissa);
  const int sign = BigIntegerAccess::Sign(mantissa);
  if (sign == 0 || words.empty()) return false;
  top = QELExpDetail::ConvertedTop(words.data(), words.size(), sign);
  e = 32 * static_cast<std::int64_t>(words.size()) + RingAccess::Exponent(x);
  negative = sign < 0;
  return top.m != 0;
}

}  // namespace

// The definition's roundings, each in integer arithmetic so that the caller's
// rounding mode plays no part: the parts' ConvertToDouble, the quotient of
// their mantissas, the scaling by the exponent difference (subnormal or
// infinite at the ends) and the product with the sign.
Field::operator double() const noexcept {
  QELExpDetail::ScaledInteger a{}, b{};
  std::int64_t en = 0, ed = 0;
  bool an = false, bn = false;
  if (!PartTop(_numerator, a, en, an) || !PartTop(_denominator, b, ed, bn)) {
    // A zero part: the quotient is a zero, an infinity or a NaN, and every
    // step is exact in any rounding mode.
    double mn = 0.0, md = 0.0;
    int ien = 0, ied = 0;
    _numerator.ConvertToDouble(mn, ien);
    _denominator.ConvertToDouble(md, ied);
    const std::int64_t shift = std::clamp<std::int64_t>(std::int64_t{ien} - ied, INT_MIN, INT_MAX);
    return static_cast<double>(_sign) * std::ldexp(mn / md, static_cast<int>(shift));
  }
  // Both significands at the top of 64 bits; the first shifted up by 64 more
  // over the second leaves a quotient of 64 or 65 bits, and a remainder
  // becomes a sticky bit far below the rounding point. The ratio of two
  // mantissas lies well inside the normal range: this rounds to 53 bits alone.
  const int sa = std::countl_zero(a.m), sb = std::countl_zero(b.m);
  const QELExpDetail::UInt128 dividend = QELExpDetail::UInt128{a.m << sa} << 64;
  const std::uint64_t divisor = b.m << sb;
  const QELExpDetail::UInt128 quotient = dividend / divisor;
  const bool inexact = dividend % divisor != 0;
  const QELExpDetail::ScaledInteger q = QELExpDetail::RoundedToDoublePrecision(quotient | (inexact ? 1u : 0u));
  // The definition's ldexp takes the exponent difference clamped to an int.
  const std::int64_t scale = std::clamp<std::int64_t>(en - ed, INT_MIN, INT_MAX) + (a.e - sa) - (b.e - sb) - 64;
  const double scaled = QELExpDetail::WithSign(QELExpDetail::NearestDouble(q.m, q.e + scale), an != bn);
  if (_sign == 0) return 0.0 * scaled;
  return QELExpDetail::TimesSign(scaled, _sign);
}

void Field::FlipSign() noexcept { _sign = -_sign; }

int Field::GetMaxExponent() const noexcept {
  return std::max(RingAccess::Exponent(_numerator), RingAccess::Exponent(_denominator));
}

bool Field::IsNegative() const noexcept { return _sign < 0; }
bool Field::IsPositive() const noexcept { return _sign > 0; }
bool Field::IsZero() const noexcept { return _sign == 0; }
int Field::Sign() const noexcept { return _sign; }

// --- the exponent window -------------------------------------------------------------

void Field::Normalize() {
  if (_numerator.IsZero()) {
    // The canonical zero; its larger exponent (-52) lies inside the window.
    _numerator = Ring(0.0);
    _denominator = Ring(1.0);
    _sign = 0;
    return;
  }
  if (_numerator.IsNegative()) {
    _numerator.FlipSign();
    _sign = -_sign;
  }
  if (_denominator.IsNegative()) {
    _denominator.FlipSign();
    _sign = -_sign;
  }
  int e = GetMaxExponent();
  if (static_cast<double>(e) < kWindowCutoff) return;
  e = std::clamp(e, -kShiftLimit, kShiftLimit);
  if (e < kWindowLow || e > kWindowHigh) ShiftExponents(kWindowHigh - e);
}

void Field::ShiftExponents(int shift) {
  shift = std::clamp(shift, -kShiftLimit, kShiftLimit);
  if (shift == 0) return;
  const int m = shift < 0 ? -shift : shift;
  // Exactly 2^shift: every factor is a power of two and every product is exact.
  double x = 1.0;
  for (int i = 0; i < m / 30; ++i) x *= 1073741824.0;
  x *= static_cast<double>(1 << (m % 30));
  if (shift < 0) x = 1.0 / x;
  const Ring scale(x);
  _numerator = _numerator * scale;
  _denominator = _denominator * scale;
}

// --- arithmetic and order ------------------------------------------------------------

namespace {

using QELExpDetail::FieldAccess;

// a + b when add is set, a - b otherwise; both operands have non-zero signs.
// The result takes a's sign and the numerator carries the rest: Normalize turns
// a negative numerator into a flipped sign, and a zero one into the canonical
// zero.
Field Combined(const Field& a, const Field& b, bool add) {
  const Ring& na = FieldAccess::Numerator(a);
  const Ring& da = FieldAccess::Denominator(a);
  const Ring& nb = FieldAccess::Numerator(b);
  const Ring& db = FieldAccess::Denominator(b);
  const bool sum = (a.Sign() == b.Sign()) == add;
  if (da.compare(db) == 0) {
    const Ring n = sum ? na + nb : na - nb;
    return FieldAccess::MakeCopy(n, da, a.Sign());
  }
  const Ring p1 = na * db;
  const Ring p2 = nb * da;
  Ring d = da * db;
  Ring n = sum ? p1 + p2 : p1 - p2;
  return FieldAccess::Make(std::move(n), std::move(d), a.Sign());
}

}  // namespace

Field operator+(const Field& a, const Field& b) {
  if (a.IsZero()) return b;
  if (b.IsZero()) return a;
  return Combined(a, b, true);
}

// 0 - b is -b, normalised; the fraction built from 0.0 when b is zero.
Field operator-(const Field& a, const Field& b) {
  if (a.IsZero()) return b._sign == 0 ? Field(0.0) : Field(b._numerator, b._denominator, -b._sign);
  if (b.IsZero()) return a;
  return Combined(a, b, false);
}

const int Field::compare(const Field& other) const {
  const int s = _sign;
  const int t = other._sign;
  if (s > t) return 1;
  if (s < t) return -1;
  if (s == 0) return 0;
  if (_denominator.compare(other._denominator) != 0) return (*this - other)._sign;
  const int k = _numerator.compare(other._numerator);
  return s > 0 ? k : -k;
}

const bool Field::operator==(const Field& other) const { return compare(other) == 0; }
const bool Field::operator!=(const Field& other) const { return compare(other) != 0; }
const bool Field::operator<(const Field& other) const { return compare(other) < 0; }
const bool Field::operator>(const Field& other) const { return compare(other) > 0; }
