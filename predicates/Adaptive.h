// The adaptive stages of the predicates: what runs when the double filter
// cannot decide, before the exact path. Each evaluates its determinant from
// the differences of the coordinates and their rounding errors with the
// error-free transformations of ErrorFreeTransformations.h, carrying every
// intermediate value as a pair hi + lo of doubles, and returns its sign when a
// proven error bound certifies it; otherwise kUndecided, and the exact path
// decides. A bound cannot tell an exact zero from a tiny value, so zeros come
// from the exact path, with one exception: orient2d with every coordinate
// difference exact, whose determinant the stage then has exactly (see there).
//
// Like the filters, the stages run in the default floating-point environment
// only: every entry point switches to round-to-nearest with subnormals kept
// before it gets here (Environment.h), which is what makes the bounds below
// hold whatever mode the caller runs in.
//
// Error bound
// -----------
// Let u = 2^-53. Every coordinate difference is formed as TwoDiff(p, q) =
// (d, t): d = fl(p - q) and t = (p - q) - d exactly, |t| <= u |d|. The
// determinant E is a fixed expression tree of +, - and x over these exact
// differences x = d + t. Every node v of the tree is evaluated as a pair
// (hi, lo) of doubles standing for the exact polynomial V of the node, and
// has a permanent P: the same tree evaluated on the |d|, every - made +.
// Node v satisfies I(a, b) when
//   |hi| <= P,   |lo| <= b u P,   |V - (hi + lo)| <= a u^2 P,
// each up to a factor of at most 1 + 2^-40. That factor collects the
// (1 + u) of each rounding and the (1 + b u) of |V| against P that the rules
// below treat to first order: each operation contributes less than
// (1 + u)^20, and the trees here have fewer than 200 operations. Only the
// final constants need to absorb it.
//
// * A difference (d, t) satisfies I(0, 1), exactly.
// * Plus/Minus: (s, g) = TwoSum(h1, +-h2), lo = fl(g + fl(l1 +- l2)).
//   Then s + g = h1 +- h2 exactly, |s| <= (1 + u)(P1 + P2), |g| <= u |s|;
//   the two roundings cost at most u^2 (b1 P1 + b2 P2) and
//   u^2 (P1 + P2 + b1 P1 + b2 P2) to first order, so the result satisfies
//   I(max_i (a_i + 2 b_i + 1), max_i b_i + 1), P = P1 + P2.
// * Times: (p, e) = TwoProduct(h1, h2), lo = fl(e + fl(fl(h1 l2) + fl(l1 h2))).
//   (h1 + l1)(h2 + l2) = p + e + h1 l2 + l1 h2 + l1 l2; the two products and
//   two sums rounded cost at most u^2 P (b2 + b1 + (b1 + b2) + (1 + b1 + b2)),
//   the dropped l1 l2 at most b1 b2 u^2 P, and
//   V1 V2 - H1 H2 = V1 (V2 - H2) + H2 (V1 - H1) (H = hi + lo) at most
//   (a1 + a2) u^2 P, so the result satisfies
//   I(a1 + a2 + b1 b2 + 3 (b1 + b2) + 1, b1 + b2 + 1), P = P1 P2.
//
// Constants of the trees (the filters' trees, the same association):
//   x y of two differences                          I(8, 3)
//   2x2 minor x1 y2 - x2 y1 (orient2d's E)          I(15, 4)
//   z x minor                                       I(35, 6)
//   3x3 minor, two sums of those (orient3d's E)     I(48, 7), then I(63, 8)
//   lift x^2 + y^2                                  I(15, 4)
//   lift x minor                                    I(71, 9)
//   incircle's E, two sums of those                 I(90, 10), then I(111, 11)
//   lift x^2 + y^2 + z^2                            I(24, 5)
//   lift x 3x3 minor                                I(167, 14)
//   insphere's E, (dl abc - cl dab) + (bl cda - al bcd)  I(196, 15), then I(227, 16)
//
// Decision: with det = fl(hi + lo), Pc the permanent computed in doubles (at
// most 12 roundings on any path, so Pc >= (1 - u)^12 P) and
// B = fl(K u^2 Pc), K = a + 1: |det| > B gives
//   |hi + lo| >= |det| / (1 + u) > K (1 - u)^14 u^2 P > a (1 + 2^-40) u^2 P,
// which is at least |E - (hi + lo)| ((a + 1)(1 - u)^14 > a (1 + 2^-40) for
// a < 2^30): E is non-zero and has the sign of det.
// Pc = 0 means every monomial has a zero factor, E = 0: then det = 0 too,
// which no bound passes.
//
// Where the model holds. A stage runs only when every coordinate is 0 or
// 2^l <= |c| <= 2^h, with (l, h) per predicate of degree n:
//   orient2d (2^-400, 2^480), orient3d (2^-250, 2^320),
//   incircle (2^-175, 2^240), insphere (2^-130, 2^190).
// * Underflow. A coordinate of at least 2^l is a multiple of G = 2^(l - 52),
//   and so are its differences, their rounded values and their errors. Every
//   part of a node of degree k is then a multiple of G^k, and every product
//   in the stage (inside TwoProduct too) one of a multiple of G^j and one of
//   G^k with j + k <= n; G^n >= 2^-910. By the lemma in
//   ErrorFreeTransformations.h every operation rounds as with unbounded
//   exponents, where the transformations are exact and each rounding costs a
//   relative u: the derivation above holds. A non-zero monomial is at least
//   G^n, so Pc is 0 or at least G^n (1 - u)^12 and K u^2 Pc >= 2^-1017 is
//   normal.
// * Overflow. Differences are below 2^(h + 1), so a node of degree k stays
//   below 2^(k (h + 1) + 7) (the trees have at most 72 monomials): for the h
//   above every node, and so every factor of a product, is below 2^972,
//   inside Split's 2^995 and TwoProduct's 2^1023.
// Coordinates outside (huge, tiny, infinite, NaN) go to the exact path.
#ifndef QELEXP_PREDICATES_ADAPTIVE_H
#define QELEXP_PREDICATES_ADAPTIVE_H

