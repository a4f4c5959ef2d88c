// Exact predicates on constructed points: the intersection of two lines in the
// plane, of a line and a plane in space, of three planes, a point of a line at
// a parameter, a point of a triangle's plane by its barycentric weights, and
// explicit points, in any mix, decided without ever rounding the constructed
// points to doubles.
//
// A constructed point is kept as the input doubles it comes from. A predicate
// on such points is the sign of a polynomial in those doubles (the points in
// homogeneous coordinates, the predicate's determinant or product of those),
// decided by a floating-point filter with a proven error bound, then by the
// same polynomial in double-double arithmetic with a bound some 10^14 times
// smaller, then (an orientation of points that lie on one line or plane by
// their constructions being zero without arithmetic) by the same polynomial
// on the library's dyadic numbers, exactly. Rounding the constructed point
// first and calling an ordinary predicate gets exactly the interesting cases
// wrong: a point that lies on a line, or within a few ulps of it.
//
// The predicates, on any mix of kinds:
//   plane  Orient2d, InCircle, DotProductSign, CompareX, CompareY,
//          CompareLexicographic, Coincident
//   space  Orient3d, InSphere, Orient2dXY / Orient2dYZ / Orient2dZX (the
//          orientation of the points projected on a coordinate plane),
//          DotProductSign, CompareX, CompareY, CompareZ,
//          CompareLexicographic, Coincident
// each but the last two with an ...Exact twin and a batch; in C
// qelexp_<name>_points with _checked forms, and but for the last two _exact
// and _batch ones (qelexp_predicates.h). Every predicate takes every kind in every argument.
// The degree of its polynomial in the input doubles, with the first point of
// the kind and the others explicit (each constructed point more adds its
// kind's share; the comparisons in turn have CompareX's):
//
//                  explicit  intersection  on-line  barycentric
//   Orient2d           2          4           3          3
//   InCircle           4          8           6          6
//   DotProductSign     2          4           3          3
//   CompareX, Y        1          3           2          2
//
//                  explicit  line-plane  three-planes  on-line  barycentric
//   Orient3d           3         6            9           4          4
//   InSphere           5        11           17           7          7
//   Orient2dXY, ...    2         5            8           3          3
//   DotProductSign     2         5            8           3          3
//   CompareX, Y, Z     1         4            7           2          2
// The conventions are those of QELExpPredicates.h: Orient2d(a, b, c) > 0 when
// a, b, c are in counterclockwise order; Orient3d(a, b, c, d) > 0 when d lies
// below the plane through a, b, c, where a, b, c appear counterclockwise seen
// from above; InCircle and InSphere > 0 inside; 0 when degenerate. So are its
// contracts for the floating-point environment (any rounding mode,
// flush-to-zero, denormals-are-zero, unmasked exceptions: the same answer,
// the caller's environment restored), for threads (only the calling thread's
// arena and stage counts are used) and for the arena (every exact evaluation
// gives back the words it obtained and never resets it; only ExactCoordinates
// leaves numbers in it, see there). The filtered calls that reach the exact
// path are counted in GetStageCounts, constructions and predicates alike.
//
// A point keeps, beside its inputs, what its construction's filter computed
// (its homogeneous coordinates with their error terms), so that a point built
// once and queried many times pays for that work once. A point is a plain
// value: copies are independent, and any number of threads may read one.
//
// Errors:
// - std::domain_error from the constructions when a coordinate, weight or
//   parameter is an infinity or a NaN. A point, once made, has only finite
//   inputs, so the predicates never throw it.
// - std::invalid_argument from the constructions when the construction has no
//   single point: parallel or coincident lines, a line parallel to the plane or
//   in it, three planes without a single common point, every construction
//   whose line or plane is not defined (two equal points on a line, three
//   collinear points on a plane), and barycentric weights that sum to zero.
//   The test is exact: a construction is refused exactly when its denominator
//   (below) is zero.
// - The arena's std::bad_alloc passes through constructions and predicates
//   (both may take the exact path); the calling thread's arena is then where
//   the call found it, and its reference count as it was.
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXPCONSTRUCTEDPREDICATES_H
#define QELEXP_PREDICATES_INCLUDE_QELEXPCONSTRUCTEDPREDICATES_H

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "QELExpConstructedPredicates.h needs C++20 or later: compile with -std=c++20; C code uses qelexp_predicates.h"
#endif

#include "QELExpFloatRingExtensionTS.h"
#include "QELExpPredicates.h"
#include "qelexp_predicates.h"

#include <array>
#include <cstdint>
#include <span>

