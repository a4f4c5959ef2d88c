#include <QELExpFloatRingExtensionTS.h>

#include "../arena/ThreadArena.h"
#include "../integer/BigIntegerInternal.h"
#include "../integer/NearestDouble.h"
#include "RingInternal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

using QELExpDetail::BigIntegerAccess;

namespace {

constexpr int kUndefinedExponent = 666;

// The rule every produced number keeps: its exponent, and its exponent plus 32
// per word, are ints. Cleaning keeps exponent + 32 x words fixed, so checking
// before the clean is enough.
int CheckedExponent(std::int64_t exponent, std::uint64_t words) {
  if (exponent < INT_MIN || exponent > INT_MAX ||
      exponent + 32 * static_cast<std::int64_t>(words) > INT_MAX) {
    throw std::overflow_error("exponent overflow");
  }
  return static_cast<int>(exponent);
}

// A double's bits: sign bit 63, biased exponent 62..52, fraction 51..0. The
// words are the low 32 bits and the high 20 bits with the hidden bit, not
// cleaned. Infinities and NaNs take the same road: biased exponent 2047 gives
// exponent 972.
QELExpBigIntegerTS MantissaOf(std::uint64_t bits) {
  const unsigned int biased = static_cast<unsigned int>(bits >> 52) & 0x7FFu;
  const unsigned int low = static_cast<unsigned int>(bits);
  unsigned int high = static_cast<unsigned int>(bits >> 32) & 0xFFFFFu;
  if (biased != 0) high |= 0x100000u;
  // A zero (both words 0) gets sign 0 and no words from the constructor.
  return QELExpBigIntegerTS(low, high, (bits >> 63) ? QELExpSignNegative : QELExpSignPositive);
}

int ExponentOf(std::uint64_t bits) {
  const int biased = static_cast<int>((bits >> 52) & 0x7FFu);
  return biased != 0 ? biased - 1075 : -1074;
}

}  // namespace

// --- construction, assignment, destruction -----------------------------------

QELExpFloatRingExtensionTS::QELExpFloatRingExtensionTS() : _exponent(kUndefinedExponent) {}

QELExpFloatRingExtensionTS::QELExpFloatRingExtensionTS(double d)
    : _mantissa(MantissaOf(std::bit_cast<std::uint64_t>(d))), _exponent(ExponentOf(std::bit_cast<std::uint64_t>(d))) {}

QELExpFloatRingExtensionTS::QELExpFloatRingExtensionTS(const QELExpFloatRingExtensionTS& source) = default;

QELExpFloatRingExtensionTS::QELExpFloatRingExtensionTS(QELExpFloatRingExtensionTS&& source) noexcept
    : _mantissa(std::move(source._mantissa)), _exponent(source._exponent) {}

QELExpFloatRingExtensionTS::QELExpFloatRingExtensionTS(QELExpBigIntegerTS&& mantissa, int exponent)
    : _mantissa(std::move(mantissa)),
      _exponent(CheckedExponent(exponent, BigIntegerAccess::Size(_mantissa))) {
  rightClean();
}

QELExpFloatRingExtensionTS::~QELExpFloatRingExtensionTS() = default;

QELExpFloatRingExtensionTS& QELExpFloatRingExtensionTS::operator=(
    const QELExpFloatRingExtensionTS& source) {
  _mantissa = source._mantissa;
  _exponent = source._exponent;
  return *this;
}

QELExpFloatRingExtensionTS& QELExpFloatRingExtensionTS::operator=(
    QELExpFloatRingExtensionTS&& source) noexcept {
  // The big integer's move assignment keeps the words of a self-move.
  _mantissa = std::move(source._mantissa);
  _exponent = source._exponent;
  return *this;
}

void QELExpFloatRingExtensionTS::swap(QELExpFloatRingExtensionTS& other) noexcept {
  if (this == &other) return;
  _mantissa.swap(other._mantissa);
  std::swap(_exponent, other._exponent);
}

void QELExpFloatRingExtensionTS::rightClean() {
  if (IsZero()) return;
  const int k = _mantissa.NumberOfRightZeros();
  if (k < 0) {
    _mantissa = QELExpBigIntegerTS(0);
  } else if (k > 0) {
    _mantissa.SelfRightBlockShift(k, _exponent);
  }
}

// --- queries and conversions ---------------------------------------------------

void QELExpFloatRingExtensionTS::ConvertToDouble(double& m, int& e) const noexcept {
  _mantissa.ConvertToDouble(m, e);
  e += _exponent;
}

