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
// orient3d, incircle and insphere first try a cheaper bound, inline, from the
// largest computed difference m, and evaluate the permanent (out of line) only
// when that one cannot decide. An exact difference is at most m / (1 - eps),
// so each of the 6 monomials of orient3d is at most m^3 / (1 - eps)^3, each of
// the 12 of incircle at most m^4 / (1 - eps)^4 and each of the 72 of insphere
// (4 lifts of 3 squares times 3x3 minors of 6 monomials) at most
// m^5 / (1 - eps)^5; with the relative model
//   orient3d: |D - E| <= g_8 6 m^3 / (1 - eps)^3  = 48 eps m^3 / ((1 - 8 eps)(1 - eps)^3),
//   incircle: |D - E| <= g_11 12 m^4 / (1 - eps)^4 = 132 eps m^4 / ((1 - 11 eps)(1 - eps)^4),
//   insphere: |D - E| <= g_16 72 m^5 / (1 - eps)^5 = 1152 eps m^5 / ((1 - 16 eps)(1 - eps)^5).
// This bound needs only m itself in range, L <= m <= H with the (L, H) below:
// then nothing overflows, and a product that underflows, fl(x y) =
// x y (1 + d) + n with |n| <= 2^-1075 (sums and differences whose result is
// subnormal stay exact), adds an absolute error n times the later factors of
// its monomials: at most 2^-1075 (6 m + 3) for orient3d, 2^-1075 (24 m^2 + 3)
// for incircle, 2^-1075 (148 max(m^3, 1)) for insphere. The filters compare
// |D| with B = fl(50 eps fl(fl(m m) m)), B = fl(134 eps fl(fl(m m) fl(m m))) and
// B = fl(1154 eps fl(fl(fl(m m) fl(m m)) m)): three or four roundings cost at
// most a factor (1 - eps)^4, and 50 (1 - eps)^6 (1 - 8 eps) > 48,
// 134 (1 - eps)^7 (1 - 11 eps) > 132, 1154 (1 - eps)^9 (1 - 16 eps) > 1152, each
// with more than eps m^n to spare, which covers the absolute part for every m
// at least L (2^-53 m^n >= 2^-1067 max(m^(n-2), 1) for n = 3, 4, 5 and the L
// below: L^n is at least 2^-960). m^n and B are normal and finite. A NaN may be passed over by the
// maximum, but it makes D NaN, which no bound passes.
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
// Where the model holds (the others). The largest difference's bound runs
// when L <= m <= H, the permanent's only when every computed difference d is
// 0 or satisfies L <= |d| <= H, with (L, H) per predicate: orient3d
// (2^-320, 2^330), incircle (2^-240, 2^250), insphere (2^-180, 2^200);
// otherwise (huge or tiny coordinates, infinities from an overflowed
// difference) the filter leaves the query to the later stages. For the
// permanent's bound:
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

// Always inlined, like everything the adaptive stages call: the stages are
// compiled a second time with fused multiply-adds enabled (AdaptiveFused.cpp),
// and no out-of-line copy from that build may stand in for this one.
[[gnu::always_inline]] inline bool InRange(double d, double lo, double hi) {
  const double m = std::fabs(d);
  return m == 0.0 || (m >= lo && m <= hi);  // false for NaN
}

