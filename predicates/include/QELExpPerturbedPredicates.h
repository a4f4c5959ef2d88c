// Perturbed predicates: orient2d, orient3d, incircle and insphere that never
// answer 0 for pairwise distinct points, with answers consistent enough for a
// triangulation, hull or Delaunay algorithm to need no tie-breaking of its
// own.
//
// Each call first runs the plain predicate of QELExpPredicates.h (filter,
// adaptive stage, exact path) and returns its sign when that is not zero: a
// non-degenerate query costs what the plain one costs and gets the same exact
// answer. Only an exact zero goes on to the perturbation below.
//
// The scheme: Simulation of Simplicity (Edelsbrunner and Muecke, 1990) with
// the points ranked by their coordinates.
// - Every predicate is the sign of a determinant with one row per point:
//     Orient2d  | x y 1 |        InCircle  | x y l 1 |,    l = x^2 + y^2
//     Orient3d  | x y z 1 |      InSphere  | x y z l 1 |,  l = x^2 + y^2 + z^2
//   taken in the order of the arguments (the plain predicates have exactly
//   these signs).
// - Points are ranked by lexicographic order: by x, then y, then z (-0 and +0
//   are one value). The plane's predicates rank points of the plane, space's
//   predicates points of space.
// - Each entry of a row but the constant 1 is moved by an infinitesimal of its
//   own, a power of one eps > 0: every lift's weighs more than every
//   coordinate's, a point of lower rank more than one of higher rank, and
//   within a point x more than y more than z. Precisely, with the points
//   ranked 0, 1, ..., n - 1 in dimension d, the lift of rank i moves by
//   eps^(2^i) and coordinate j of rank i (x, y, z for j = 0, 1, 2) by
//   eps^(2^(n + d i + j)). Only the order of these exponents matters, so the
//   ranks of a query's own points are all a call needs.
// - The answer is the sign of the perturbed determinant for every small
//   enough eps. That is the sign of the first non-zero term of a fixed
//   sequence of minors of the unperturbed matrix, each with a fixed sign: the
//   determinant itself, then
//   - Orient2d: a difference of y, then of x, of the two points of higher
//     rank, which decide every tie of distinct points;
//   - Orient3d: the three projections of the three points of higher rank on
//     the coordinate planes, which decide every tie but those with three
//     collinear points, then smaller minors;
//   - InCircle and InSphere: the orientations of the points without the one of
//     rank 0, then without the one of rank 1, and so on, which decide every
//     tie of points not all on one line (plane); only four collinear points
//     (five coplanar ones) go on to minors that keep the lift column;
//   and the sequence ends with the constant 1.
// Every minor is evaluated exactly for all finite doubles, whatever their
// magnitudes.
//
// Guarantees:
// - Where the exact determinant is not zero, its sign: the plain predicate's
//   answer.
// - For pairwise distinct points, never 0.
// - Exchanging two arguments flips the sign (an odd permutation flips it, an
//   even one keeps it): the points' ranks, not the argument order or the
//   addresses, decide the perturbation.
// - Repeated points (two arguments equal in every coordinate): 0, the only
//   case of 0. Such a query has no meaningful orientation; a caller removes
//   duplicates first.
// - Consistency: the ranks are those of all points with double coordinates at
//   once, so every answer, of every predicate of one dimension, is the sign of
//   a determinant of one and the same configuration: the points moved by
//   their infinitesimals, and for the in-tests the lifts moved by theirs.
//   Orient and in-circle (in-sphere) tests share the moved coordinates, so
//   they meet as an incremental Delaunay algorithm needs them: no three
//   points on a line, no four on a plane, no four on a circle, no five on a
//   sphere, every lifted point a vertex of the lower hull. The triangulation
//   such an algorithm builds is the Delaunay triangulation of the moved
//   points, hence a Delaunay triangulation of the given ones (no point lies
//   strictly inside a triangle's circle or a tetrahedron's sphere). It may
//   hold elements of zero area or volume (three collinear points on the hull,
//   four coplanar points), which the perturbed orientation calls positive.
//
// Cost: when the determinant is zero, the plain predicate's exact path (which
// decides that zero) and then the sequence up to its first non-zero minor;
// most minors are orientations of fewer points, decided by their filter, or
// comparisons of coordinates.
//
// The contracts of QELExpPredicates.h hold unchanged: std::domain_error for a
// non-finite coordinate, the arena's std::bad_alloc passed through with the
// thread's reference count as it was, any floating-point environment (a
// filter that runs in the caller's and may raise inexact, the ...Quiet
// variants for a caller who unmasks it), any number of threads, every exact evaluation giving back its words. The
// batches take the same arrays, check them the same way and throw the same
// exceptions as the plain batches. Stage counts (GetStageCounts) count the
// perturbed calls as the plain ones, and also the orientations a tie runs.
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXPPERTURBEDPREDICATES_H
#define QELEXP_PREDICATES_INCLUDE_QELEXPPERTURBEDPREDICATES_H

#include "QELExpPredicates.h"

#include <cstdint>
#include <span>

namespace QELExpPredicates {

QELEXP_PREDICATES_CXX_API int Orient2dPerturbed(const double* a, const double* b, const double* c);
QELEXP_PREDICATES_CXX_API int Orient3dPerturbed(const double* a, const double* b, const double* c,
                                                const double* d);
QELEXP_PREDICATES_CXX_API int InCirclePerturbed(const double* a, const double* b, const double* c,
                                                const double* d);
QELEXP_PREDICATES_CXX_API int InSpherePerturbed(const double* a, const double* b, const double* c,
                                                const double* d, const double* e);

/// For callers that unmask the inexact exception, as the ...Quiet variants
/// of QELExpPredicates.h.
QELEXP_PREDICATES_CXX_API int Orient2dPerturbedQuiet(const double* a, const double* b, const double* c);
QELEXP_PREDICATES_CXX_API int Orient3dPerturbedQuiet(const double* a, const double* b, const double* c,
                                                     const double* d);
QELEXP_PREDICATES_CXX_API int InCirclePerturbedQuiet(const double* a, const double* b, const double* c,
                                                     const double* d);
QELEXP_PREDICATES_CXX_API int InSpherePerturbedQuiet(const double* a, const double* b, const double* c,
                                                     const double* d, const double* e);

QELEXP_PREDICATES_CXX_API void Orient2dPerturbedBatch(std::span<const double> points,
                                                      std::span<const std::uint32_t> queries,
                                                      std::span<signed char> signs);
QELEXP_PREDICATES_CXX_API void Orient3dPerturbedBatch(std::span<const double> points,
                                                      std::span<const std::uint32_t> queries,
                                                      std::span<signed char> signs);
QELEXP_PREDICATES_CXX_API void InCirclePerturbedBatch(std::span<const double> points,
                                                      std::span<const std::uint32_t> queries,
                                                      std::span<signed char> signs);
QELEXP_PREDICATES_CXX_API void InSpherePerturbedBatch(std::span<const double> points,
                                                      std::span<const std::uint32_t> queries,
                                                      std::span<signed char> signs);

}  // namespace QELExpPredicates

#endif  // QELEXP_PREDICATES_INCLUDE_QELEXPPERTURBEDPREDICATES_H
