// The polynomials behind the predicates on constructed points, written once
// for the filter's numbers and for the exact path's (ConstructedFilters.h).
//
// Every point is taken in homogeneous coordinates (X, Y[, Z], W) relative to
// an origin o that is one of the input points: an explicit point e is
// (e - o, 1), a constructed point x is (W (x - o), W) with W its denominator,
// a polynomial in the inputs, and X, Y, Z polynomials too. The orientation of
// points is the sign of the determinant of their rows times the signs of their
// W; the constructions keep their inputs in the order that makes W > 0, so the
// determinant's sign is the answer. Choosing o among the inputs makes every
// leaf a difference of inputs, which keeps the filter's bound independent of
// where the configuration lies; choosing it as an explicit point of the query
// makes that point's row (0, 0[, 0], 1), and the compile-time Zero and One then
// drop the terms it cancels. When every point is constructed, o is the first
// input of the first one, whose own leaves to o vanish the same way.
//
// Degrees in the inputs (and k, the rounding count of the filter's bound, see
// ConstructedFilters.h), all checked by static_asserts in ConstructedPoints.cpp:
//   intersection of lines a b, c d:  W = (b - a) x (d - c)               2 (k 4)
//     N = (c - a) x (d - c), X = (a - o)x W + (b - a)x N, Y alike     3 (k 7)
//   line p q with plane r s t:  n = (s - r) x (t - r)
//     W = n . (q - p)                                                 3 (k 8)
//     N = n . (r - p), X = (p - o)x W + (q - p)x N, Y, Z alike        4 (k 11)
//   three planes ai bi ci:  ni = (bi - ai) x (ci - ai), di = ni . (ai - o)
//     W = n1 . (n2 x n3)                                              6 (k 17)
//     (X, Y, Z) = d1 (n2 x n3) + d2 (n3 x n1) + d3 (n1 x n2)          7 (k 21)
#ifndef QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H
#define QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H

#include "ConstructedFilters.h"

#include <utility>

