// The double filters of the predicates: each evaluates its determinant in
// doubles and returns its sign when a proven error bound decides it, kUndecided
// otherwise. They run in the default floating-point environment only (see
// Environment.h), and never decide on an infinite or NaN coordinate: such a
// value fails a range test or makes the determinant NaN, which no bound test
// accepts.
//
// Error bound of the filters
// --------------------------
// Each filter computes its determinant D from rounded differences of the
// inputs with a fixed expression tree of +, - and x, and the "permanent" P of
// the same tree: every leaf replaced by its absolute value and every - by +.
// Expanded, the exact determinant is E = sum_j s_j M_j with monomials M_j
// (products of exact differences) and signs s_j, and the exact permanent is
// sum_j |M_j|.
//
// Model: round to nearest, eps = 2^-53. As long as no operation overflows and
// no product is subnormal, fl(x op y) = (x op y)(1 + d) with |d| <= eps; a sum
// or difference whose result is subnormal is exact, so it fits the model too.
// If every path from a leaf to the root passes through at most k rounded
// operations (a difference used twice in one monomial, as in adx * adx,
// counts twice), then
//   D = sum_j s_j M_j (1 + t_j),  |t_j| <= g_k = k eps / (1 - k eps),
// hence |D - E| <= g_k sum_j |M_j|. The computed permanent Pc has the same
// shape with no cancellation, so Pc >= (1 - g_k) sum_j |M_j| and
//   |D - E| <= g_k / (1 - g_k) Pc = k eps / (1 - 2 k eps) Pc.
// The filter compares |D| with B = fl((k + 1) eps Pc). Rounding B costs at
// most a factor (1 - eps), and (k + 1)(1 - eps)(1 - 2 k eps) > k for every
// k <= 16, so B >= k eps / (1 - 2 k eps) Pc. Therefore |D| > B implies
// |D - E| < |D|: E is non-zero and has the sign of D. If Pc is 0, every
// monomial has a factor that is exactly zero (see below: no product rounds to
// zero), so E = 0.
//
// Path lengths k (differences, products, sums on the longest path):
//   orient2d  (b-a)x(c-a) - ...:                          2 + 1 + 1          =  4
//   orient3d  adz x (bdx cdy - cdx bdy) + ... + ...:      3 + 1 + 1 + 1 + 2  =  8
//   incircle  alift x (bdx cdy - cdx bdy) + ... + ...:    alift 4, cross 4,
//                                                         product 1, sums 2  = 11
//   insphere  (dlift abc - clift dab) + (blift cda - alift bcd):
//             lift 5, abc 8 (ab 4, x aez-like 2, sums 2), product 1, sums 2 = 16
//
// orient3d and incircle first try a cheaper bound, from the largest computed
// difference m, and evaluate the permanent only when that one cannot decide. An exact difference is at
// most m / (1 - eps), so each of the 6 monomials of orient3d is at most
// m^3 / (1 - eps)^3 and each of the 12 of incircle at most m^4 / (1 - eps)^4,
// and
//   orient3d: |D - E| <= g_8 6 m^3 / (1 - eps)^3  = 48 eps m^3 / ((1 - 8 eps)(1 - eps)^3),
//   incircle: |D - E| <= g_11 12 m^4 / (1 - eps)^4 = 132 eps m^4 / ((1 - 11 eps)(1 - eps)^4).
// The filters compare |D| with B = fl(50 eps fl(fl(m m) m)) and
// B = fl(134 eps fl(fl(m m) fl(m m))): three roundings cost at most a factor
// (1 - eps)^3, and 50 (1 - eps)^6 (1 - 8 eps) > 48, 134 (1 - eps)^7 (1 - 11 eps)
// > 132, so B is at least the error in both. With every difference 0 the
// points coincide and E = 0. m lies in the ranges below, so m^3 and m^4 and B
// are normal and finite.
//
// Where the model holds (orient2d). Its tree has one level of products, so
// the filter checks the products themselves, after the fact: each product p
// of two differences x y must be exactly zero because a factor is (x or y is
// 0, which for a computed difference means the inputs were equal), or satisfy
// |p| >= T = 2^-960; and the permanent must be at most 2^1020. A difference
// that overflowed makes a product infinite or NaN and fails the second test;
// a subnormal difference is exact; a product at least T is normal and so
// rounded relatively; the final difference of two such products is exact if
// subnormal; the permanent is at least T, so B = fl(5 eps Pc) is at least
// 2^-1011, normal, and rounds relatively too. Every assumption holds, at the
// cost of three comparisons on the common path.
//
// Where the model holds (the others). The filter runs only when every
// computed difference d is 0 or satisfies L <= |d| <= H, with (L, H) per
// predicate: orient3d (2^-320, 2^330),
//   incircle (2^-240, 2^250), insphere (2^-180, 2^200);
// otherwise (huge or tiny coordinates, infinities from an overflowed
// difference) it goes straight to the exact path.
// * No underflow. With L = 2^l, a product of two non-zero differences is at
//   least 2^(2l). Two such products, or zero, are multiples of 2^(2l - 52), so
//   their difference is 0 or at least 2^(2l - 52); a sum of three terms each
//   at least 2^(3l - 52) is 0 or at least 2^(3l - 104). The smallest non-zero
//   product of the trees is thus 2^(2l) (orient2d), 2^(3l - 52) (orient3d),
//   2^(4l - 52) (incircle: lift at least 2^(2l) times a cross term) and
//   2^(5l - 104) (insphere), all at least 2^-1022 for the l above. The
//   permanent is at least L^m (m the degree) and B at least (k + 1) eps L^m,
//   also normal. Sums of exact zeros stay exact zeros.
// * No overflow. With |d| <= H the largest magnitudes are below 2 H^2,
//   6 H^3, 12 H^4 and 72 H^5 (times 1 + 17 eps), all below 2^1010.
// These are the assumptions of the derivation, so the bound holds for every
// finite input the filter accepts.
#ifndef QELEXP_PREDICATES_FILTERS_H
#define QELEXP_PREDICATES_FILTERS_H

