#include <QELExpFloatRingExtensionTS.h>

#include "../arena/ThreadArena.h"
#include "../integer/BigIntegerInternal.h"
#include "../integer/Magnitudes.h"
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
#include <vector>

using QELExpDetail::BigIntegerAccess;

namespace {

constexpr int kUndefinedExponent = 666;

[[noreturn, gnu::noinline, gnu::cold]] void ThrowExponentOverflow() {
  throw std::overflow_error("exponent overflow");
}

// An exponent computed in 64 bits, which must be an int.
QELEXP_ALWAYS_INLINE int ExponentSum(std::int64_t sum) {
  if (sum < INT_MIN || sum > INT_MAX) ThrowExponentOverflow();
  return static_cast<int>(sum);
}

// The rule every produced number keeps besides: its exponent plus 32 per word
// is an int. Cleaning keeps exponent + 32 x words fixed, so checking before
// the clean is enough; the operators check where the result's words exist,
// on their count before the clean.
QELEXP_ALWAYS_INLINE void CheckExponentRoom(int exponent, std::uint64_t words) {
  if (std::int64_t{exponent} + 32 * static_cast<std::int64_t>(words) > INT_MAX) ThrowExponentOverflow();
}

int CheckedExponent(std::int64_t exponent, std::uint64_t words) {
  const int e = ExponentSum(exponent);
  CheckExponentRoom(e, words);
  return e;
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

// The formula reads the estimate only, and the estimate only the top two
// words: below them, a number of n > 2 words holds up to 2^s (s = exponent +
// 32 (n - 2)) that neither sees, far more than the formula's offset when the
// top word holds few bits. With T the top two words as one integer, the
// magnitude lies in [T 2^s, (T + 1) 2^s) (times the stored sign's magnitude,
// the factor the estimate applies too); the bound is the formula's result or
// the interval's end rounded outward, whichever lies farther out. Still only
// the top two words and the word count are read.
double IntervalEnd(const unsigned int* words, std::size_t n, int exponent, int sign, bool upper) {
  const std::uint64_t top = (std::uint64_t{words[n - 1]} << 32) | words[n - 2];
  const std::int64_t scale = std::int64_t{exponent} + 32 * (static_cast<std::int64_t>(n) - 2);
  const auto factor = static_cast<std::uint64_t>(sign < 0 ? -static_cast<std::int64_t>(sign) : sign);
  const bool negative = sign < 0;
  // The end away from zero is (T + 1) 2^s rounded away from zero, the other
  // T 2^s rounded towards it.
  const bool away = upper != negative;
  const QELExpDetail::UInt128 magnitude = (QELExpDetail::UInt128{top} + (away ? 1u : 0u)) * factor;
  return QELExpDetail::WithSign(QELExpDetail::DirectedDouble(magnitude, scale, away), negative);
}

}  // namespace

double QELExpFloatRingExtensionTS::LowerBound() const noexcept {
  if (IsZero()) return 0.0;
  const double formula = Bound(Estimate(), false);
  const QELExpDigitVector& words = BigIntegerAccess::Digits(_mantissa);
  if (words.size() <= 2) return formula;
  const double end = IntervalEnd(words.data(), words.size(), _exponent, Sign(), false);
  return end < formula ? end : formula;
}

double QELExpFloatRingExtensionTS::UpperBound() const noexcept {
  if (IsZero()) return 0.0;
  const double formula = Bound(Estimate(), true);
  const QELExpDigitVector& words = BigIntegerAccess::Digits(_mantissa);
  if (words.size() <= 2) return formula;
  const double end = IntervalEnd(words.data(), words.size(), _exponent, Sign(), true);
  return end > formula ? end : formula;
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

namespace {

using namespace QELExpDetail;

// A dyadic number of these fields as they stand, without a clean: for words
// formed clean, and for a copy.
QELEXP_ALWAYS_INLINE QELExpFloatRingExtensionTS DyadicOf(QELExpDigitVector&& words, QELExpSign_t sign, int exponent) {
  return RingAccess::FromParts(BigIntegerAccess::Make(std::move(words), sign), exponent);
}

// A zero whose words were requested but never formed: what the private
// constructor's clean makes of a magnitude without a non-zero word.
QELEXP_ALWAYS_INLINE QELExpFloatRingExtensionTS ZeroAfterRequest(std::size_t request, int exponent) {
  AllocateWords(request);
  return DyadicOf(QELExpDigitVector(), QELExpSignZero, exponent);
}

// How the tiers hand over a dyadic number: its mantissa's words, formed clean,
// on `exponent` raised by 32 for each zero word dropped from the bottom, as the
// private constructor would leave them, and checked as it checks.
struct DyadicResult {
  static constexpr bool kClean = true;
  static constexpr bool kShifts = true;
  int exponent;
  QELExpFloatRingExtensionTS operator()(QELExpDigitVector&& words, QELExpSign_t sign, std::size_t top,
                                        std::size_t dropped) const {
    CheckExponentRoom(exponent, top);
    return DyadicOf(std::move(words), sign, exponent + 32 * static_cast<int>(dropped));
  }
  QELExpFloatRingExtensionTS Vanished(std::size_t request) const { return ZeroAfterRequest(request, exponent); }
};

// A dyadic number's fields where they lie: the words of its mantissa, its
// sign and its exponent. The split product sums partial products that it
// keeps outside the arena through these.
struct MantissaView {
  const unsigned int* p;
  std::size_t n;
  QELExpSign_t sign;
  int exponent;
};

QELEXP_ALWAYS_INLINE MantissaView View(const QELExpFloatRingExtensionTS& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(RingAccess::Mantissa(x));
  return {w.data(), w.size(), x.Sign(), RingAccess::Exponent(x)};
}

// How a sum aligns its operands: the one with the larger exponent is shifted
// left by k bits onto the other's exponent, which becomes the sum's. The
// shifted mantissa is requested here, n + k / 32 words and one more when the
// shift has bits, where it would be formed, but its words are only formed
// where the sum needs them: in registers, or for long operands in this
// storage past its zero words, which are never written.
QELEXP_ALWAYS_INLINE SumOperands Align(const MantissaView& a, const MantissaView& b, int& exponent) {
  // Taken in 64 bits, so that any too-wide alignment ends in the arena's
  // length error instead of wrapping.
  const std::int64_t d = std::int64_t{a.exponent} - b.exponent;
  SumOperands g;
  g.shiftedFirst = d >= 0;
  g.shifted = d >= 0 ? a.p : b.p;
  g.shiftedSize = d >= 0 ? a.n : b.n;
  g.other = d >= 0 ? b.p : a.p;
  g.otherSize = d >= 0 ? b.n : a.n;
  g.k = static_cast<std::uint64_t>(d >= 0 ? d : -d);
  exponent = d > 0 ? b.exponent : a.exponent;
  g.shiftedLength = g.shiftedSize;
  g.storage = nullptr;
  if (g.k != 0) {
    g.shiftedLength = static_cast<std::size_t>(ShiftedLength(g.shiftedSize, g.k));
    g.storage = AllocateWords(g.shiftedLength);
  }
  return g;
}

// a + b (or a - b) for non-zero signs past the two-word tier: the
// alignment, the sum of the mantissas by the big integer operators' rows and
// the clean in one pass.
[[gnu::noinline]] QELExpFloatRingExtensionTS LongerAlignedSum(const MantissaView& a, const MantissaView& b,
                                                              bool subtract) {
  int exponent;
  const SumOperands g = Align(a, b, exponent);
  return SignedSum(g, SumSigns{a.sign, b.sign, subtract}, DyadicResult{exponent});
}

// A mantissa of at most two words as one 64-bit value, widened only by the
// shift: loaded as 128 bits, they cost the operator registers it spills
// elsewhere.
QELEXP_ALWAYS_INLINE std::uint64_t LoadPair64(const unsigned int* x, std::size_t n) noexcept {
  return n == 2 ? LoadPair(x) : n == 1 ? x[0] : 0;
}

// a + b (or a - b) for non-zero signs. Mantissas of at most two words, the
// doubles' and their near neighbours', whose exponents lie fewer than
// kWideShiftBits bits apart are summed right here as 128-bit values: the
// shifted one is below 2^127 and the other below 2^64.
QELEXP_ALWAYS_INLINE QELExpFloatRingExtensionTS AlignedSum(const QELExpFloatRingExtensionTS& a,
                                                           const QELExpFloatRingExtensionTS& b, bool subtract) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(RingAccess::Mantissa(a));
  const QELExpDigitVector& y = BigIntegerAccess::Digits(RingAccess::Mantissa(b));
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  const int ea = RingAccess::Exponent(a);
  const int eb = RingAccess::Exponent(b);
  const std::int64_t d = std::int64_t{ea} - eb;
  const auto far = static_cast<std::int64_t>(kWideShiftBits);
  if (n > kWideWords || m > kWideWords || d >= far || d <= -far) [[unlikely]] {
    return LongerAlignedSum(View(a), View(b), subtract);
  }
  const SumSigns signs{a.Sign(), b.Sign(), subtract};
  if (d == 0) {
    // Equal exponents: nothing to shift, nothing requested for the alignment.
    return WideSum(LoadPair64(x.data(), n), LoadPair64(y.data(), m), (n > m ? n : m) + 1, signs, DyadicResult{ea});
  }
  const bool aShifted = d > 0;
  const unsigned int k = static_cast<unsigned int>(aShifted ? d : -d) & 63;
  // The shifted mantissa's request: its words, then k / 32 words and one
  // more when k has bits, which for k < 64 is (k + 31) / 32.
  const std::size_t shifted = (aShifted ? n : m) + (k + 31) / 32;
  const std::size_t other = aShifted ? m : n;
  const std::uint64_t u = LoadPair64(x.data(), n);
  const std::uint64_t v = LoadPair64(y.data(), m);
  const WideLimb ua = aShifted ? WideLimb{u} << k : WideLimb{u};
  const WideLimb vb = aShifted ? WideLimb{v} : WideLimb{v} << k;
  // Requested once the shift is done, so that the shift count need not
  // outlive the request's slow path in a register of its own.
  AllocateWords(shifted);
  return WideSum(ua, vb, (shifted > other ? shifted : other) + 1, signs, DyadicResult{aShifted ? eb : ea});
}

[[gnu::noinline]] QELExpFloatRingExtensionTS CopyOf(const QELExpFloatRingExtensionTS& x) { return x; }

}  // namespace

QELExpFloatRingExtensionTS operator+(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  if (a.IsZero()) [[unlikely]] return CopyOf(b);
  if (b.IsZero()) [[unlikely]] return CopyOf(a);
  return AlignedSum(a, b, false);
}

QELExpFloatRingExtensionTS operator-(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  if (a.IsZero()) [[unlikely]] return QELExpFloatRingExtensionTS(-b._mantissa, b._exponent);
  if (b.IsZero()) [[unlikely]] return CopyOf(a);
  return AlignedSum(a, b, true);
}

// Equal signs and different exponents: the sign of this - other, without its
// words. The difference's requests are made all the same, the shifted
// mantissa's and, unless the magnitudes cancel, the engine's; where the
// difference's exponent check could fail, the difference is formed.
QELExpSign_t QELExpFloatRingExtensionTS::compare(const QELExpFloatRingExtensionTS& other) const {
  const QELExpSign_t s = Sign();
  const QELExpSign_t t = other.Sign();
  if (s > t) return QELExpSignPositive;
  if (s < t) return QELExpSignNegative;
  if (_exponent == other._exponent) {
    return static_cast<QELExpSign_t>(QELExpDetail::CompareSigned(_mantissa, other._mantissa));
  }
  // Zeros: the difference is the negation of a zero, which requests nothing.
  if (s == 0) return QELExpSignZero;
  const QELExpDigitVector& x = BigIntegerAccess::Digits(_mantissa);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(other._mantissa);
  const std::int64_t d = std::int64_t{_exponent} - other._exponent;
  const std::uint64_t k = static_cast<std::uint64_t>(d > 0 ? d : -d);
  const std::size_t n = d > 0 ? x.size() : y.size();
  const std::size_t m = d > 0 ? y.size() : x.size();
  const std::uint64_t shifted = ShiftedLength(n, k);
  const std::uint64_t request = (shifted > m ? shifted : m) + 1;
  const int e = d > 0 ? other._exponent : _exponent;
  if (std::int64_t{e} + 32 * static_cast<std::int64_t>(request) > INT_MAX) return (*this - other).Sign();
  unsigned int* scratch = AllocateWords(static_cast<std::size_t>(shifted));
  const int c = d > 0 ? CompareShiftedWords(x.data(), n, k, y.data(), m, scratch)
                      : -CompareShiftedWords(y.data(), n, k, x.data(), m, scratch);
  if (c == 0) return QELExpSignZero;
  AllocateWords(static_cast<std::size_t>(request));
  return c > 0 ? s : NegatedSign(s);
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

// Where a partial product is placed. A zero term's exponent carries no meaning,
// so it must not be the one to overflow: it keeps s where the sum would not fit.
int PlacedExponent(const QELExpFloatRingExtensionTS& z, int zExponent, int s, std::int64_t offset) {
  const std::int64_t sum = std::int64_t{zExponent} + s + offset;
  if (z.IsZero() && (sum < INT_MIN || sum > INT_MAX)) return s;
  return ExponentSum(sum);
}

// The schoolbook path of the product: the big integer product of the
// mantissas on the exponent s, cleaned while it is copied into its exact
// request of n + m words.
QELEXP_ALWAYS_INLINE QELExpFloatRingExtensionTS SchoolbookProduct(const QELExpFloatRingExtensionTS& a,
                                                                  const QELExpFloatRingExtensionTS& b, int s) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(RingAccess::Mantissa(a));
  const QELExpDigitVector& y = BigIntegerAccess::Digits(RingAccess::Mantissa(b));
  return BuildProduct(x.data(), x.size(), y.data(), y.size(), ProductSign(a.Sign(), b.Sign()), DyadicResult{s});
}

}  // namespace

