// The adaptive stage of the predicates: what runs when the double filter
// cannot decide. It evaluates the predicate's polynomial
// (QELExpPredicatePolynomials.h) from the differences of the coordinates and
// their rounding errors with the error-free transformations of
// ErrorFreeTransformations.h, carrying every intermediate value as a pair
// hi + lo of doubles, and returns its sign when a proven error bound
// certifies it; otherwise kUndecided. A bound cannot tell an exact zero from a
// tiny value: zeros come from the exact-difference stage (Expansions.h) or the
// exact path.
//
// Like every stage past the filter, it runs in the default floating-point
// environment only: the entry points switch any other one to round-to-nearest
// with subnormals kept before they get here (Environment.h).
//
// Error bound
// -----------
// Let u = 2^-53. Every coordinate difference is formed as TwoDiff(p, q) =
// (d, t): d = fl(p - q) and t = (p - q) - d exactly, |t| <= u |d|. The
// determinant E is the polynomial's fixed expression tree of +, - and x over
// these exact differences x = d + t. Every node v of the tree is evaluated as
// a pair (hi, lo) of doubles standing for the exact polynomial V of the node,
// and has a permanent P: the same tree evaluated on the |d|, every - made +.
// Node v satisfies I(a, b) when
//   |hi| <= P,   |lo| <= b u P,   |V - (hi + lo)| <= a u^2 P,
// each up to a factor of at most 1 + 2^-40. That factor collects the
// (1 + u) of each rounding and the (1 + b u) of |V| against P that the rules
// below treat to first order: each operation contributes less than
// (1 + u)^20, and the trees here have fewer than 200 operations (expanded
// without sharing; the types count them). Only the final constants need to
// absorb it.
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
// The types of the pairs apply these rules at compile time; the roots give
// orient2d I(15, 4), orient3d I(63, 8), incircle I(111, 11) and insphere
// I(227, 16) (checked where the stages are instantiated).
//
// Decision: with det = fl(hi + lo), Pc the permanent computed in doubles
// (with R roundings on any path, R counted by the types too, so
// Pc >= (1 - u)^R P) and B = fl(K u^2 Pc), K = a + 1: for P > 0, |det| >= B
// gives
//   |hi + lo| >= |det| / (1 + u) >= K (1 - u)^(R + 2) u^2 P > a (1 + 2^-40) u^2 P,
// which is at least |E - (hi + lo)| whenever (a + 1)(1 - u)^(R + 2) >
// a (1 + 2^-40), as it is for every tree here: E is non-zero and has the sign
// of det. Pc = 0 means every monomial has a zero factor, E = 0: then det = 0
// too, and the decision gives 0, which the stage takes for undecided.
//
// Where the model holds. A stage runs only when every coordinate is 0 or
// 2^l <= |c| <= 2^h, with, for the degree n, the monomial count N and the
// bound's constant K (below),
//   l = 52 - floor((915 + floor(log2 K)) / n),
//   h = floor((1022 - ceil(log2 N)) / n) - 1
// (orient2d [2^-407, 2^509], orient3d [2^-255, 2^338], incircle
// [2^-178, 2^253], insphere [2^-132, 2^202]): the widest range in which
// both conditions below hold.
// * Underflow. A coordinate of at least 2^l is a multiple of G = 2^(l - 52),
//   and so are its differences, their rounded values and their errors. Every
//   part of a node of degree k is then a multiple of G^k, and every product
//   in the stage (inside TwoProduct too) one of a multiple of G^j and one of
//   G^k with j + k <= n. By the lemma in ErrorFreeTransformations.h every
//   operation rounds as with unbounded exponents, where the transformations
//   are exact and each rounding costs a relative u, as soon as
//   G^n >= 2^-1074: the derivation above holds. The bound asks more: a
//   non-zero monomial is at least G^n, so Pc is 0 or at least
//   G^n (1 - u)^R, and B = fl(K u^2 Pc) rounds relatively (as the decision
//   needs) when K u^2 G^n (1 - u)^R >= 2^-1022. With t = floor(log2 K),
//   K (1 - u)^R >= 2^(t - 1), so n (l - 52) >= -1022 + 106 - t + 1 = -915 - t
//   suffices, and that is the l above (G^n >= 2^-1074 follows).
// * Overflow. Differences are at most 2^(h + 1), so a node of degree k and
//   its permanent stay below 2^(k (h + 1) + ceil(log2 N)) (1 + 2^-40): with
//   n (h + 1) + ceil(log2 N) <= 1022, the h above, every node, sum and
//   product is below 2^1023 and TwoSum's sums do not overflow; every factor
//   of a product has degree at most n - 1, so it is below
//   2^((n - 1)(h + 1) + ceil(log2 N)) <= 2^995, Split's limit (checked where
//   the range is formed). The expansions of the exact-difference stage
//   (Expansions.h) are bounded by the same permanents.
// Coordinates outside by their magnitude alone are brought inside by a copy
// scaled by a power of two (Scaling.h), where their exponents are close
// enough together; only the rest (coordinates far apart in magnitude,
// infinities, NaNs) go to the exact path.
#ifndef QELEXP_PREDICATES_ADAPTIVE_H
#define QELEXP_PREDICATES_ADAPTIVE_H