namespace QELExpPredicates {

namespace Detail::Constructed {
struct PointAccess;
}  // namespace Detail::Constructed

/// A point exactly, in homogeneous coordinates: (x / w, y / w[, z / w]), w > 0,
/// each a dyadic number of the library. Its digits lie in the calling
/// thread's arena: hold a reference (QELExpArenaGuard) for as long as the
/// numbers live. Exact text of them comes from the text component
/// (QELExpToDecimalString of each part).
struct HomogeneousCoordinates2 {
  QELExpFloatRingExtensionTS x, y, w;
};
struct HomogeneousCoordinates3 {
  QELExpFloatRingExtensionTS x, y, z, w;
};

/// A point of the plane: two doubles; the intersection of the line through a
/// and b with the line through c and d; the point p + t (q - p) of the line
/// through p and q; or the point (wa a + wb b + wc c) / (wa + wb + wc).
///
/// A value type that holds copies of the input doubles, never pointers to
/// them. The inputs are those given, except that a construction may store
/// them changed in a way that keeps its point, so that its denominator is
/// positive: an intersection stores c and d exchanged when its denominator
/// (b - a) x (d - c) = (bx - ax)(dy - cy) - (by - ay)(dx - cx) is negative, a
/// barycentric point its three weights negated when their sum is negative. A
/// point of a line has the denominator 1.
class Point2 {
 public:
  enum class Kind : unsigned char { kExplicit = 0, kIntersection = 1, kOnLine = 3, kBarycentric = 4 };

  /// The explicit point (0, 0), so that arrays and vectors of points can be
  /// made before they are assigned.
  Point2() noexcept : data_{} {}
  /// p: 2 doubles. Throws std::domain_error for a non-finite coordinate.
  QELEXP_PREDICATES_CXX_API static Point2 Explicit(const double* p);
  /// a, b, c, d: 2 doubles each. Throws std::domain_error for a non-finite
  /// coordinate and std::invalid_argument when the lines are parallel,
  /// coincide, or a == b or c == d; may throw the arena's std::bad_alloc.
  QELEXP_PREDICATES_CXX_API static Point2 Intersection(const double* a, const double* b, const double* c,
                                                       const double* d);
  /// p + t (q - p), exactly: t = 0 is p, t = 1 is q, any finite t a point of
  /// the line (p itself when p == q). Throws std::domain_error for a
  /// non-finite input.
  QELEXP_PREDICATES_CXX_API static Point2 OnLine(const double* p, const double* q, double t);
  /// (wa a + wb b + wc c) / (wa + wb + wc), exactly, for any weights whose
  /// sum is not zero. Throws std::domain_error for a non-finite input and
  /// std::invalid_argument when the weights sum to zero; may throw the
  /// arena's std::bad_alloc.
  QELEXP_PREDICATES_CXX_API static Point2 Barycentric(const double* a, const double* b, const double* c, double wa,
                                                      double wb, double wc);

  Kind GetKind() const noexcept { return static_cast<Kind>(data_.kind); }
  /// x, y for an explicit point; ax, ay, bx, by, cx, cy, dx, dy for an
  /// intersection; px, py, qx, qy, t for a point of a line; ax, ay, bx, by,
  /// cx, cy, wa, wb, wc for a barycentric point. The doubles past those are
  /// unspecified.
  const double* Coordinates() const noexcept { return data_.coordinates; }

  /// x and y, each the double nearest to its exact value (ties to even),
  /// +-infinity where that lies beyond the doubles' range: what to output or
  /// draw. Decided in extended precision where its error bound settles the
  /// rounding, exactly otherwise; may throw the arena's std::bad_alloc.
  QELEXP_PREDICATES_CXX_API std::array<double, 2> Rounded() const;
  /// The exact point (see HomogeneousCoordinates2 for the arena); may throw
  /// std::bad_alloc.
  QELEXP_PREDICATES_CXX_API HomogeneousCoordinates2 ExactCoordinates() const;

 private:
  friend struct Detail::Constructed::PointAccess;
  // The constructions fill only what the kind uses, without clearing the rest.
  explicit Point2(Kind kind) noexcept;