// The roundings of the definition, each in integer arithmetic so that the
// caller's rounding mode plays no part: the top 64 bits to the nearest double
// and its product with the stored sign (ConvertToDouble's m), then the scaling
// by the exponent, which rounds where the result is subnormal and overflows to
// infinity.
double QELExpFloatRingExtensionTS::Estimate() const noexcept {
  const QELExpDigitVector& words = BigIntegerAccess::Digits(_mantissa);
  const std::size_t n = words.size();
  if (IsZero() || n == 0) return 0.0;
  const QELExpDetail::ScaledInteger top = QELExpDetail::ConvertedTop(words.data(), n, Sign());
  const std::int64_t scale = std::int64_t{_exponent} + 32 * static_cast<std::int64_t>(n);
  return QELExpDetail::WithSign(QELExpDetail::NearestDouble(top.m, top.e + scale), IsNegative());
}

void QELExpFloatRingExtensionTS::EstimateForDebug() const noexcept {}

double QELExpFloatRingExtensionTS::GetLog2() const noexcept { return static_cast<double>(_exponent); }

namespace {

constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << 52;

// ldexp(f - 2^-50, k) for the lower bound and ldexp(f + 2^-50, k) for the
// upper one, f and k the frexp split of the estimate, rounded to nearest in
// integer arithmetic like the estimate itself. With f = +-F x 2^-53, F a 53-bit
// integer, the offset 2^-50 is 8 units of F; the sum can need a 54th bit,
// which rounds, and the scaling rounds again where the result is subnormal.
//
// The formula's result is not always a bound: below the normal range the
// offset is lost to the rounding of the scaling, and an infinite estimate does
// not move. Where it does not lie strictly beyond the estimate, the bound is
// the estimate stepped outward by one unit in the last place, so the largest
// double below +infinity and the most negative one above -infinity.
double Bound(double estimate, bool upper) {
  const bool negative = QELExpDetail::SignBit(estimate);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(estimate) & ~QELExpDetail::kSignBit;
  // Towards zero for the lower bound of a positive estimate and the upper
  // bound of a negative one; away from zero otherwise.
  const bool away = upper != negative;
  if (bits == 0) return upper ? 0x1p-50 : -0x1p-50;  // frexp gives f = 0, k = 0
  std::uint64_t result = 0;
  if (bits == kInfinityBits) {
    result = away ? bits : bits - 1;
  } else {
    QELExpDetail::ScaledInteger s = QELExpDetail::Decompose(estimate);
    // Normalise a subnormal significand to 53 bits, as frexp does.
    const int spare = std::countl_zero(s.m) - 11;
    const std::uint64_t f = s.m << spare;
    const std::int64_t k = s.e - spare + 53;
    const double moved = QELExpDetail::NearestDouble(away ? f + 8 : f - 8, -53);
    result = std::bit_cast<std::uint64_t>(QELExpDetail::ScaledNearest(moved, k));
    if (away ? result <= bits : result >= bits) result = away ? bits + 1 : bits - 1;
  }
  return QELExpDetail::WithSign(std::bit_cast<double>(result), negative);
}

}  // namespace

double QELExpFloatRingExtensionTS::LowerBound() const noexcept {
  if (IsZero()) return 0.0;
  return Bound(Estimate(), false);
}

double QELExpFloatRingExtensionTS::UpperBound() const noexcept {
  if (IsZero()) return 0.0;
  return Bound(Estimate(), true);
}

void QELExpFloatRingExtensionTS::Visu() const {
  _mantissa.Visu();
  std::printf("\tExponent: %d\n", _exponent);
}

void QELExpFloatRingExtensionTS::FlipSign() noexcept { _mantissa.FlipSign(); }
// The queries read the mantissa's sign field directly, so that the operators
// below, which test signs first, inline them instead of calling across files.
bool QELExpFloatRingExtensionTS::IsNegative() const noexcept { return BigIntegerAccess::Sign(_mantissa) < 0; }
bool QELExpFloatRingExtensionTS::IsPositive() const noexcept { return BigIntegerAccess::Sign(_mantissa) > 0; }
bool QELExpFloatRingExtensionTS::IsZero() const noexcept { return BigIntegerAccess::Sign(_mantissa) == 0; }
QELExpSign_t QELExpFloatRingExtensionTS::Sign() const noexcept { return BigIntegerAccess::Sign(_mantissa); }
unsigned long long QELExpFloatRingExtensionTS::size() noexcept { return _mantissa.size(); }

// --- addition, subtraction, comparison -------------------------------------------