namespace QELExpPredicates::Detail::Constructed {

// Kinds, as the public enumerations number them; a sort by kind, highest
// first, puts the constructed points before the explicit ones.
constexpr unsigned kExplicit = 0;
constexpr unsigned kIntersection = 1;
constexpr unsigned kLinePlane = 1;
constexpr unsigned kThreePlanes = 2;

/// Doubles a point of each kind stores.
constexpr int kIntersectionDoubles = 8;
constexpr int kLinePlaneDoubles = 15;
constexpr int kThreePlanesDoubles = 27;

template <class X, class Y, class W>
struct Row2 {
  X x;
  Y y;
  W w;
};
template <class X, class Y, class W>
Row2<X, Y, W> MakeRow(X x, Y y, W w) {
  return {std::move(x), std::move(y), std::move(w)};
}

template <class X, class Y, class Z, class W>
struct Row3 {
  X x;
  Y y;
  Z z;
  W w;
};
template <class X, class Y, class Z, class W>
Row3<X, Y, Z, W> MakeRow(X x, Y y, Z z, W w) {
  return {std::move(x), std::move(y), std::move(z), std::move(w)};
}

template <class T>
struct Vector3 {
  T x, y, z;
};
template <class T>
Vector3<T> MakeVector(T x, T y, T z) {
  return {std::move(x), std::move(y), std::move(z)};
}

template <class Leaves>
auto DifferenceVector(Leaves& leaf, const double* a, const double* b) {
  auto [x, y] = leaf.Plane(a, b);
  return MakeVector(std::move(x), std::move(y), leaf(a[2], b[2]));
}

template <class A, class B, class C, class D>
auto Cross(const A& ax, const B& ay, const C& bx, const D& by) {
  return ax * by - ay * bx;
}

template <class T, class U>
auto Cross(const Vector3<T>& u, const Vector3<U>& v) {
  return MakeVector(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

template <class T, class U>
auto Dot(const Vector3<T>& u, const Vector3<U>& v) {
  return u.x * v.x + u.y * v.y + u.z * v.z;
}

// --- rows of the plane ----------------------------------------------------------
// An intersection stores a, b, c, d at 0, 2, 4, 6.

inline Row2<Zero, Zero, One> OriginRow2() { return {}; }

template <class Leaves>
auto ExplicitRow2(Leaves& leaf, const double* p, const double* o) {
  auto [x, y] = leaf.Plane(p, o);
  return MakeRow(std::move(x), std::move(y), One{});
}

template <class Leaves>
auto IntersectionDenominator(Leaves& leaf, const double* c) {
  const auto [ux, uy] = leaf.Plane(c + 2, c);
  const auto [vx, vy] = leaf.Plane(c + 6, c + 4);
  return Cross(ux, uy, vx, vy);
}

/// With kOwnOrigin, o is a itself.
template <bool kOwnOrigin, class Leaves>
auto IntersectionRow2(Leaves& leaf, const double* c, const double* o) {
  const auto [ux, uy] = leaf.Plane(c + 2, c);      // b - a
  const auto [vx, vy] = leaf.Plane(c + 6, c + 4);  // d - c
  const auto [wx, wy] = leaf.Plane(c + 4, c);      // c - a
  auto w = Cross(ux, uy, vx, vy);
  const auto n = Cross(wx, wy, vx, vy);
  if constexpr (kOwnOrigin) {
    return MakeRow(ux * n, uy * n, std::move(w));
  } else {
    const auto [ex, ey] = leaf.Plane(c, o);  // a - o
    // Complete before w is moved: the order of arguments is unspecified.
    auto x = ex * w + ux * n, y = ey * w + uy * n;
    return MakeRow(std::move(x), std::move(y), std::move(w));
  }
}

/// | X1 Y1 W1 ; X2 Y2 W2 ; X3 Y3 W3 |, along the W column.
template <class R1, class R2, class R3>
auto Determinant(const R1& a, const R2& b, const R3& c) {
  return a.w * Cross(b.x, b.y, c.x, c.y) - b.w * Cross(a.x, a.y, c.x, c.y) + c.w * Cross(a.x, a.y, b.x, b.y);
}

/// Row i of the orientation of three points sorted by kind, the first
/// kConstructed of them intersections.
template <int I, int kConstructed, class Leaves>
auto OrientationRow2(Leaves& leaf, const double* const* c) {
  if constexpr (kConstructed == 3) {
    return IntersectionRow2<I == 0>(leaf, c[I], c[0]);
  } else if constexpr (I < kConstructed) {
    return IntersectionRow2<false>(leaf, c[I], c[2]);
  } else if constexpr (I == 2) {
    return OriginRow2();
  } else {
    return ExplicitRow2(leaf, c[I], c[2]);
  }
}

template <int kConstructed, class Leaves>
auto Orientation2(Leaves& leaf, const double* const* c) {
  return Determinant(OrientationRow2<0, kConstructed>(leaf, c), OrientationRow2<1, kConstructed>(leaf, c),
                     OrientationRow2<2, kConstructed>(leaf, c));
}

// --- rows of space ----------------------------------------------------------------
// A line-plane point stores p, q, r, s, t at 0, 3, 6, 9, 12; a three-plane
// point a1, b1, c1, a2, b2, c2, a3, b3, c3 at 0, 3, ..., 24.

inline Row3<Zero, Zero, Zero, One> OriginRow3() { return {}; }

template <class Leaves>
auto ExplicitRow3(Leaves& leaf, const double* p, const double* o) {
  return MakeRow(leaf(p[0], o[0]), leaf(p[1], o[1]), leaf(p[2], o[2]), One{});
}

template <class Leaves>
auto PlaneNormal(Leaves& leaf, const double* a) {
  return Cross(DifferenceVector(leaf, a + 3, a), DifferenceVector(leaf, a + 6, a));
}

template <class Leaves>
auto LinePlaneDenominator(Leaves& leaf, const double* c) {
  return Dot(PlaneNormal(leaf, c + 6), DifferenceVector(leaf, c + 3, c));
}

template <bool kOwnOrigin, class Leaves>
auto LinePlaneRow3(Leaves& leaf, const double* c, const double* o) {
  const auto u = DifferenceVector(leaf, c + 3, c);  // q - p
  const auto normal = PlaneNormal(leaf, c + 6);
  auto w = Dot(normal, u);
  const auto n = Dot(normal, DifferenceVector(leaf, c + 6, c));  // n . (r - p)
  if constexpr (kOwnOrigin) {
    return MakeRow(u.x * n, u.y * n, u.z * n, std::move(w));
  } else {
    const auto e = DifferenceVector(leaf, c, o);  // p - o
    auto x = e.x * w + u.x * n, y = e.y * w + u.y * n, z = e.z * w + u.z * n;
    return MakeRow(std::move(x), std::move(y), std::move(z), std::move(w));
  }
}

template <class Leaves>
auto ThreePlanesDenominator(Leaves& leaf, const double* c) {
  return Dot(PlaneNormal(leaf, c), Cross(PlaneNormal(leaf, c + 9), PlaneNormal(leaf, c + 18)));
}

template <bool kOwnOrigin, class Leaves>
auto ThreePlanesRow3(Leaves& leaf, const double* c, const double* o) {
  const auto n1 = PlaneNormal(leaf, c), n2 = PlaneNormal(leaf, c + 9), n3 = PlaneNormal(leaf, c + 18);
  // The columns of the adjugate of the matrix of normals: ni . cj = W when
  // i == j and 0 otherwise.
  const auto c1 = Cross(n2, n3), c2 = Cross(n3, n1), c3 = Cross(n1, n2);
  auto w = Dot(n1, c1);
  const auto d2 = Dot(n2, DifferenceVector(leaf, c + 9, o));
  const auto d3 = Dot(n3, DifferenceVector(leaf, c + 18, o));
  if constexpr (kOwnOrigin) {
    return MakeRow(d2 * c2.x + d3 * c3.x, d2 * c2.y + d3 * c3.y, d2 * c2.z + d3 * c3.z, std::move(w));
  } else {
    const auto d1 = Dot(n1, DifferenceVector(leaf, c, o));
    return MakeRow(d1 * c1.x + d2 * c2.x + d3 * c3.x, d1 * c1.y + d2 * c2.y + d3 * c3.y,
                   d1 * c1.z + d2 * c2.z + d3 * c3.z, std::move(w));
  }
}

/// | X1 Y1 Z1 W1 ; ... ; X4 Y4 Z4 W4 |, along the W column, from the six 2 x 2
/// minors of the X and Y columns.
template <class R1, class R2, class R3, class R4>
auto Determinant(const R1& a, const R2& b, const R3& c, const R4& d) {
  // One declaration each: with a row of zeros, the minors are of different types.
  const auto ab = Cross(a.x, a.y, b.x, b.y);
  const auto ac = Cross(a.x, a.y, c.x, c.y);
  const auto ad = Cross(a.x, a.y, d.x, d.y);
  const auto bc = Cross(b.x, b.y, c.x, c.y);
  const auto bd = Cross(b.x, b.y, d.x, d.y);
  const auto cd = Cross(c.x, c.y, d.x, d.y);
  const auto abc = a.z * bc - b.z * ac + c.z * ab;
  const auto abd = a.z * bd - b.z * ad + d.z * ab;
  const auto acd = a.z * cd - c.z * ad + d.z * ac;
  const auto bcd = b.z * cd - c.z * bd + d.z * bc;
  return (d.w * abc - c.w * abd) + (b.w * acd - a.w * bcd);
}

/// Row i of the orientation of four points sorted by kind: kThree three-plane
/// points, then kLine line-plane points, then explicit ones.
template <int I, int kThree, int kLine, class Leaves>
auto OrientationRow3(Leaves& leaf, const double* const* c) {
  constexpr bool kAllConstructed = kThree + kLine == 4;
  const double* o = kAllConstructed ? c[0] : c[3];
  if constexpr (I < kThree) {
    return ThreePlanesRow3<kAllConstructed && I == 0>(leaf, c[I], o);
  } else if constexpr (I < kThree + kLine) {
    return LinePlaneRow3<kAllConstructed && I == 0>(leaf, c[I], o);
  } else if constexpr (I == 3) {
    return OriginRow3();
  } else {
    return ExplicitRow3(leaf, c[I], o);
  }
}

template <int kThree, int kLine, class Leaves>
auto Orientation3(Leaves& leaf, const double* const* c) {
  return Determinant(OrientationRow3<0, kThree, kLine>(leaf, c), OrientationRow3<1, kThree, kLine>(leaf, c),
                     OrientationRow3<2, kThree, kLine>(leaf, c), OrientationRow3<3, kThree, kLine>(leaf, c));
}

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H
