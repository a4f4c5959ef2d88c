// The exact paths: every determinant evaluated on the library's numbers, whose
// sums, differences and products never round.
//
// Two evaluations of one cofactor expansion, written once for both number
// types:
// - on big integers, when every coordinate of the query is an integer X times
//   one common power of two 2^s with |X| < 2^62 (see CommonScale). A
//   determinant of degree n in the differences is then 2^(n s) times the same
//   determinant of the integers, with the same sign; the differences of the
//   integers are exact in 64 bits, and no sum needs aligning, cleaning or an
//   exponent check;
// - on dyadic numbers otherwise (coordinates of very different magnitudes).
// Each difference is converted once. Before any number is built, and between
// the minors and the last products, the signs of the factors settle the
// result where they can: a sum of terms of one sign needs no further work.
// Only then is the arena needed; each evaluation that builds numbers gives
// back every word it obtained when it returns or throws (an arena scope), so
// the arena is where the caller left it, whether or not the caller holds a
// reference. Coordinates are finite, the environment the default one.
#include "ExactPaths.h"

#include <QELExpArenaGuard.h>
#include <QELExpBigIntegerTS.h>
#include <QELExpFloatRingExtensionTS.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace QELExpPredicates::Detail {
namespace {

using Integer = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;

// --- the two number types -------------------------------------------------------

int SignOfDifference(const Ring& p, const Ring& q) { return static_cast<int>(p.compare(q)); }

// No comparison among the public members of the big integer: the difference
// is formed, and holds its sign exactly (zero only when the two cancel).
int SignOfDifference(const Integer& p, const Integer& q) { return static_cast<int>((p - q).Sign()); }

int SignOf(double x) { return (x > 0.0) - (x < 0.0); }

int SignOf(const Integer& x) { return static_cast<int>(x.Sign()); }
int SignOf(const Ring& x) { return static_cast<int>(x.Sign()); }

// The sign of p + q + r, with r's sign flipped in place (no storage) so that
// the last step is an order: (p + q) against -r.
template <class Number>
int SignOfSum(const Number& p, const Number& q, Number& r) {
  r.FlipSign();
  return SignOfDifference(p + q, r);
}

// The common sign of terms that have one (zeros allowed), or 2 when they
// have both signs and need adding up.
constexpr int kMixed = 2;

template <std::size_t N>
int CommonSign(const int (&s)[N]) {
  int lowest = s[0], highest = s[0];
  for (std::size_t i = 1; i < N; ++i) {
    lowest = s[i] < lowest ? s[i] : lowest;
    highest = s[i] > highest ? s[i] : highest;
  }
  if (lowest >= 0) return highest;
  if (highest <= 0) return lowest;
  return kMixed;
}

// --- common scale -----------------------------------------------------------------

// A finite double is m 2^e with m an integer below 2^53 (or zero). With s the
// lowest set bit's exponent among the coordinates, each coordinate is X 2^s
// for the integer X = m 2^(e - s) (e - s may be negative, by at most the
// trailing zero bits of m); when every bit of every coordinate lies in a
// window of 62 bits above 2^s, |X| < 2^62 and every difference of two such
// integers is below 2^63 in magnitude. Fills x and returns true then, false
// otherwise.
template <std::size_t N>
bool CommonScale(const double (&c)[N], std::int64_t (&x)[N]) {
  std::uint64_t mantissa[N];
  int exponent[N];
  int low = INT_MAX, high = INT_MIN;
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(c[i]);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    mantissa[i] = field != 0 ? fraction | (std::uint64_t{1} << 52) : fraction;
    exponent[i] = field != 0 ? field - 1075 : -1074;
    if (mantissa[i] == 0) continue;
    const int lowest = exponent[i] + std::countr_zero(mantissa[i]);
    const int top = exponent[i] + static_cast<int>(std::bit_width(mantissa[i]));
    low = lowest < low ? lowest : low;
    high = top > high ? top : high;
  }
  if (high == INT_MIN) low = high = 0;  // all zero
  if (high - low > 62) return false;
  for (std::size_t i = 0; i < N; ++i) {
    // For a non-zero coordinate -ctz(m) <= e - s <= 62 - width(m); a zero
    // one has no such bound and needs no shift.
    const int shift = mantissa[i] != 0 ? exponent[i] - low : 0;
    const std::uint64_t m = shift >= 0 ? mantissa[i] << shift : mantissa[i] >> -shift;
    const auto magnitude = static_cast<std::int64_t>(m);
    x[i] = std::signbit(c[i]) ? -magnitude : magnitude;
  }
  return true;
}