namespace {

// a + b by the sum's rules on the fields where they lie: a zero operand
// gives a copy of the other, exactly as operator+ would, with its requests.
QELExpFloatRingExtensionTS SumOfViews(const MantissaView& a, const MantissaView& b) {
  const MantissaView& copied = a.sign == 0 ? b : a;
  if (a.sign == 0 || b.sign == 0) {
    QELExpDigitVector words(copied.p, copied.p + copied.n);
    return DyadicOf(std::move(words), copied.sign, copied.exponent);
  }
  return LongerAlignedSum(a, b, false);
}

// Both operands of at least kSplitThresholdWords words: three products in
// place of four. With both halves carrying their operand's sign,
// (a1 + a0)(b1 + b0) - a1 b1 - a0 b0 = a1 b0 + a0 b1. Out of line, so that the
// schoolbook path stays short.
//
// Every request is the one the split makes in its order, of its size. What
// the level keeps is not: once z0, z1 and z2 exist, the halves, the half
// sums, m, t and every word of the recursion below are dead, so the partial
// products are copied to the heap, the arena is rewound to where the level
// began, and the recombination's requests reuse those words. A product keeps
// about 7n words of arena for operands of n words, and its peak stays near
// 25n, where keeping every intermediate grew as n^1.58 (13 GB for two
// operands of a million words).
[[gnu::noinline]] QELExpFloatRingExtensionTS SplitProduct(const QELExpFloatRingExtensionTS& a,
                                                          const QELExpFloatRingExtensionTS& b, int s) {
  const QELExpBigIntegerTS& ma = RingAccess::Mantissa(a);
  const QELExpBigIntegerTS& mb = RingAccess::Mantissa(b);
  const std::uint64_t na = BigIntegerAccess::Size(ma);
  const std::uint64_t nb = BigIntegerAccess::Size(mb);
  const std::size_t c = static_cast<std::size_t>(std::min(na, nb) / 2);
  const ArenaMark mark = MarkArena();
  std::vector<unsigned int> kept;
  MantissaView parts[3];  // z0, z1, z2, placed by their exponents
  std::size_t offsets[3];
  {
    const QELExpFloatRingExtensionTS a0 = Half(ma, 0, c);
    const QELExpFloatRingExtensionTS b0 = Half(mb, 0, c);
    const QELExpFloatRingExtensionTS a1 = Half(ma, c, static_cast<std::size_t>(na));
    const QELExpFloatRingExtensionTS b1 = Half(mb, c, static_cast<std::size_t>(nb));
    const QELExpFloatRingExtensionTS z0 = a0 * b0;
    const QELExpFloatRingExtensionTS z2 = a1 * b1;
    const QELExpFloatRingExtensionTS sb = b1 + b0;
    const QELExpFloatRingExtensionTS sa = a1 + a0;
    const QELExpFloatRingExtensionTS m = sa * sb;
    const QELExpFloatRingExtensionTS t = m - z2;
    const QELExpFloatRingExtensionTS z1 = t - z0;

    // The partial products are placed by their exponents; no words move here.
    const std::int64_t offset = 32 * static_cast<std::int64_t>(c);
    const QELExpFloatRingExtensionTS* z[3] = {&z0, &z1, &z2};
    kept.reserve(View(z0).n + View(z1).n + View(z2).n);
    for (int i = 0; i < 3; ++i) {
      parts[i] = View(*z[i]);
      parts[i].exponent = PlacedExponent(*z[i], parts[i].exponent, s, i * offset);
      offsets[i] = kept.size();
      kept.insert(kept.end(), parts[i].p, parts[i].p + parts[i].n);
    }
  }
  RewindArena(mark);
  for (int i = 0; i < 3; ++i) parts[i].p = kept.data() + offsets[i];
  const QELExpFloatRingExtensionTS S = SumOfViews(parts[1], parts[0]);
  QELExpFloatRingExtensionTS R = SumOfViews(parts[2], View(S));
  return R;
}

}  // namespace

QELExpFloatRingExtensionTS operator*(const QELExpFloatRingExtensionTS& a, const QELExpFloatRingExtensionTS& b) {
  if (a.IsZero() || b.IsZero()) [[unlikely]] return QELExpFloatRingExtensionTS(0.0);
  const int s = ExponentSum(std::int64_t{a._exponent} + b._exponent);
  const std::uint64_t na = BigIntegerAccess::Size(a._mantissa);
  const std::uint64_t nb = BigIntegerAccess::Size(b._mantissa);
  if (na < kSplitThresholdWords || nb < kSplitThresholdWords) return SchoolbookProduct(a, b, s);
  return SplitProduct(a, b, s);
}

QELExpFloatRingExtensionTS& QELExpFloatRingExtensionTS::operator*=(const QELExpFloatRingExtensionTS& b) {
  QELExpFloatRingExtensionTS r = *this * b;
  _mantissa = std::move(r._mantissa);
  _exponent = r._exponent;
  return *this;
}
