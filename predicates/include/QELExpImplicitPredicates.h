// Exact orientation predicates on constructed points: the intersection of two
// lines in the plane, of a line and a plane in space, of three planes, decided
// without ever rounding the constructed point to doubles.
//
// A constructed point is kept as the input doubles it comes from. A predicate
// on such points is the sign of a polynomial in those doubles (the points in
// homogeneous coordinates, the orientation determinant of those), decided by a
// floating-point filter with a proven error bound, then (where long double is
// the x87 extended format) by the same filter in extended precision, and when
// neither can decide, by the same polynomial on the library's dyadic numbers,
// exactly. Rounding the constructed point first and calling an ordinary
// predicate gets exactly the interesting cases wrong: a point that lies on a
// line, or within a few ulps of it.
//
// The conventions are those of QELExpPredicates.h: Orient2d(a, b, c) > 0 when
// a, b, c are in counterclockwise order; Orient3d(a, b, c, d) > 0 when d lies
// below the plane through a, b, c, where a, b, c appear counterclockwise seen
// from above; 0 when collinear or coplanar. So are its contracts for the
// floating-point environment (any rounding mode, flush-to-zero,
// denormals-are-zero, unmasked exceptions: the same answer, the caller's
// environment restored), for threads (only the calling thread's arena and
// stage counts are used) and for the arena (every exact evaluation gives back
// the words it obtained and never resets it). The filtered calls that reach
// the exact path are counted in GetStageCounts, constructions and predicates
// alike.
//
// Errors:
// - std::domain_error from the constructions when a coordinate is an
//   infinity or a NaN. A point, once made, has only finite coordinates, so the
//   predicates never throw it.
// - std::invalid_argument from the constructions when the construction has no
//   single point: parallel or coincident lines, a line parallel to the plane or
//   in it, three planes without a single common point, and every construction
//   whose line or plane is not defined (two equal points on a line, three
//   collinear points on a plane). The test is exact: a construction is refused
//   exactly when its denominator (below) is zero.
// - The arena's std::bad_alloc passes through constructions and predicates
//   (both may take the exact path); the calling thread's arena is then where
//   the call found it, and its reference count as it was.
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H
#define QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "QELExpImplicitPredicates.h needs C++20 or later: compile with -std=c++20; C code uses qelexp_predicates.h"
#endif

#include "QELExpPredicates.h"

namespace QELExpPredicates {

/// A point of the plane: two doubles, or the intersection of the line through
/// a and b with the line through c and d.
///
/// A value type that holds copies of the input doubles, never pointers to
/// them. The coordinates are those given, except that an intersection may
/// store c and d exchanged: it keeps them in the order that makes its
/// denominator (b - a) x (d - c) = (bx - ax)(dy - cy) - (by - ay)(dx - cx)
/// positive, which is the same line and the same point.
class Point2 {
 public:
  enum class Kind : unsigned char { kExplicit = 0, kIntersection = 1 };

  /// The explicit point (0, 0), so that arrays and vectors of points can be
  /// made before they are assigned.
  Point2() noexcept : kind_(Kind::kExplicit), coordinates_{} {}
  /// p: 2 doubles. Throws std::domain_error for a non-finite coordinate.
  QELEXP_PREDICATES_CXX_API static Point2 Explicit(const double* p);
  /// a, b, c, d: 2 doubles each. Throws std::domain_error for a non-finite
  /// coordinate and std::invalid_argument when the lines are parallel,
  /// coincide, or a == b or c == d; may throw the arena's std::bad_alloc.
  QELEXP_PREDICATES_CXX_API static Point2 Intersection(const double* a, const double* b, const double* c,
                                                       const double* d);

  Kind GetKind() const noexcept { return kind_; }
  /// x, y for an explicit point; ax, ay, bx, by, cx, cy, dx, dy for an
  /// intersection. The doubles past those are unspecified.
  const double* Coordinates() const noexcept { return coordinates_; }

 private:
  // The constructions fill only what the kind uses.
  explicit Point2(Kind kind) noexcept : kind_(kind) {}

  Kind kind_;
  double coordinates_[8];
};

/// A point of space: three doubles, the intersection of the line through p and
/// q with the plane through r, s, t, or the common point of three planes, each
/// given by three points.
///
/// Holds copies of the input doubles. A line-plane point may store s and t
/// exchanged, a three-plane point b1 and c1, so that its denominator is
/// positive: n . (q - p) with n = (s - r) x (t - r) for the first,
/// det(n1, n2, n3) with ni = (bi - ai) x (ci - ai) for the second.
class Point3 {
 public:
  enum class Kind : unsigned char { kExplicit = 0, kLinePlane = 1, kThreePlanes = 2 };

  /// The explicit point (0, 0, 0).
  Point3() noexcept : kind_(Kind::kExplicit), coordinates_{} {}
  /// p: 3 doubles. Throws std::domain_error for a non-finite coordinate.
  QELEXP_PREDICATES_CXX_API static Point3 Explicit(const double* p);
  /// 3 doubles each. Throws std::domain_error for a non-finite coordinate and
  /// std::invalid_argument when the line is parallel to the plane or lies in
  /// it, or p == q, or r, s, t are collinear; may throw std::bad_alloc.
  QELEXP_PREDICATES_CXX_API static Point3 LinePlane(const double* p, const double* q, const double* r,
                                                    const double* s, const double* t);
  /// The planes through a1, b1, c1, through a2, b2, c2 and through a3, b3, c3;
  /// 3 doubles each. Throws std::domain_error for a non-finite coordinate and
  /// std::invalid_argument when the planes have no single common point (two
  /// of them parallel, or all three through one line) or one of them is not
  /// defined (collinear points); may throw std::bad_alloc.
  QELEXP_PREDICATES_CXX_API static Point3 ThreePlanes(const double* a1, const double* b1, const double* c1,
                                                      const double* a2, const double* b2, const double* c2,
                                                      const double* a3, const double* b3, const double* c3);

  Kind GetKind() const noexcept { return kind_; }
  /// x, y, z for an explicit point; p, q, r, s, t (15 doubles) for a
  /// line-plane point; a1, b1, c1, a2, b2, c2, a3, b3, c3 (27 doubles) for a
  /// three-plane point. The doubles past those are unspecified.
  const double* Coordinates() const noexcept { return coordinates_; }

 private:
  explicit Point3(Kind kind) noexcept : kind_(kind) {}

  Kind kind_;
  double coordinates_[27];
};

/// The orientation of any three points of the plane, explicit or constructed,
/// with the sign conventions of Orient2d on doubles: -1, 0 or +1. Points that
/// are all explicit go to that predicate. Throws only the arena's
/// std::bad_alloc.
QELEXP_PREDICATES_CXX_API int Orient2d(const Point2& a, const Point2& b, const Point2& c);
/// The orientation of any four points of space, with the conventions of
/// Orient3d on doubles. Throws only the arena's std::bad_alloc.
QELEXP_PREDICATES_CXX_API int Orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d);

/// The exact path alone, without the filter: the same results.
QELEXP_PREDICATES_CXX_API int Orient2dExact(const Point2& a, const Point2& b, const Point2& c);
QELEXP_PREDICATES_CXX_API int Orient3dExact(const Point3& a, const Point3& b, const Point3& c, const Point3& d);

}  // namespace QELExpPredicates

#endif  // QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H