#include "ErrorFreeTransformations.h"
#include "Filters.h"

#include <cmath>
#include <initializer_list>

namespace QELExpPredicates::Detail {

/// The products of the stages on baseline x86-64: Dekker's, from splits.
struct DekkerProducts {
  [[gnu::always_inline]] static Pair TwoProduct(double a, double b) { return Detail::TwoProduct(a, b); }
};

// --- the pair arithmetic of the derivation above ------------------------------

template <class Products>
[[gnu::always_inline]] inline Pair Times(const Pair& x, const Pair& y) {
  const Pair p = Products::TwoProduct(x.hi, y.hi);
  return {p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi)};
}

[[gnu::always_inline]] inline Pair Plus(const Pair& x, const Pair& y) {
  const Pair s = TwoSum(x.hi, y.hi);
  return {s.hi, s.lo + (x.lo + y.lo)};
}

[[gnu::always_inline]] inline Pair Minus(const Pair& x, const Pair& y) {
  const Pair s = TwoDiff(x.hi, y.hi);
  return {s.hi, s.lo + (x.lo - y.lo)};
}

/// The sign of E when |fl(hi + lo)| exceeds fl(factor x permanent), with
/// factor = K u^2 exactly; kUndecided otherwise.
[[gnu::always_inline]] inline int DecidePair(const Pair& value, double permanent, double factor) {
  const double det = value.hi + value.lo;
  const double bound = factor * permanent;
  const int sign = SignBeyond(det, bound);
  return sign != 0 ? sign : kUndecided;
}

constexpr double kUnitSquared = kEps * kEps;

// --- the stages -------------------------------------------------------------------

/// The exact sign of (a.hi + a.lo) - (b.hi + b.lo) for two non-overlapping
/// pairs (such as TwoProduct gives), inside the stages' range: the difference
/// as a four-term non-overlapping expansion (Shewchuk's Two_Two_Diff, every
/// step an error-free transformation), whose sign is that of its most
/// significant non-zero term.
[[gnu::always_inline]] inline int SignOfPairDifference(const Pair& a, const Pair& b) {
  const Pair low = TwoDiff(a.lo, b.lo);
  const Pair first = TwoSum(a.hi, low.hi);
  const Pair middle = TwoDiff(first.lo, b.hi);
  const Pair top = TwoSum(first.hi, middle.hi);
  for (const double term : {top.hi, top.lo, middle.lo, low.lo}) {
    if (term != 0.0) return term > 0.0 ? 1 : -1;
  }
  return 0;
}