#include "ErrorFreeTransformations.h"
#include "Filters.h"

#include <QELExpPredicatePolynomials.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace QELExpPredicates::Detail {

/// The products of the stages on baseline x86-64: Dekker's, from splits.
struct DekkerProducts {
  [[gnu::always_inline]] static Pair TwoProduct(double a, double b) { return Detail::TwoProduct(a, b); }
};

constexpr double kUnitSquared = kEps * kEps;

// --- the pair arithmetic of the derivation above ------------------------------

/// A node of the stage: its pair, its computed permanent (|hi| itself for
/// leaves and products of such nodes, where fl(|x| |y|) = |fl(x y)| to
/// nearest, so not stored), and in its type the invariant I(A, B), the
/// roundings R of its permanent and the operations O of its tree expanded
/// without sharing.
template <class Products, int A, int B, int R, int O, bool kMagnitude>
struct Approximation {
  static constexpr int kA = A;
  static constexpr int kB = B;
  static constexpr int kRoundings = R;
  static constexpr int kOperations = O;
  double hi;
  double lo;
  double p;
  [[gnu::always_inline]] double Permanent() const { return kMagnitude ? std::fabs(hi) : p; }
};

template <class P, int A1, int B1, int R1, int O1, bool M1, int A2, int B2, int R2, int O2, bool M2>
[[gnu::always_inline]] inline auto operator*(const Approximation<P, A1, B1, R1, O1, M1>& x,
                                             const Approximation<P, A2, B2, R2, O2, M2>& y) {
  const Pair product = P::TwoProduct(x.hi, y.hi);
  constexpr bool kMagnitude = M1 && M2;
  return Approximation<P, A1 + A2 + B1 * B2 + 3 * (B1 + B2) + 1, B1 + B2 + 1, R1 + R2 + 1, O1 + O2 + 1, kMagnitude>{
      product.hi, product.lo + (x.hi * y.lo + x.lo * y.hi), kMagnitude ? 0.0 : x.Permanent() * y.Permanent()};
}

template <class P, int A1, int B1, int R1, int O1, bool M1, int A2, int B2, int R2, int O2, bool M2>
[[gnu::always_inline]] inline auto operator+(const Approximation<P, A1, B1, R1, O1, M1>& x,
                                             const Approximation<P, A2, B2, R2, O2, M2>& y) {
  const Pair s = TwoSum(x.hi, y.hi);
  return Approximation<P, std::max(A1 + 2 * B1 + 1, A2 + 2 * B2 + 1), std::max(B1, B2) + 1, std::max(R1, R2) + 1,
                       O1 + O2 + 1, false>{s.hi, s.lo + (x.lo + y.lo), x.Permanent() + y.Permanent()};
}

template <class P, int A1, int B1, int R1, int O1, bool M1, int A2, int B2, int R2, int O2, bool M2>
[[gnu::always_inline]] inline auto operator-(const Approximation<P, A1, B1, R1, O1, M1>& x,
                                             const Approximation<P, A2, B2, R2, O2, M2>& y) {
  const Pair s = TwoDiff(x.hi, y.hi);
  return Approximation<P, std::max(A1 + 2 * B1 + 1, A2 + 2 * B2 + 1), std::max(B1, B2) + 1, std::max(R1, R2) + 1,
                       O1 + O2 + 1, false>{s.hi, s.lo + (x.lo - y.lo), x.Permanent() + y.Permanent()};
}

template <class P, int A, int B, int R, int O, bool M>
[[gnu::always_inline]] inline Approximation<P, A, B, R, O, M> operator-(const Approximation<P, A, B, R, O, M>& x) {
  return {-x.hi, -x.lo, x.p};
}

/// The leaves: exact differences as TwoDiff pairs, the OR of whose errors'
/// bits tells whether every one was exact. A lift, a sum of squares, is its
/// own permanent: its hi is the rounded sum of the squares' rounded
/// magnitudes, exactly the permanent's evaluation.
template <class Products>
struct ApproximationLeaves : Polynomials::Arithmetic {
  std::uint64_t errors = 0;
  // The two top-level terms of a sum of two (orient2d's), kept for the
  // exact sign when every difference is exact.
  Pair first{}, second{};
  using Polynomials::Arithmetic::Sum;
  template <class X, class Y>
  [[gnu::always_inline]] auto Sum(const X& x, const Y& y) {
    first = {x.hi, x.lo};
    second = {y.hi, y.lo};
    return x + y;
  }
  [[gnu::always_inline]] Approximation<Products, 0, 1, 0, 0, true> operator()(const double& p, const double& q) {
    const Pair d = TwoDiff(p, q);
    errors |= BitsOf(d.lo);
    return {d.hi, d.lo, 0.0};
  }
  [[gnu::always_inline]] bool ExactDifferences() const { return (errors & kMagnitudeBits) == 0; }
  template <class... X>
  [[gnu::always_inline]] static auto Lift(const X&... x) {
    const auto lift = Polynomials::Arithmetic::Lift(x...);
    using L = decltype(lift);
    return Approximation<Products, L::kA, L::kB, L::kRoundings, L::kOperations, true>{lift.hi, lift.lo, 0.0};
  }
};

