// The predicates on constructed points, each described once: how many points
// of which dimension it takes, which of them it may reorder, and its
// polynomial on the points' homogeneous rows (ConstructedKinds.h), written for
// every number type of ConstructedFilters.h. ConstructedDispatch.h turns a
// description into the filter, the second stage and the exact path over every
// mix of kinds.
//
// A predicate on points x_i = X_i / W_i is a polynomial in their affine
// coordinates; multiplied by a positive power of every W_i it becomes a
// polynomial in the rows with the same sign. The rows are relative to an
// origin o among the inputs, which the predicates here allow: each is
// invariant under translation.
//
// Adding a predicate: write its description below (kDimension, kArity, which
// arguments it may exchange and whether an exchange flips its sign, Evaluate
// on rows, and where one exists the predicate on doubles for all-explicit
// queries), instantiate it in one of the Constructed*.cpp files with
// QELEXP_CONSTRUCTED_INSTANTIATE, and declare its public and C functions.
// Degrees, rounding counts and bounds follow from the types.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H
#define QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H

#include "ConstructedFlats.h"
#include "ConstructedKinds.h"

#include <QELExpPredicates.h>

#include <array>
#include <tuple>

namespace QELExpPredicates::Detail::Constructed {

// --- determinants of rows of mixed types ------------------------------------------
//
// The determinant of N rows of N entries (std::tuples of entries of any
// number type or the constants), by Laplace expansion along the columns from
// the first: mIJK is the minor of rows I, J, K and the first three columns,
// expanded along its last column from the minors of two. Every minor is
// formed once, so the exact path repeats no work; the constants make a row
// (0, ..., 0, 1) cost nothing until the last column. Each sum is balanced,
// positive terms first, so that a sign costs one subtraction.

template <class R0, class R1>
auto Determinant(const R0& r0, const R1& r1) {
  using std::get;
  return get<0>(r0) * get<1>(r1) - get<1>(r0) * get<0>(r1);
}

template <class R0, class R1, class R2>
auto Determinant(const R0& r0, const R1& r1, const R2& r2) {
  using std::get;
  const auto m01 = get<0>(r0) * get<1>(r1) - get<1>(r0) * get<0>(r1);
  const auto m02 = get<0>(r0) * get<1>(r2) - get<1>(r0) * get<0>(r2);
  const auto m12 = get<0>(r1) * get<1>(r2) - get<1>(r1) * get<0>(r2);
  return (get<2>(r0) * m12 + get<2>(r2) * m01) - get<2>(r1) * m02;
}

template <class R0, class R1, class R2, class R3>
auto Determinant(const R0& r0, const R1& r1, const R2& r2, const R3& r3) {
  using std::get;
  const auto m01 = get<0>(r0) * get<1>(r1) - get<1>(r0) * get<0>(r1);
  const auto m02 = get<0>(r0) * get<1>(r2) - get<1>(r0) * get<0>(r2);
  const auto m03 = get<0>(r0) * get<1>(r3) - get<1>(r0) * get<0>(r3);
  const auto m12 = get<0>(r1) * get<1>(r2) - get<1>(r1) * get<0>(r2);
  const auto m13 = get<0>(r1) * get<1>(r3) - get<1>(r1) * get<0>(r3);
  const auto m23 = get<0>(r2) * get<1>(r3) - get<1>(r2) * get<0>(r3);
  const auto m012 = (get<2>(r0) * m12 + get<2>(r2) * m01) - get<2>(r1) * m02;
  const auto m013 = (get<2>(r0) * m13 + get<2>(r3) * m01) - get<2>(r1) * m03;
  const auto m023 = (get<2>(r0) * m23 + get<2>(r3) * m02) - get<2>(r2) * m03;
  const auto m123 = (get<2>(r1) * m23 + get<2>(r3) * m12) - get<2>(r2) * m13;
  return (get<3>(r1) * m023 + get<3>(r3) * m012) - (get<3>(r0) * m123 + get<3>(r2) * m013);
}

template <class R0, class R1, class R2, class R3, class R4>
auto Determinant(const R0& r0, const R1& r1, const R2& r2, const R3& r3, const R4& r4) {
  using std::get;
  const auto m01 = get<0>(r0) * get<1>(r1) - get<1>(r0) * get<0>(r1);
  const auto m02 = get<0>(r0) * get<1>(r2) - get<1>(r0) * get<0>(r2);
  const auto m03 = get<0>(r0) * get<1>(r3) - get<1>(r0) * get<0>(r3);
  const auto m04 = get<0>(r0) * get<1>(r4) - get<1>(r0) * get<0>(r4);
  const auto m12 = get<0>(r1) * get<1>(r2) - get<1>(r1) * get<0>(r2);
  const auto m13 = get<0>(r1) * get<1>(r3) - get<1>(r1) * get<0>(r3);
  const auto m14 = get<0>(r1) * get<1>(r4) - get<1>(r1) * get<0>(r4);
  const auto m23 = get<0>(r2) * get<1>(r3) - get<1>(r2) * get<0>(r3);
  const auto m24 = get<0>(r2) * get<1>(r4) - get<1>(r2) * get<0>(r4);
  const auto m34 = get<0>(r3) * get<1>(r4) - get<1>(r3) * get<0>(r4);
  const auto m012 = (get<2>(r0) * m12 + get<2>(r2) * m01) - get<2>(r1) * m02;
  const auto m013 = (get<2>(r0) * m13 + get<2>(r3) * m01) - get<2>(r1) * m03;
  const auto m014 = (get<2>(r0) * m14 + get<2>(r4) * m01) - get<2>(r1) * m04;
  const auto m023 = (get<2>(r0) * m23 + get<2>(r3) * m02) - get<2>(r2) * m03;
  const auto m024 = (get<2>(r0) * m24 + get<2>(r4) * m02) - get<2>(r2) * m04;
  const auto m034 = (get<2>(r0) * m34 + get<2>(r4) * m03) - get<2>(r3) * m04;
  const auto m123 = (get<2>(r1) * m23 + get<2>(r3) * m12) - get<2>(r2) * m13;
  const auto m124 = (get<2>(r1) * m24 + get<2>(r4) * m12) - get<2>(r2) * m14;
  const auto m134 = (get<2>(r1) * m34 + get<2>(r4) * m13) - get<2>(r3) * m14;
  const auto m234 = (get<2>(r2) * m34 + get<2>(r4) * m23) - get<2>(r3) * m24;
  const auto m0123 = (get<3>(r1) * m023 + get<3>(r3) * m012) - (get<3>(r0) * m123 + get<3>(r2) * m013);
  const auto m0124 = (get<3>(r1) * m024 + get<3>(r4) * m012) - (get<3>(r0) * m124 + get<3>(r2) * m014);
  const auto m0134 = (get<3>(r1) * m034 + get<3>(r4) * m013) - (get<3>(r0) * m134 + get<3>(r3) * m014);
  const auto m0234 = (get<3>(r2) * m034 + get<3>(r4) * m023) - (get<3>(r0) * m234 + get<3>(r3) * m024);
  const auto m1234 = (get<3>(r2) * m134 + get<3>(r4) * m123) - (get<3>(r1) * m234 + get<3>(r3) * m124);
  return (get<4>(r0) * m1234 + (get<4>(r2) * m0134 + get<4>(r4) * m0123)) - (get<4>(r1) * m0234 + get<4>(r3) * m0124);
}

// --- the rows the predicates use ----------------------------------------------------

template <class R>
auto Lifted2(const R& r) {
  return std::make_tuple(r.x * r.w, r.y * r.w, r.x * r.x + r.y * r.y, r.w * r.w);
}

template <class R>
auto Lifted3(const R& r) {
  return std::make_tuple(r.x * r.w, r.y * r.w, r.z * r.w, (r.x * r.x + r.y * r.y) + r.z * r.z, r.w * r.w);
}

enum class Axis { kX, kY, kZ };

template <Axis kAxis, class R>
const auto& Coordinate(const R& r) {
  if constexpr (kAxis == Axis::kX) {
    return r.x;
  } else if constexpr (kAxis == Axis::kY) {
    return r.y;
  } else {
    return r.z;
  }
}

// --- the predicates ------------------------------------------------------------------
//
// kPermutable names the arguments the dispatch may sort by kind, kAlternating
// whether exchanging two of them flips the sign (then a point given twice
// makes it zero), kZeros which other zeros follow from the construction of
// the points (ConstructedFlats.h). With kHasExplicit, a query of explicit
// points only goes to Explicit and ExplicitExact, the predicates on doubles.

/// Orient2d: the sign of | X Y W | over the three rows, Shewchuk's orient2d
/// for explicit points.
struct Orient2dPredicate {
  static constexpr int kDimension = 2;
  static constexpr int kArity = 3;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr Zeros kZeros = Zeros::kCollinear;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C>
  static auto Evaluate(const A& a, const B& b, const C& c) {
    return Determinant(std::tie(a.x, a.y, a.w), std::tie(b.x, b.y, b.w), std::tie(c.x, c.y, c.w));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::Orient2d(p[0], p[1], p[2]); }
  static int ExplicitExact(const double* const* p) { return QELExpPredicates::Orient2dExact(p[0], p[1], p[2]); }
};

/// Orient3d: | X Y Z W | over the four rows.
struct Orient3dPredicate {
  static constexpr int kDimension = 3;
  static constexpr int kArity = 4;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr Zeros kZeros = Zeros::kCoplanar;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C, class D>
  static auto Evaluate(const A& a, const B& b, const C& c, const D& d) {
    return Determinant(std::tie(a.x, a.y, a.z, a.w), std::tie(b.x, b.y, b.z, b.w), std::tie(c.x, c.y, c.z, c.w),
                       std::tie(d.x, d.y, d.z, d.w));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::Orient3d(p[0], p[1], p[2], p[3]); }
  static int ExplicitExact(const double* const* p) {
    return QELExpPredicates::Orient3dExact(p[0], p[1], p[2], p[3]);
  }
};

/// InCircle: | XW YW X^2+Y^2 W^2 |, each row the affine (x, y, x^2 + y^2, 1)
/// times W^2.
struct InCirclePredicate {
  static constexpr int kDimension = 2;
  static constexpr int kArity = 4;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr Zeros kZeros = Zeros::kNone;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C, class D>
  static auto Evaluate(const A& a, const B& b, const C& c, const D& d) {
    return Determinant(Lifted2(a), Lifted2(b), Lifted2(c), Lifted2(d));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::InCircle(p[0], p[1], p[2], p[3]); }
  static int ExplicitExact(const double* const* p) {
    return QELExpPredicates::InCircleExact(p[0], p[1], p[2], p[3]);
  }
};

/// InSphere: | XW YW ZW X^2+Y^2+Z^2 W^2 |.
struct InSpherePredicate {
  static constexpr int kDimension = 3;
  static constexpr int kArity = 5;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr Zeros kZeros = Zeros::kNone;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C, class D, class E>
  static auto Evaluate(const A& a, const B& b, const C& c, const D& d, const E& e) {
    return Determinant(Lifted3(a), Lifted3(b), Lifted3(c), Lifted3(d), Lifted3(e));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::InSphere(p[0], p[1], p[2], p[3], p[4]); }
  static int ExplicitExact(const double* const* p) {
    return QELExpPredicates::InSphereExact(p[0], p[1], p[2], p[3], p[4]);
  }
};

/// Orient2d of points of space projected on a coordinate plane: (x, y), (y,
/// z) or (z, x), in that order.
template <Axis kFirst, Axis kSecond>
struct ProjectedOrient2dPredicate {
  static constexpr int kDimension = 3;
  static constexpr int kArity = 3;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr Zeros kZeros = Zeros::kCollinear;
  static constexpr bool kHasExplicit = false;
  template <class A, class B, class C>
  static auto Evaluate(const A& a, const B& b, const C& c) {
    return Determinant(std::tie(Coordinate<kFirst>(a), Coordinate<kSecond>(a), a.w),
                       std::tie(Coordinate<kFirst>(b), Coordinate<kSecond>(b), b.w),
                       std::tie(Coordinate<kFirst>(c), Coordinate<kSecond>(c), c.w));
  }
};

using OrientXYPredicate = ProjectedOrient2dPredicate<Axis::kX, Axis::kY>;
using OrientYZPredicate = ProjectedOrient2dPredicate<Axis::kY, Axis::kZ>;
using OrientZXPredicate = ProjectedOrient2dPredicate<Axis::kZ, Axis::kX>;

/// The sign of (a - b) . (c - b): (A Wb - B Wa) . (C Wb - B Wc), which is the
/// affine dot product times Wa Wb^2 Wc. Symmetric in a and c.
template <int kDimensionOfPoints>
struct DotProductPredicate {
  static constexpr int kDimension = kDimensionOfPoints;
  static constexpr int kArity = 3;
  static constexpr std::array<bool, kArity> kPermutable = {true, false, true};
  static constexpr bool kAlternating = false;
  static constexpr Zeros kZeros = Zeros::kNone;
  static constexpr bool kHasExplicit = false;
  template <class A, class B, class C>
  static auto Evaluate(const A& a, const B& b, const C& c) {
    const auto ux = a.x * b.w - b.x * a.w;
    const auto vx = c.x * b.w - b.x * c.w;
    const auto uy = a.y * b.w - b.y * a.w;
    const auto vy = c.y * b.w - b.y * c.w;
    if constexpr (kDimension == 2) {
      return ux * vx + uy * vy;
    } else {
      const auto uz = a.z * b.w - b.z * a.w;
      const auto vz = c.z * b.w - b.z * c.w;
      return (ux * vx + uy * vy) + uz * vz;
    }
  }
};

/// The sign of a.x - b.x (or y, z): Xa Wb - Xb Wa.
template <int kDimensionOfPoints, Axis kAxis>
struct ComparePredicate {
  static constexpr int kDimension = kDimensionOfPoints;
  static constexpr int kArity = 2;
  static constexpr std::array<bool, kArity> kPermutable = {true, true};
  static constexpr bool kAlternating = true;
  static constexpr Zeros kZeros = Zeros::kNone;
  static constexpr bool kHasExplicit = true;
  template <class A, class B>
  static auto Evaluate(const A& a, const B& b) {
    return Coordinate<kAxis>(a) * b.w - Coordinate<kAxis>(b) * a.w;
  }
  static int Explicit(const double* const* p) {
    constexpr int i = static_cast<int>(kAxis);
    return (p[0][i] > p[1][i]) - (p[0][i] < p[1][i]);
  }
  static int ExplicitExact(const double* const* p) { return Explicit(p); }
};

using Dot2Predicate = DotProductPredicate<2>;
using Dot3Predicate = DotProductPredicate<3>;
using CompareX2Predicate = ComparePredicate<2, Axis::kX>;
using CompareY2Predicate = ComparePredicate<2, Axis::kY>;
using CompareX3Predicate = ComparePredicate<3, Axis::kX>;
using CompareY3Predicate = ComparePredicate<3, Axis::kY>;
using CompareZ3Predicate = ComparePredicate<3, Axis::kZ>;

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H