template <class Products>
int Orient2dAdaptive(const double* a, const double* b, const double* c) {
  const double coordinates[] = {a[0], a[1], b[0], b[1], c[0], c[1]};
  if (LargestInRange(coordinates, 0x1p-400, 0x1p480) < 0.0) return kUndecided;
  const Pair bax = TwoDiff(b[0], a[0]), cay = TwoDiff(c[1], a[1]);
  const Pair bay = TwoDiff(b[1], a[1]), cax = TwoDiff(c[0], a[0]);
  const Pair left = Times<Products>(bax, cay), right = Times<Products>(bay, cax);
  const double permanent = std::fabs(left.hi) + std::fabs(right.hi);
  const int s = DecidePair(Minus(left, right), permanent, 16 * kUnitSquared);
  if (s != kUndecided) return s;
  // Every difference exact (all four rounding errors zero, as for points on
  // a common grid or close together by Sterbenz's lemma): then left and right
  // are the exact products, as TwoProduct pairs with nothing added to their
  // lows, and E = left - right is decided exactly, zero included. This is
  // Shewchuk's stage B; it settles most exactly collinear inputs without the
  // exact path.
  if (bax.lo == 0.0 && cay.lo == 0.0 && bay.lo == 0.0 && cax.lo == 0.0) return SignOfPairDifference(left, right);
  return kUndecided;
}

template <class Products>
int Orient3dAdaptive(const double* a, const double* b, const double* c, const double* d) {
  const double coordinates[] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2]};
  if (LargestInRange(coordinates, 0x1p-250, 0x1p320) < 0.0) return kUndecided;
  const Pair adx = TwoDiff(a[0], d[0]), ady = TwoDiff(a[1], d[1]), adz = TwoDiff(a[2], d[2]);
  const Pair bdx = TwoDiff(b[0], d[0]), bdy = TwoDiff(b[1], d[1]), bdz = TwoDiff(b[2], d[2]);
  const Pair cdx = TwoDiff(c[0], d[0]), cdy = TwoDiff(c[1], d[1]), cdz = TwoDiff(c[2], d[2]);
  const Pair bdxcdy = Times<Products>(bdx, cdy), cdxbdy = Times<Products>(cdx, bdy);
  const Pair cdxady = Times<Products>(cdx, ady), adxcdy = Times<Products>(adx, cdy);
  const Pair adxbdy = Times<Products>(adx, bdy), bdxady = Times<Products>(bdx, ady);
  const Pair bc = Minus(bdxcdy, cdxbdy), ca = Minus(cdxady, adxcdy), ab = Minus(adxbdy, bdxady);
  const Pair det = Plus(Plus(Times<Products>(adz, bc), Times<Products>(bdz, ca)), Times<Products>(cdz, ab));
  const double permanent = (std::fabs(bdxcdy.hi) + std::fabs(cdxbdy.hi)) * std::fabs(adz.hi) +
                           (std::fabs(cdxady.hi) + std::fabs(adxcdy.hi)) * std::fabs(bdz.hi) +
                           (std::fabs(adxbdy.hi) + std::fabs(bdxady.hi)) * std::fabs(cdz.hi);
  return DecidePair(det, permanent, 64 * kUnitSquared);
}

template <class Products>
int InCircleAdaptive(const double* a, const double* b, const double* c, const double* d) {
  const double coordinates[] = {a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1]};
  if (LargestInRange(coordinates, 0x1p-175, 0x1p240) < 0.0) return kUndecided;
  const Pair adx = TwoDiff(a[0], d[0]), ady = TwoDiff(a[1], d[1]);
  const Pair bdx = TwoDiff(b[0], d[0]), bdy = TwoDiff(b[1], d[1]);
  const Pair cdx = TwoDiff(c[0], d[0]), cdy = TwoDiff(c[1], d[1]);
  const Pair bdxcdy = Times<Products>(bdx, cdy), cdxbdy = Times<Products>(cdx, bdy);
  const Pair cdxady = Times<Products>(cdx, ady), adxcdy = Times<Products>(adx, cdy);
  const Pair adxbdy = Times<Products>(adx, bdy), bdxady = Times<Products>(bdx, ady);
  const Pair bc = Minus(bdxcdy, cdxbdy), ca = Minus(cdxady, adxcdy), ab = Minus(adxbdy, bdxady);
  const Pair alift = Plus(Times<Products>(adx, adx), Times<Products>(ady, ady));
  const Pair blift = Plus(Times<Products>(bdx, bdx), Times<Products>(bdy, bdy));
  const Pair clift = Plus(Times<Products>(cdx, cdx), Times<Products>(cdy, cdy));
  const Pair det =
      Plus(Plus(Times<Products>(alift, bc), Times<Products>(blift, ca)), Times<Products>(clift, ab));
  // A lift's hi is its own permanent: the rounded sum of two squares.
  const double permanent = (std::fabs(bdxcdy.hi) + std::fabs(cdxbdy.hi)) * alift.hi +
                           (std::fabs(cdxady.hi) + std::fabs(adxcdy.hi)) * blift.hi +
                           (std::fabs(adxbdy.hi) + std::fabs(bdxady.hi)) * clift.hi;
  return DecidePair(det, permanent, 112 * kUnitSquared);
}