// |v| < 2^63 as a big integer in normal form: one word when it fits.
Integer FromInt64(std::int64_t v) {
  if (v == 0) return Integer(0);
  const QELExpSign_t sign = v < 0 ? QELExpSignNegative : QELExpSignPositive;
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const auto lo = static_cast<unsigned int>(magnitude), hi = static_cast<unsigned int>(magnitude >> 32);
  return hi == 0 ? Integer(lo, sign) : Integer(lo, hi, sign);
}

// b - a exactly. When the double subtraction is already exact (the error term
// of Knuth's two-difference is zero, as it always is for a/2 <= b <= 2a by
// Sterbenz's lemma), one conversion of the rounded difference is the whole
// work; otherwise the dyadic subtraction of the two converted inputs. The
// two-difference x + y = b - a is itself exact for finite b - a: an overflow
// on the way shows up as an infinite or NaN y, never as 0.
Ring Difference(double b, double a) {
  const double x = b - a;
  const double aVirtual = b - x;
  const double bVirtual = x + aVirtual;
  const double y = (b - bVirtual) + (aVirtual - a);
  if (y == 0.0 && std::isfinite(x)) return Ring(x);
  return Ring(b) - Ring(a);
}

// The differences of the scaled coordinates (point after point, Dimension
// each) against the last point, each converted once.
template <std::size_t Dimension, std::size_t... I>
std::array<Integer, sizeof...(I)> IntegerDifferences(const std::int64_t* x, std::index_sequence<I...>) {
  const std::int64_t* last = x + sizeof...(I);
  return {FromInt64(x[I] - last[I % Dimension])...};
}

template <std::size_t Dimension, std::size_t... I>
std::array<Ring, sizeof...(I)> RingDifferences(const double* const* points, const double* last,
                                               std::index_sequence<I...>) {
  return {Difference(points[I / Dimension][I % Dimension], last[I % Dimension])...};
}

// --- the determinants on either number type ----------------------------------------

// d: adx, ady, adz, bdx, bdy, bdz, cdx, cdy, cdz.
template <class Number>
int Orient3dSign(const std::array<Number, 9>& d) {
  const Number &adx = d[0], &ady = d[1], &adz = d[2], &bdx = d[3], &bdy = d[4], &bdz = d[5];
  const Number &cdx = d[6], &cdy = d[7], &cdz = d[8];
  const Number bc = bdx * cdy - cdx * bdy, ca = cdx * ady - adx * cdy, ab = adx * bdy - bdx * ady;
  const int terms[] = {SignOf(adz) * SignOf(bc), SignOf(bdz) * SignOf(ca), SignOf(cdz) * SignOf(ab)};
  const int common = CommonSign(terms);
  if (common != kMixed) return common;
  Number last = cdz * ab;
  return SignOfSum(adz * bc, bdz * ca, last);
}

// d: adx, ady, bdx, bdy, cdx, cdy. The lifts are never negative, so the
// minors' signs alone may settle it.
template <class Number>
int InCircleSign(const std::array<Number, 6>& d) {
  const Number &adx = d[0], &ady = d[1], &bdx = d[2], &bdy = d[3], &cdx = d[4], &cdy = d[5];
  const Number bc = bdx * cdy - cdx * bdy, ca = cdx * ady - adx * cdy, ab = adx * bdy - bdx * ady;
  const auto lifted = [](const Number& x, const Number& y) { return !x.IsZero() || !y.IsZero() ? 1 : 0; };
  const int terms[] = {lifted(adx, ady) * SignOf(bc), lifted(bdx, bdy) * SignOf(ca), lifted(cdx, cdy) * SignOf(ab)};
  const int common = CommonSign(terms);
  if (common != kMixed) return common;
  Number last = (cdx * cdx + cdy * cdy) * ab;
  return SignOfSum((adx * adx + ady * ady) * bc, (bdx * bdx + bdy * bdy) * ca, last);
}