// The largest |d| when every element passes InRange, -1 otherwise. The common
// case, no zero and everything well inside the range, costs a min and a max
// per element and no branch; only otherwise are the elements tested one by one
// (zeros are allowed).
template <std::size_t N>
[[gnu::always_inline]] inline double LargestInRange(const double (&d)[N], double lo, double hi) {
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

// The largest |d|, in two interleaved chains. A NaN among the d may be passed
// over; the determinant is NaN then, and no bound accepts it.
template <std::size_t N>
[[gnu::always_inline]] inline double Largest(const double (&d)[N]) {
  double even = std::fabs(d[0]), odd = N > 1 ? std::fabs(d[N > 1 ? 1 : 0]) : 0.0;
  for (std::size_t i = 2; i < N; i += 2) {
    const double x = std::fabs(d[i]);
    even = x > even ? x : even;
    if (i + 1 < N) {
      const double y = std::fabs(d[i + 1]);
      odd = y > odd ? y : odd;
    }
  }
  return even > odd ? even : odd;
}

// The sign of D when |D| > bound, else 0; formed without a branch on the
// sign: on inputs whose signs follow no pattern a branch per sign is a
// misprediction every other call, dearer than the whole filter, while
// "decided or not" is predictable on every input set.
inline int SignBeyond(double det, double bound) {
  return static_cast<int>(det > bound) - static_cast<int>(-det > bound);
}

// Sign of D when |D| > bound, 0 when the permanent is 0, 2 when undecided. A
// zero permanent makes every product and so D and the bound 0, which the
// first test passes over: the common case is tested first.
inline int Decide(double det, double permanent, double bound) {
  const int sign = SignBeyond(det, bound);
  if (sign != 0) [[likely]]
    return sign;
  return permanent == 0.0 ? 0 : 2;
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

// --- orient3d, incircle, insphere: the bound from the largest difference
// (inline, in the entry points), then the permanent's (past the filter) ------------

inline int Orient3dPermanentFilter(const double* a, const double* b, const double* c,
                                                     const double* d) {
  const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
  const double differences[] = {adx, ady, adz, bdx, bdy, bdz, cdx, cdy, cdz};
  if (LargestInRange(differences, 0x1p-320, 0x1p330) < 0.0) return kUndecided;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
  return Decide(det, permanent, 9 * kEps * permanent);
}

inline int Orient3dFilter(const double* a, const double* b, const double* c, const double* d) {
  const double adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
  const double differences[] = {adx, ady, adz, bdx, bdy, bdz, cdx, cdy, cdz};
  const double m = Largest(differences);
  const double det = adz * (bdx * cdy - cdx * bdy) + bdz * (cdx * ady - adx * cdy) + cdz * (adx * bdy - bdx * ady);
  if (m >= 0x1p-320 && m <= 0x1p330) {
    const double bound = 50 * kEps * (m * m * m);
    const int sign = SignBeyond(det, bound);
    if (sign != 0) [[likely]]
      return sign;
  }
  return kUndecided;
}

inline int InCirclePermanentFilter(const double* a, const double* b, const double* c,
                                                     const double* d) {
  const double adx = a[0] - d[0], ady = a[1] - d[1];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1];
  const double differences[] = {adx, ady, bdx, bdy, cdx, cdy};
  if (LargestInRange(differences, 0x1p-240, 0x1p250) < 0.0) return kUndecided;
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  return Decide(det, permanent, 12 * kEps * permanent);
}

inline int InCircleFilter(const double* a, const double* b, const double* c, const double* d) {
  const double adx = a[0] - d[0], ady = a[1] - d[1];
  const double bdx = b[0] - d[0], bdy = b[1] - d[1];
  const double cdx = c[0] - d[0], cdy = c[1] - d[1];
  const double differences[] = {adx, ady, bdx, bdy, cdx, cdy};
  const double m = Largest(differences);
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  const double det =
      alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady);
  if (m >= 0x1p-240 && m <= 0x1p250) {
    const double square = m * m;
    const double bound = 134 * kEps * (square * square);
    const int sign = SignBeyond(det, bound);
    if (sign != 0) [[likely]]
      return sign;
  }
  return kUndecided;
}

// The six 2x2 minors of the x and y columns, the four 3x3 minors and the
// lifts of insphere, shared by both of its bounds.
struct InSphereTerms {
  double aex, aey, aez, bex, bey, bez, cex, cey, cez, dex, dey, dez;
  double det;