template <class Products>
int InSphereAdaptive(const double* a, const double* b, const double* c, const double* d, const double* e) {
  const double coordinates[] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1],
                                c[2], d[0], d[1], d[2], e[0], e[1], e[2]};
  if (LargestInRange(coordinates, 0x1p-130, 0x1p190) < 0.0) return kUndecided;
  const Pair aex = TwoDiff(a[0], e[0]), aey = TwoDiff(a[1], e[1]), aez = TwoDiff(a[2], e[2]);
  const Pair bex = TwoDiff(b[0], e[0]), bey = TwoDiff(b[1], e[1]), bez = TwoDiff(b[2], e[2]);
  const Pair cex = TwoDiff(c[0], e[0]), cey = TwoDiff(c[1], e[1]), cez = TwoDiff(c[2], e[2]);
  const Pair dex = TwoDiff(d[0], e[0]), dey = TwoDiff(d[1], e[1]), dez = TwoDiff(d[2], e[2]);
  const Pair aexbey = Times<Products>(aex, bey), bexaey = Times<Products>(bex, aey);
  const Pair bexcey = Times<Products>(bex, cey), cexbey = Times<Products>(cex, bey);
  const Pair cexdey = Times<Products>(cex, dey), dexcey = Times<Products>(dex, cey);
  const Pair dexaey = Times<Products>(dex, aey), aexdey = Times<Products>(aex, dey);
  const Pair aexcey = Times<Products>(aex, cey), cexaey = Times<Products>(cex, aey);
  const Pair bexdey = Times<Products>(bex, dey), dexbey = Times<Products>(dex, bey);
  const Pair ab = Minus(aexbey, bexaey), bc = Minus(bexcey, cexbey), cd = Minus(cexdey, dexcey);
  const Pair da = Minus(dexaey, aexdey), ac = Minus(aexcey, cexaey), bd = Minus(bexdey, dexbey);
  const Pair abc = Plus(Minus(Times<Products>(aez, bc), Times<Products>(bez, ac)), Times<Products>(cez, ab));
  const Pair bcd = Plus(Minus(Times<Products>(bez, cd), Times<Products>(cez, bd)), Times<Products>(dez, bc));
  const Pair cda = Plus(Plus(Times<Products>(cez, da), Times<Products>(dez, ac)), Times<Products>(aez, cd));
  const Pair dab = Plus(Plus(Times<Products>(dez, ab), Times<Products>(aez, bd)), Times<Products>(bez, da));
  const auto lift = [](const Pair& x, const Pair& y, const Pair& z) {
    return Plus(Plus(Times<Products>(x, x), Times<Products>(y, y)), Times<Products>(z, z));
  };
  const Pair alift = lift(aex, aey, aez), blift = lift(bex, bey, bez);
  const Pair clift = lift(cex, cey, cez), dlift = lift(dex, dey, dez);
  const Pair det = Plus(Minus(Times<Products>(dlift, abc), Times<Products>(clift, dab)),
                        Minus(Times<Products>(blift, cda), Times<Products>(alift, bcd)));

  const double aezp = std::fabs(aez.hi), bezp = std::fabs(bez.hi), cezp = std::fabs(cez.hi), dezp = std::fabs(dez.hi);
  const double abp = std::fabs(aexbey.hi) + std::fabs(bexaey.hi), bcp = std::fabs(bexcey.hi) + std::fabs(cexbey.hi);
  const double cdp = std::fabs(cexdey.hi) + std::fabs(dexcey.hi), dap = std::fabs(dexaey.hi) + std::fabs(aexdey.hi);
  const double acp = std::fabs(aexcey.hi) + std::fabs(cexaey.hi), bdp = std::fabs(bexdey.hi) + std::fabs(dexbey.hi);
  const double abcp = (aezp * bcp + bezp * acp) + cezp * abp;
  const double bcdp = (bezp * cdp + cezp * bdp) + dezp * bcp;
  const double cdap = (cezp * dap + dezp * acp) + aezp * cdp;
  const double dabp = (dezp * abp + aezp * bdp) + bezp * dap;
  const double permanent = (dlift.hi * abcp + clift.hi * dabp) + (blift.hi * cdap + alift.hi * bcdp);
  return DecidePair(det, permanent, 228 * kUnitSquared);
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_ADAPTIVE_H