  // The C interface's point: both interfaces read one layout. Beside the
  // inputs it keeps what the construction's filter computed, which the
  // predicates' filters read instead of computing it again.
  qelexp_point2 data_;
};

/// A point of space: three doubles; the intersection of the line through p
/// and q with the plane through r, s, t; the common point of three planes,
/// each given by three points; the point p + t (q - p) of the line through p
/// and q; or the point (wa a + wb b + wc c) / (wa + wb + wc) of the plane of
/// a, b, c.
///
/// Holds copies of the input doubles. So that its denominator is positive, a
/// line-plane point may store s and t exchanged, a three-plane point b1 and
/// c1, a barycentric point its weights negated; the denominators are
/// n . (q - p) with n = (s - r) x (t - r) for the first, det(n1, n2, n3) with
/// ni = (bi - ai) x (ci - ai) for the second, wa + wb + wc for the third.
class Point3 {
 public:
  enum class Kind : unsigned char {
    kExplicit = 0,
    kLinePlane = 1,
    kThreePlanes = 2,
    kOnLine = 3,
    kBarycentric = 4
  };

  /// The explicit point (0, 0, 0).
  Point3() noexcept : data_{} {}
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
  /// p + t (q - p), exactly. Throws std::domain_error for a non-finite input.
  QELEXP_PREDICATES_CXX_API static Point3 OnLine(const double* p, const double* q, double t);
  /// (wa a + wb b + wc c) / (wa + wb + wc), exactly: a point of the plane of
  /// a, b and c (when they span one). Throws std::domain_error for a
  /// non-finite input and std::invalid_argument when the weights sum to zero;
  /// may throw std::bad_alloc.
  QELEXP_PREDICATES_CXX_API static Point3 Barycentric(const double* a, const double* b, const double* c, double wa,
                                                      double wb, double wc);

  Kind GetKind() const noexcept { return static_cast<Kind>(data_.kind); }
  /// x, y, z for an explicit point; p, q, r, s, t (15 doubles) for a
  /// line-plane point; a1, b1, c1, a2, b2, c2, a3, b3, c3 (27 doubles) for a
  /// three-plane point; p, q, t (7) for a point of a line; a, b, c, wa, wb, wc
  /// (12) for a barycentric point. The doubles past those are unspecified.
  const double* Coordinates() const noexcept { return data_.coordinates; }

  /// x, y and z, each the double nearest to its exact value, as
  /// Point2::Rounded.
  QELEXP_PREDICATES_CXX_API std::array<double, 3> Rounded() const;
  /// The exact point; may throw std::bad_alloc.
  QELEXP_PREDICATES_CXX_API HomogeneousCoordinates3 ExactCoordinates() const;

 private:
  friend struct Detail::Constructed::PointAccess;
  explicit Point3(Kind kind) noexcept;

  qelexp_point3 data_;
};

// Every predicate below returns -1, 0 or +1 and throws only the arena's
// std::bad_alloc. Queries of explicit points only go to the predicates on
// doubles of QELExpPredicates.h where there is one.

/// The orientation of three points of the plane, with the conventions of
/// Orient2d on doubles.
QELEXP_PREDICATES_CXX_API int Orient2d(const Point2& a, const Point2& b, const Point2& c);
/// The orientation of four points of space, with the conventions of Orient3d
/// on doubles.
QELEXP_PREDICATES_CXX_API int Orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d);
/// > 0 when d lies inside the circle through a, b, c, which must be in
/// counterclockwise order (the sign flips otherwise); 0 when cocircular.
QELEXP_PREDICATES_CXX_API int InCircle(const Point2& a, const Point2& b, const Point2& c, const Point2& d);
/// > 0 when e lies inside the sphere through a, b, c, d, ordered so that
/// Orient3d(a, b, c, d) > 0 (the sign flips otherwise); 0 when cospherical.
QELEXP_PREDICATES_CXX_API int InSphere(const Point3& a, const Point3& b, const Point3& c, const Point3& d,
                                       const Point3& e);
/// Orient2d of the points projected on the xy, yz and zx planes: of (x, y),
/// (y, z) and (z, x) respectively.
QELEXP_PREDICATES_CXX_API int Orient2dXY(const Point3& a, const Point3& b, const Point3& c);
QELEXP_PREDICATES_CXX_API int Orient2dYZ(const Point3& a, const Point3& b, const Point3& c);
QELEXP_PREDICATES_CXX_API int Orient2dZX(const Point3& a, const Point3& b, const Point3& c);
/// The sign of (a - b) . (c - b): > 0 when the angle at b is acute, 0 when
/// it is right (or a or c is b), < 0 when obtuse.
QELEXP_PREDICATES_CXX_API int DotProductSign(const Point2& a, const Point2& b, const Point2& c);
QELEXP_PREDICATES_CXX_API int DotProductSign(const Point3& a, const Point3& b, const Point3& c);
/// The sign of a.x - b.x (a.y - b.y, a.z - b.z): -1 when a is less.
QELEXP_PREDICATES_CXX_API int CompareX(const Point2& a, const Point2& b);
QELEXP_PREDICATES_CXX_API int CompareY(const Point2& a, const Point2& b);
QELEXP_PREDICATES_CXX_API int CompareX(const Point3& a, const Point3& b);
QELEXP_PREDICATES_CXX_API int CompareY(const Point3& a, const Point3& b);
QELEXP_PREDICATES_CXX_API int CompareZ(const Point3& a, const Point3& b);
/// a against b in lexicographic order, x first: -1 when a comes first.
QELEXP_PREDICATES_CXX_API int CompareLexicographic(const Point2& a, const Point2& b);
QELEXP_PREDICATES_CXX_API int CompareLexicographic(const Point3& a, const Point3& b);
/// Whether a and b are the same point, however each was constructed.
QELEXP_PREDICATES_CXX_API bool Coincident(const Point2& a, const Point2& b);
QELEXP_PREDICATES_CXX_API bool Coincident(const Point3& a, const Point3& b);