namespace QELExpDetail {

QELExpBigIntegerTS ShiftMantissaLeft(const QELExpFloatRingExtensionTS& x, std::uint64_t k) {
  const QELExpBigIntegerTS& mantissa = RingAccess::Mantissa(x);
  const QELExpDigitVector& source = BigIntegerAccess::Digits(mantissa);
  if (k == 0) return BigIntegerAccess::MakeCopy(source, BigIntegerAccess::Sign(mantissa));

  const std::size_t n = source.size();
  const std::uint64_t w = k / 32;
  const unsigned int s = static_cast<unsigned int>(k % 32);
  // A width beyond one block fails in the arena with its length error.
  QELExpDigitVector r(static_cast<std::size_t>(n + w + (s != 0 ? 1 : 0)));
  unsigned int* out = r.data() + w;
  if (n != 0) std::memcpy(out, source.data(), n * sizeof(unsigned int));
  if (s != 0) {
    unsigned int carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned int v = out[i];
      out[i] = (v << s) | carry;
      carry = v >> (32 - s);  // s is 1..31 here, so the shift stays below 32
    }
    out[n] = carry;
  }
  return BigIntegerAccess::Make(std::move(r), BigIntegerAccess::Sign(mantissa));
}

}  // namespace QELExpDetail

namespace {

using QELExpDetail::RingAccess;
using QELExpDetail::ShiftMantissaLeft;

using MantissaOp = QELExpBigIntegerTS (*)(const QELExpBigIntegerTS&, const QELExpBigIntegerTS&);

QELExpBigIntegerTS MantissaSum(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) { return a + b; }
QELExpBigIntegerTS MantissaDifference(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  return a - b;
}

// Aligns the two operands on the smaller exponent by shifting the other one
// left, then combines the mantissas in the operands' order. The difference of
// exponents is taken in 64 bits so that any too-wide alignment ends in the
// arena's length error instead of wrapping.
QELExpFloatRingExtensionTS Combine(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b,
                                   MantissaOp op) {
  const int ea = RingAccess::Exponent(a);
  const int eb = RingAccess::Exponent(b);
  const std::int64_t d = std::int64_t{ea} - eb;
  if (d > 0) {
    return RingAccess::Make(op(ShiftMantissaLeft(a, static_cast<std::uint64_t>(d)), RingAccess::Mantissa(b)),
                            eb);
  }
  if (d < 0) {
    return RingAccess::Make(op(RingAccess::Mantissa(a), ShiftMantissaLeft(b, static_cast<std::uint64_t>(-d))),
                            ea);
  }
  return RingAccess::Make(op(RingAccess::Mantissa(a), RingAccess::Mantissa(b)), ea);
}

}  // namespace

QELExpFloatRingExtensionTS operator+(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  if (a.IsZero()) return b;
  if (b.IsZero()) return a;
  return Combine(a, b, MantissaSum);
}

QELExpFloatRingExtensionTS operator-(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  if (a.IsZero()) return QELExpFloatRingExtensionTS(-b._mantissa, b._exponent);
  if (b.IsZero()) return a;
  return Combine(a, b, MantissaDifference);
}

QELExpSign_t QELExpFloatRingExtensionTS::compare(const QELExpFloatRingExtensionTS& other) const {
  const int s = Sign();
  const int t = other.Sign();
  if (s > t) return QELExpSignPositive;
  if (s < t) return QELExpSignNegative;
  if (_exponent == other._exponent) {
    return static_cast<QELExpSign_t>(QELExpDetail::CompareSigned(_mantissa, other._mantissa));
  }
  return (*this - other).Sign();
}

const bool QELExpFloatRingExtensionTS::operator==(const QELExpFloatRingExtensionTS& other) const {
  return compare(other) == 0;
}
const bool QELExpFloatRingExtensionTS::operator!=(const QELExpFloatRingExtensionTS& other) const {
  return compare(other) != 0;
}
const bool QELExpFloatRingExtensionTS::operator<(const QELExpFloatRingExtensionTS& other) const {
  return compare(other) < 0;
}
const bool QELExpFloatRingExtensionTS::operator>(const QELExpFloatRingExtensionTS& other) const {
  return compare(other) > 0;
}

QELExpFloatRingExtensionTS& QELExpFloatRingExtensionTS::operator+=(const QELExpFloatRingExtensionTS& b) {
  QELExpFloatRingExtensionTS r = *this + b;
  _mantissa = std::move(r._mantissa);
  _exponent = r._exponent;
  return *this;
}