  [[gnu::always_inline]] InSphereTerms(const double* a, const double* b, const double* c, const double* d,
                                       const double* e)
      : aex(a[0] - e[0]), aey(a[1] - e[1]), aez(a[2] - e[2]), bex(b[0] - e[0]), bey(b[1] - e[1]),
        bez(b[2] - e[2]), cex(c[0] - e[0]), cey(c[1] - e[1]), cez(c[2] - e[2]), dex(d[0] - e[0]),
        dey(d[1] - e[1]), dez(d[2] - e[2]) {
    const double ab = aex * bey - bex * aey, bc = bex * cey - cex * bey, cd = cex * dey - dex * cey;
    const double da = dex * aey - aex * dey, ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
    const double abc = aez * bc - bez * ac + cez * ab;
    const double bcd = bez * cd - cez * bd + dez * bc;
    const double cda = cez * da + dez * ac + aez * cd;
    const double dab = dez * ab + aez * bd + bez * da;
    const double alift = aex * aex + aey * aey + aez * aez;
    const double blift = bex * bex + bey * bey + bez * bez;
    const double clift = cex * cex + cey * cey + cez * cez;
    const double dlift = dex * dex + dey * dey + dez * dez;
    det = (dlift * abc - clift * dab) + (blift * cda - alift * bcd);
  }
};

inline int InSpherePermanentFilter(const double* a, const double* b, const double* c,
                                                     const double* d, const double* e) {
  const InSphereTerms t(a, b, c, d, e);
  const double differences[] = {t.aex, t.aey, t.aez, t.bex, t.bey, t.bez, t.cex, t.cey, t.cez, t.dex, t.dey, t.dez};
  if (LargestInRange(differences, 0x1p-180, 0x1p200) < 0.0) return kUndecided;
  const double aezp = std::fabs(t.aez), bezp = std::fabs(t.bez), cezp = std::fabs(t.cez), dezp = std::fabs(t.dez);
  const double abp = std::fabs(t.aex * t.bey) + std::fabs(t.bex * t.aey);
  const double bcp = std::fabs(t.bex * t.cey) + std::fabs(t.cex * t.bey);
  const double cdp = std::fabs(t.cex * t.dey) + std::fabs(t.dex * t.cey);
  const double dap = std::fabs(t.dex * t.aey) + std::fabs(t.aex * t.dey);
  const double acp = std::fabs(t.aex * t.cey) + std::fabs(t.cex * t.aey);
  const double bdp = std::fabs(t.bex * t.dey) + std::fabs(t.dex * t.bey);
  const double abcp = aezp * bcp + bezp * acp + cezp * abp;
  const double bcdp = bezp * cdp + cezp * bdp + dezp * bcp;
  const double cdap = cezp * dap + dezp * acp + aezp * cdp;
  const double dabp = dezp * abp + aezp * bdp + bezp * dap;
  const double alift = t.aex * t.aex + t.aey * t.aey + t.aez * t.aez;
  const double blift = t.bex * t.bex + t.bey * t.bey + t.bez * t.bez;
  const double clift = t.cex * t.cex + t.cey * t.cey + t.cez * t.cez;
  const double dlift = t.dex * t.dex + t.dey * t.dey + t.dez * t.dez;
  const double permanent = (dlift * abcp + clift * dabp) + (blift * cdap + alift * bcdp);
  return Decide(t.det, permanent, 17 * kEps * permanent);
}

inline int InSphereFilter(const double* a, const double* b, const double* c, const double* d, const double* e) {
  const InSphereTerms t(a, b, c, d, e);
  const double differences[] = {t.aex, t.aey, t.aez, t.bex, t.bey, t.bez, t.cex, t.cey, t.cez, t.dex, t.dey, t.dez};
  const double m = Largest(differences);
  if (m >= 0x1p-180 && m <= 0x1p200) {
    const double square = m * m;
    const double bound = 1154 * kEps * (square * square * m);
    const int sign = SignBeyond(t.det, bound);
    if (sign != 0) [[likely]]
      return sign;
  }
  return kUndecided;
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_FILTERS_H