/// Batches: many queries of one predicate over one array of points. queries
/// holds the point indices of each query in the argument order of the single
/// call; signs receives one sign per query, exactly the single call's
/// result. A batch reads the floating-point environment once; each of its
/// exact evaluations gives its words back, so a batch of any length runs in
/// the memory of one. Throws std::invalid_argument when the sizes do not match (queries
/// not a multiple of the indices per query, signs not one per query) and
/// std::out_of_range for an index past the last point, naming the query;
/// the arena's std::bad_alloc passes through. When it throws, the signs of
/// the queries before the offending one are set and the rest are
/// unspecified.
#define QELEXP_CONSTRUCTED_BATCH(Name, Point)                                                                   \
  QELEXP_PREDICATES_CXX_API void Name(std::span<const Point> points, std::span<const std::uint32_t> queries, \
                                      std::span<signed char> signs);
QELEXP_CONSTRUCTED_BATCH(Orient2dBatch, Point2)
QELEXP_CONSTRUCTED_BATCH(Orient3dBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(InCircleBatch, Point2)
QELEXP_CONSTRUCTED_BATCH(InSphereBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(Orient2dXYBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(Orient2dYZBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(Orient2dZXBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(DotProductSignBatch, Point2)
QELEXP_CONSTRUCTED_BATCH(DotProductSignBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(CompareXBatch, Point2)
QELEXP_CONSTRUCTED_BATCH(CompareYBatch, Point2)
QELEXP_CONSTRUCTED_BATCH(CompareXBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(CompareYBatch, Point3)
QELEXP_CONSTRUCTED_BATCH(CompareZBatch, Point3)
#undef QELEXP_CONSTRUCTED_BATCH

/// The exact path alone, without the filters: the same results.
QELEXP_PREDICATES_CXX_API int Orient2dExact(const Point2& a, const Point2& b, const Point2& c);
QELEXP_PREDICATES_CXX_API int Orient3dExact(const Point3& a, const Point3& b, const Point3& c, const Point3& d);
QELEXP_PREDICATES_CXX_API int InCircleExact(const Point2& a, const Point2& b, const Point2& c, const Point2& d);
QELEXP_PREDICATES_CXX_API int InSphereExact(const Point3& a, const Point3& b, const Point3& c, const Point3& d,
                                            const Point3& e);
QELEXP_PREDICATES_CXX_API int Orient2dXYExact(const Point3& a, const Point3& b, const Point3& c);
QELEXP_PREDICATES_CXX_API int Orient2dYZExact(const Point3& a, const Point3& b, const Point3& c);
QELEXP_PREDICATES_CXX_API int Orient2dZXExact(const Point3& a, const Point3& b, const Point3& c);
QELEXP_PREDICATES_CXX_API int DotProductSignExact(const Point2& a, const Point2& b, const Point2& c);
QELEXP_PREDICATES_CXX_API int DotProductSignExact(const Point3& a, const Point3& b, const Point3& c);
QELEXP_PREDICATES_CXX_API int CompareXExact(const Point2& a, const Point2& b);
QELEXP_PREDICATES_CXX_API int CompareYExact(const Point2& a, const Point2& b);
QELEXP_PREDICATES_CXX_API int CompareXExact(const Point3& a, const Point3& b);
QELEXP_PREDICATES_CXX_API int CompareYExact(const Point3& a, const Point3& b);
QELEXP_PREDICATES_CXX_API int CompareZExact(const Point3& a, const Point3& b);

}  // namespace QELExpPredicates

#endif  // QELEXP_PREDICATES_INCLUDE_QELEXPCONSTRUCTEDPREDICATES_H