// d: aex, aey, aez, bex, ..., dez.
template <class Number>
int InSphereSign(const std::array<Number, 12>& d) {
  const Number &aex = d[0], &aey = d[1], &aez = d[2], &bex = d[3], &bey = d[4], &bez = d[5];
  const Number &cex = d[6], &cey = d[7], &cez = d[8], &dex = d[9], &dey = d[10], &dez = d[11];
  // The six 2x2 minors of the x and y columns, each used by two 3x3 minors.
  const Number ab = aex * bey - bex * aey, bc = bex * cey - cex * bey, cd = cex * dey - dex * cey;
  const Number da = dex * aey - aex * dey, ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
  const Number abc = aez * bc - bez * ac + cez * ab;
  const Number bcd = bez * cd - cez * bd + dez * bc;
  const Number cda = cez * da + dez * ac + aez * cd;
  const Number dab = dez * ab + aez * bd + bez * da;
  const auto lifted = [](const Number& x, const Number& y, const Number& z) {
    return !x.IsZero() || !y.IsZero() || !z.IsZero() ? 1 : 0;
  };
  // dlift abc - clift dab + blift cda - alift bcd, term by term.
  const int terms[] = {lifted(dex, dey, dez) * SignOf(abc), -lifted(cex, cey, cez) * SignOf(dab),
                       lifted(bex, bey, bez) * SignOf(cda), -lifted(aex, aey, aez) * SignOf(bcd)};
  const int common = CommonSign(terms);
  if (common != kMixed) return common;
  const auto lift = [](const Number& x, const Number& y, const Number& z) { return x * x + y * y + z * z; };
  // (dlift abc - clift dab) against (alift bcd - blift cda).
  return SignOfDifference(lift(dex, dey, dez) * abc - lift(cex, cey, cez) * dab,
                          lift(aex, aey, aez) * bcd - lift(bex, bey, bez) * cda);
}

}  // namespace

int ExactOrient2d(const double* a, const double* b, const double* c) {
  // The signs of the two products come from the signs of the differences,
  // which the rounded differences have exactly.
  const double bax = b[0] - a[0], cay = c[1] - a[1], bay = b[1] - a[1], cax = c[0] - a[0];
  const int left = SignOf(bax) * SignOf(cay), right = SignOf(bay) * SignOf(cax);
  if (left != right) return left != 0 ? left : -right;
  if (left == 0) return 0;
  const double coordinates[] = {a[0], a[1], b[0], b[1], c[0], c[1]};
  std::int64_t x[6];
  const QELExpArenaScope scope;
  if (CommonScale(coordinates, x)) {
    return SignOfDifference(FromInt64(x[2] - x[0]) * FromInt64(x[5] - x[1]),
                            FromInt64(x[3] - x[1]) * FromInt64(x[4] - x[0]));
  }
  return SignOfDifference(Difference(b[0], a[0]) * Difference(c[1], a[1]),
                          Difference(b[1], a[1]) * Difference(c[0], a[0]));
}

int ExactOrient3d(const double* a, const double* b, const double* c, const double* d) {
  const double coordinates[] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2]};
  std::int64_t x[12];
  const QELExpArenaScope scope;
  if (CommonScale(coordinates, x)) return Orient3dSign(IntegerDifferences<3>(x, std::make_index_sequence<9>()));
  const double* points[] = {a, b, c};
  return Orient3dSign(RingDifferences<3>(points, d, std::make_index_sequence<9>()));
}

int ExactInCircle(const double* a, const double* b, const double* c, const double* d) {
  const double coordinates[] = {a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1]};
  std::int64_t x[8];
  const QELExpArenaScope scope;
  if (CommonScale(coordinates, x)) return InCircleSign(IntegerDifferences<2>(x, std::make_index_sequence<6>()));
  const double* points[] = {a, b, c};
  return InCircleSign(RingDifferences<2>(points, d, std::make_index_sequence<6>()));
}

int ExactInSphere(const double* a, const double* b, const double* c, const double* d, const double* e) {
  const double coordinates[] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1],
                                c[2], d[0], d[1], d[2], e[0], e[1], e[2]};
  std::int64_t x[15];
  const QELExpArenaScope scope;
  if (CommonScale(coordinates, x)) return InSphereSign(IntegerDifferences<3>(x, std::make_index_sequence<12>()));
  const double* points[] = {a, b, c, d};
  return InSphereSign(RingDifferences<3>(points, e, std::make_index_sequence<12>()));
}

}  // namespace QELExpPredicates::Detail