/// K of the bound K u^2 Pc, from the root's type.
template <class Root>
constexpr int AdaptiveBoundConstant() {
  return Root::kA + 1;
}

/// The stage's root for a shape (the products change no constant).
template <class Shape>
using AdaptiveRootOf = decltype(Shape::Polynomial(std::declval<ApproximationLeaves<DekkerProducts>&>(),
                                                  std::declval<typename Shape::Arguments>()));

/// The stage's input range, as exponents (l, h), from the degree, the
/// monomial count and the bound's constant of the shape's polynomial.
template <class Shape>
constexpr Window AdaptiveRange() {
  constexpr int n = RootOf<Shape>::kDegree, logN = CeilLog2(RootOf<Shape>::kMonomials);
  constexpr int t = FloorLog2(AdaptiveBoundConstant<AdaptiveRootOf<Shape>>());
  constexpr Window range = {52 - (915 + t) / n, (1022 - logN) / n - 1};
  static_assert(n * (range.low - 52) >= -915 - t && n * (range.high + 1) + logN <= 1022 &&
                    (n - 1) * (range.high + 1) + logN <= 995 && range.low >= -1022,
                "outside the derivation above");
  return range;
}

template <class Root>
constexpr bool AdaptiveBoundHolds() {
  return Root::kOperations < 200 && Root::kA < (1 << 30) &&
         (Root::kA + 1) * OneMinusToThe(kEps, Root::kRoundings + 2) > Root::kA * (1.0 + 0x1p-40);
}

// --- the stage -------------------------------------------------------------------

/// Every coordinate of the points zero or within [2^l, 2^h] of the shape's
/// adaptive range.
template <class Shape>
[[gnu::always_inline]] inline bool CoordinatesInRange(const typename Shape::Arguments& p) {
  constexpr Window kRange = AdaptiveRange<Shape>();
  constexpr double kLow = PowerOfTwo(kRange.low), kHigh = PowerOfTwo(kRange.high);
  double coordinates[Shape::kDimension * Shape::kPoints];
  for (std::size_t i = 0; i < Shape::kPoints; ++i) {
    for (std::size_t k = 0; k < Shape::kDimension; ++k) coordinates[i * Shape::kDimension + k] = p[i][k];
  }
  return LargestInRange(coordinates, kLow, kHigh) >= 0.0;
}

/// What the adaptive stage returns when it cannot decide but found every
/// difference exact: the exact-difference stage can then (Expansions.h).
constexpr int kExactDifferences = 4;

/// The exact sign of (a.hi + a.lo) + (b.hi + b.lo) for two non-overlapping
/// pairs: their sum as a four-term non-overlapping expansion (Shewchuk's
/// Two_Two_Sum, every step an error-free transformation), whose sign is that
/// of its most significant non-zero term.
[[gnu::always_inline]] inline int SignOfPairSum(const Pair& a, const Pair& b) {
  const Pair low = TwoSum(a.lo, b.lo);
  const Pair first = TwoSum(a.hi, low.hi);
  const Pair middle = TwoSum(first.lo, b.hi);
  const Pair top = TwoSum(first.hi, middle.hi);
  for (const double term : {top.hi, top.lo, middle.lo, low.lo}) {
    if (term != 0.0) return term > 0.0 ? 1 : -1;
  }
  return 0;
}

/// The adaptive stage of the shape's polynomial with the given products: the
/// sign, kExactDifferences or kUndecided.
template <class Shape, class Products>
[[gnu::always_inline]] inline int AdaptiveStage(const typename Shape::Arguments& p) {
  ApproximationLeaves<Products> leaves;
  using Root = decltype(Shape::Polynomial(leaves, p));
  static_assert(AdaptiveBoundHolds<Root>(), "outside the derivation above");
  if (!CoordinatesInRange<Shape>(p)) return kUndecided;
  const Root root = Shape::Polynomial(leaves, p);
  const double det = root.hi + root.lo;
  const int sign = SignReaching(det, AdaptiveBoundConstant<Root>() * kUnitSquared * root.Permanent());
  if (sign != 0) return sign;
  if (!leaves.ExactDifferences()) return kUndecided;
  if constexpr (RootOf<Shape>::kDegree == 2) {
    // A sum of two products of exact differences: each term is its
    // TwoProduct pair, nothing added to its low part, so the sum of the two
    // pairs is the exact value (Shewchuk's stage B).
    return SignOfPairSum(leaves.first, leaves.second);
  } else {
    return kExactDifferences;
  }
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_ADAPTIVE_H