QELExpFloatRingExtensionTS& QELExpFloatRingExtensionTS::operator-=(const QELExpFloatRingExtensionTS& b) {
  QELExpFloatRingExtensionTS r = *this - b;
  _mantissa = std::move(r._mantissa);
  _exponent = r._exponent;
  return *this;
}

// --- multiplication --------------------------------------------------------------

namespace {

// A half of an operand: a fresh copy of words [from, to) with the operand's
// sign and exponent 0, cleaned.
QELExpFloatRingExtensionTS Half(const QELExpBigIntegerTS& mantissa, std::size_t from, std::size_t to) {
  const QELExpDigitVector& words = BigIntegerAccess::Digits(mantissa);
  QELExpDigitVector run(words.begin() + static_cast<std::ptrdiff_t>(from),
                        words.begin() + static_cast<std::ptrdiff_t>(to));
  return RingAccess::Make(BigIntegerAccess::Make(std::move(run), BigIntegerAccess::Sign(mantissa)), 0);
}

int ExponentSum(std::int64_t sum) {
  if (sum < INT_MIN || sum > INT_MAX) throw std::overflow_error("exponent overflow");
  return static_cast<int>(sum);
}

// Where a partial product is placed. A zero term's exponent carries no meaning,
// so it must not be the one to overflow: it keeps s where the sum would not fit.
int PlacedExponent(const QELExpFloatRingExtensionTS& z, int zExponent, int s, std::int64_t offset) {
  const std::int64_t sum = std::int64_t{zExponent} + s + offset;
  if (z.IsZero() && (sum < INT_MIN || sum > INT_MAX)) return s;
  return ExponentSum(sum);
}

}  // namespace

QELExpFloatRingExtensionTS operator*(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  using QELExpDetail::kSplitThresholdWords;
  if (a.IsZero() || b.IsZero()) return QELExpFloatRingExtensionTS(0.0);
  const int s = ExponentSum(std::int64_t{a._exponent} + b._exponent);
  const std::uint64_t na = BigIntegerAccess::Size(a._mantissa);
  const std::uint64_t nb = BigIntegerAccess::Size(b._mantissa);
  if (na < kSplitThresholdWords || nb < kSplitThresholdWords) {
    return QELExpFloatRingExtensionTS(a._mantissa * b._mantissa, s);
  }

  // Three products in place of four: with both halves carrying their operand's
  // sign, (a1 + a0)(b1 + b0) - a1 b1 - a0 b0 = a1 b0 + a0 b1.
  const std::size_t c = static_cast<std::size_t>(std::min(na, nb) / 2);
  const QELExpFloatRingExtensionTS a0 = Half(a._mantissa, 0, c);
  const QELExpFloatRingExtensionTS b0 = Half(b._mantissa, 0, c);
  const QELExpFloatRingExtensionTS a1 = Half(a._mantissa, c, static_cast<std::size_t>(na));
  const QELExpFloatRingExtensionTS b1 = Half(b._mantissa, c, static_cast<std::size_t>(nb));
  QELExpFloatRingExtensionTS z0 = a0 * b0;
  QELExpFloatRingExtensionTS z2 = a1 * b1;
  const QELExpFloatRingExtensionTS sb = b1 + b0;
  const QELExpFloatRingExtensionTS sa = a1 + a0;
  const QELExpFloatRingExtensionTS m = sa * sb;
  const QELExpFloatRingExtensionTS t = m - z2;
  QELExpFloatRingExtensionTS z1 = t - z0;

  // The partial products are placed by their exponents; no words move here.
  const std::int64_t offset = 32 * static_cast<std::int64_t>(c);
  const int e0 = PlacedExponent(z0, z0._exponent, s, 0);
  const QELExpFloatRingExtensionTS T0(std::move(z0._mantissa), e0);
  const int e1 = PlacedExponent(z1, z1._exponent, s, offset);
  const QELExpFloatRingExtensionTS T1(std::move(z1._mantissa), e1);
  const QELExpFloatRingExtensionTS S = T1 + T0;
  const int e2 = PlacedExponent(z2, z2._exponent, s, 2 * offset);
  const QELExpFloatRingExtensionTS T2(std::move(z2._mantissa), e2);
  QELExpFloatRingExtensionTS R = T2 + S;
  return R;
}

QELExpFloatRingExtensionTS& QELExpFloatRingExtensionTS::operator*=(const QELExpFloatRingExtensionTS& b) {
  QELExpFloatRingExtensionTS r = *this * b;
  _mantissa = std::move(r._mantissa);
  _exponent = r._exponent;
  return *this;
}