#include <cmath>
#include <cstddef>

namespace QELExpPredicates::Detail {

constexpr double kEps = 0x1p-53;
constexpr int kUndecided = 2;

inline bool InRange(double d, double lo, double hi) {
  const double m = std::fabs(d);
  return m == 0.0 || (m >= lo && m <= hi);  // false for NaN
}

// The largest |d| when every element passes InRange, -1 otherwise. The common
// case, no zero and everything well inside the range, costs a min and a max
// per element and no branch; only otherwise are the elements tested one by one
// (zeros are allowed).
template <std::size_t N>
inline double LargestInRange(const double (&d)[N], double lo, double hi) {
  double smallest = std::fabs(d[0]);
  double largest = smallest;
  for (std::size_t i = 1; i < N; ++i) {
    const double m = std::fabs(d[i]);
    smallest = m < smallest ? m : smallest;
    largest = m > largest ? m : largest;
  }
  if (smallest >= lo && largest <= hi) return largest;
  for (std::size_t i = 0; i < N; ++i) {
    if (!InRange(d[i], lo, hi)) return -1.0;
  }
  return largest;
}

// Sign of D when |D| > bound, 0 when every difference is 0, undecided else.
inline int DecideByLargest(double det, double largest, double bound) {
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return largest == 0.0 ? 0 : 2;
}

// Sign of D when |D| > bound, 0 when the permanent is 0, 2 when undecided.
inline int Decide(double det, double permanent, double bound) {
  if (permanent == 0.0) return 0;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return 2;
}

// False when x y may have underflowed: a product below T that is not an
// exact zero from a zero factor.
constexpr double kMinProduct = 0x1p-960;

inline bool ProductInModel(double p, double x, double y) {
  return std::fabs(p) >= kMinProduct || (p == 0.0 && (x == 0.0 || y == 0.0));
}

inline int Orient2dFilter(const double* a, const double* b, const double* c) {
  const double bax = b[0] - a[0], cay = c[1] - a[1];
  const double bay = b[1] - a[1], cax = c[0] - a[0];
  const double left = bax * cay;
  const double right = bay * cax;
  const double det = left - right;
  const double leftMagnitude = std::fabs(left), rightMagnitude = std::fabs(right);
  const double permanent = leftMagnitude + rightMagnitude;
  constexpr double kMaxPermanent = 0x1p1020;
  if (!(permanent <= kMaxPermanent)) return kUndecided;
  // Both products at least the threshold is the common case, one comparison.
  if (!((leftMagnitude < rightMagnitude ? leftMagnitude : rightMagnitude) >= kMinProduct) &&
      !(ProductInModel(left, bax, cay) && ProductInModel(right, bay, cax))) {
    return kUndecided;
  }
  return Decide(det, permanent, 5 * kEps * permanent);
}

inline int Orient3dFilter(const double* a, const double* b, const double* c, const double* d) {
  const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
  const double differences[] = {adx, ady, adz, bdx, bdy, bdz, cdx, cdy, cdz};
  const double m = LargestInRange(differences, 0x1p-320, 0x1p330);
  if (m < 0.0) return kUndecided;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
  const int quick = DecideByLargest(det, m, 50 * kEps * (m * m * m));
  if (quick != kUndecided) return quick;
  // The permanent's bound is tighter; it is worth its cost only here.
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
  return Decide(det, permanent, 9 * kEps * permanent);
}

inline int InCircleFilter(const double* a, const double* b, const double* c, const double* d) {
  const double adx = a[0] - d[0], ady = a[1] - d[1];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1];
  const double differences[] = {adx, ady, bdx, bdy, cdx, cdy};
  const double m = LargestInRange(differences, 0x1p-240, 0x1p250);
  if (m < 0.0) return kUndecided;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const double square = m * m;
  const int quick = DecideByLargest(det, m, 134 * kEps * (square * square));
  if (quick != kUndecided) return quick;
  // The permanent's bound is tighter; it is worth its cost only here.
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  return Decide(det, permanent, 12 * kEps * permanent);
}

inline int InSphereFilter(const double* a, const double* b, const double* c, const double* d, const double* e) {
  const double aex = a[0] - e[0], aey = a[1] - e[1], aez = a[2] - e[2];
  const double bex = b[0] - e[0], bey = b[1] - e[1], bez = b[2] - e[2];
  const double cex = c[0] - e[0], cey = c[1] - e[1], cez = c[2] - e[2];
  const double dex = d[0] - e[0], dey = d[1] - e[1], dez = d[2] - e[2];
  const double differences[] = {aex, aey, aez, bex, bey, bez, cex, cey, cez, dex, dey, dez};
  if (LargestInRange(differences, 0x1p-180, 0x1p200) < 0.0) return kUndecided;
  const double aexbey = aex * bey, bexaey = bex * aey;
  const double bexcey = bex * cey, cexbey = cex * bey;
  const double cexdey = cex * dey, dexcey = dex * cey;
  const double dexaey = dex * aey, aexdey = aex * dey;
  const double aexcey = aex * cey, cexaey = cex * aey;
  const double bexdey = bex * dey, dexbey = dex * bey;
  const double ab = aexbey - bexaey, bc = bexcey - cexbey, cd = cexdey - dexcey;
  const double da = dexaey - aexdey, ac = aexcey - cexaey, bd = bexdey - dexbey;
  const double abc = aez * bc - bez * ac + cez * ab;
  const double bcd = bez * cd - cez * bd + dez * bc;
  const double cda = cez * da + dez * ac + aez * cd;
  const double dab = dez * ab + aez * bd + bez * da;
  const double alift = aex * aex + aey * aey + aez * aez;
  const double blift = bex * bex + bey * bey + bez * bez;
  const double clift = cex * cex + cey * cey + cez * cez;
  const double dlift = dex * dex + dey * dey + dez * dez;
  const double det = (dlift * abc - clift * dab) + (blift * cda - alift * bcd);

  const double aezp = std::fabs(aez), bezp = std::fabs(bez), cezp = std::fabs(cez), dezp = std::fabs(dez);
  const double abp = std::fabs(aexbey) + std::fabs(bexaey), bcp = std::fabs(bexcey) + std::fabs(cexbey);
  const double cdp = std::fabs(cexdey) + std::fabs(dexcey), dap = std::fabs(dexaey) + std::fabs(aexdey);
  const double acp = std::fabs(aexcey) + std::fabs(cexaey), bdp = std::fabs(bexdey) + std::fabs(dexbey);
  const double abcp = aezp * bcp + bezp * acp + cezp * abp;
  const double bcdp = bezp * cdp + cezp * bdp + dezp * bcp;
  const double cdap = cezp * dap + dezp * acp + aezp * cdp;
  const double dabp = dezp * abp + aezp * bdp + bezp * dap;
  const double permanent = (dlift * abcp + clift * dabp) + (blift * cdap + alift * bcdp);
  return Decide(det, permanent, 17 * kEps * permanent);
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_FILTERS_H
