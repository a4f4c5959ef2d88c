// Exact geometric predicates on double coordinates: orient2d, orient3d,
// incircle and insphere, each the exact sign of its determinant.
//
// Each filtered predicate first evaluates its determinant in doubles with a
// proven error bound (Orient3d, InCircle and InSphere also take its sign,
// zero included, when the coordinates lie on a small grid, where no operation
// rounds); when that cannot decide the sign, an adaptive stage evaluates it again with
// error-free transformations of doubles and a much tighter bound, and when
// every coordinate difference is exact an exact evaluation in expansions of
// doubles decides it, zero included; only the rest goes to exact arithmetic
// on the library's numbers. The ...Exact variants always take the exact path.
// Both give the same answer for every finite input. The determinants are
// those of QELExpPredicatePolynomials.h.
//
// Contract for every double:
// - Finite coordinates: the exact sign, always, whatever the magnitudes
//   (subnormal to near DBL_MAX).
// - An infinity or a NaN among the coordinates: std::domain_error. There is no
//   meaningful sign to give. The filtered predicates pay for this test only
//   on inputs their filter cannot decide.
// - Out of memory in the exact path: the arena's std::bad_alloc propagates;
//   the calling thread's arena reference count is as it was before the call.
// - Any floating-point environment: the answer does not depend on the
//   caller's rounding mode (to nearest, upward, downward, toward zero), on
//   flush-to-zero or denormals-are-zero (x86 MXCSR, the FZ bits of AArch64's
//   FPCR), or on unmasked floating-point exceptions. The control bits and the
//   rounding mode are as the caller left them when a call returns.
//
// How the filtered single calls get there, and what that means for a caller
// who unmasks exceptions: their filter runs in the caller's environment
// without reading it. A test of the coordinates' bit patterns comes first,
// in integer arithmetic, and lets through only finite coordinates that are
// zero or between 2^-256 and 2^256 in magnitude (2^-128 and 2^128 for
// InCircle and InSphere), with which no rounding mode and no flush can change
// what the filter computes, and no operation of it meets an infinity, a NaN,
// a subnormal operand or result, an overflow or a division. Points the test
// turns away for their magnitude alone (far from 1, subnormal or near DBL_MAX,
// but with the exponents of their non-zero coordinates within 511 of one
// another, 255 for InCircle and InSphere) are scaled by a power of two into
// that range, exactly, in integer arithmetic, and go through the filter and
// every later stage as that copy: the same signs (a power of two changes no
// determinant's sign) at the cost of points near 1. So the filter raises no
// invalid, divide-by-zero, overflow, underflow or denormal-operand
// exception, whatever the coordinates (infinities and NaNs included: the test
// turns them away before any arithmetic on them). It may raise inexact: its
// products and sums round. Only a call the filter cannot decide, or whose
// coordinates the test turns away and no scaled copy takes in, reads the
// control register; it evaluates the rest in the default environment and
// restores the caller's environment, status flags included.
// - So a caller who unmasks inexact would have the filter trap: such a caller
//   uses the ...Quiet variants below, which read the environment before the
//   filter runs and switch any non-default one to the default for the call.
//   With inexact masked, the plain calls never trap; the only status flag
//   they may leave raised that the caller did not raise is inexact.
// - The ...Exact variants and the batches read the environment first too,
//   and give the caller's environment back exactly.
//
// Threads: a call uses only the calling thread's arena and no other state
// (the stage counts below are per thread too), so any number of threads may
// call the predicates at once without coordination.
//
// Arena: every exact evaluation gives back to the calling thread's arena
// every word it obtained before returning, also when it throws (a mark and a
// rewind, QELExpArenaScope), and never resets it: the caller's numbers are
// left alone, and a loop of calls runs in flat memory whether or not the
// caller holds a reference. An evaluation that began on an idle arena leaves
// it idle, unless the caller holds a reference: then its first block is kept
// for the next evaluation, which saves setting the arena up again.
//
// So holding a reference around the calls buys little, and nothing outside
// the exact path; hold one where numbers of your own must outlive calls that
// bracket themselves, not for the predicates. Measured on the benchmarks'
// pools (one core, medians, both in one run, bench/PredicatesBenchmark.cpp):
// an exact orient2d costs 45-63 ns with a reference held against 53-76 ns
// without, orient3d, incircle and insphere the same within 4 % either way
// (about 210, 235 and 700 ns); the filtered calls cost the same (2.6, 5.3,
// 4.5 and 9.8 ns on random points, 17, 31, 38 and 106 ns on near-degenerate
// ones, which the adaptive stage decides); CGAL's Delaunay triangulations
// and hull on QELExpCgalKernel.h take the same time (the 50^3 grid in 3D:
// see docs/BENCHMARKS.md); and a loop of calls runs in flat memory either
// way (10^7 exact in-circle tests: 2.29 s and a peak resident size of 6.3 MB
// for the whole process without a reference, 2.20 s and 6.2 MB with one).
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXPPREDICATES_H
#define QELEXP_PREDICATES_INCLUDE_QELEXPPREDICATES_H

// MSVC reports the standard in _MSVC_LANG; __cplusplus stays 199711L there
// unless /Zc:__cplusplus is given.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "QELExpPredicates.h needs C++20 or later (std::span): compile with -std=c++20; C code uses qelexp_predicates.h"
#endif

#include <cstdint>
#include <span>

// As QELEXP_API for the core library (QELExpSThreadAllocatorLifeCycle.h): the
// component's build defines QELEXP_PREDICATES_BUILDING_LIBRARY, a static build
// QELEXP_STATIC.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QELEXP_STATIC)
#define QELEXP_PREDICATES_CXX_API
#elif defined(QELEXP_PREDICATES_BUILDING_LIBRARY)
#define QELEXP_PREDICATES_CXX_API __declspec(dllexport)
#else
#define QELEXP_PREDICATES_CXX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define QELEXP_PREDICATES_CXX_API __attribute__((visibility("default")))
#else
#define QELEXP_PREDICATES_CXX_API
#endif

namespace QELExpPredicates {

// Points are arrays of 2 (orient2d, incircle) or 3 (orient3d, insphere)
// doubles. Results are -1, 0 or +1 with Shewchuk's conventions:
// - Orient2d > 0 when a, b, c are in counterclockwise order, < 0 when
//   clockwise, 0 when collinear: the sign of | ax ay 1 ; bx by 1 ; cx cy 1 |.
// - Orient3d > 0 when d lies below the plane through a, b, c, where a, b, c
//   appear counterclockwise seen from above the plane; 0 when coplanar: the
//   sign of | a-d ; b-d ; c-d |.
// - InCircle > 0 when d lies inside the circle through a, b, c, which must be
//   in counterclockwise order (the sign flips otherwise); 0 when cocircular.
// - InSphere > 0 when e lies inside the sphere through a, b, c, d, which must
//   be ordered so that Orient3d(a, b, c, d) > 0 (the sign flips otherwise);
//   0 when cospherical.
QELEXP_PREDICATES_CXX_API int Orient2d(const double* a, const double* b, const double* c);
QELEXP_PREDICATES_CXX_API int Orient3d(const double* a, const double* b, const double* c, const double* d);
QELEXP_PREDICATES_CXX_API int InCircle(const double* a, const double* b, const double* c, const double* d);
QELEXP_PREDICATES_CXX_API int InSphere(const double* a, const double* b, const double* c, const double* d,
                                       const double* e);

// The same for callers that unmask the inexact exception (see above): the
// floating-point environment is read before the filter runs, and any but the
// default one is switched to the default for the call and restored, status
// flags included. The same results; a few nanoseconds more a call.
QELEXP_PREDICATES_CXX_API int Orient2dQuiet(const double* a, const double* b, const double* c);
QELEXP_PREDICATES_CXX_API int Orient3dQuiet(const double* a, const double* b, const double* c, const double* d);
QELEXP_PREDICATES_CXX_API int InCircleQuiet(const double* a, const double* b, const double* c, const double* d);
QELEXP_PREDICATES_CXX_API int InSphereQuiet(const double* a, const double* b, const double* c, const double* d,
                                            const double* e);

// The exact path alone, without the filter: the same results.
QELEXP_PREDICATES_CXX_API int Orient2dExact(const double* a, const double* b, const double* c);
QELEXP_PREDICATES_CXX_API int Orient3dExact(const double* a, const double* b, const double* c, const double* d);
QELEXP_PREDICATES_CXX_API int InCircleExact(const double* a, const double* b, const double* c, const double* d);
QELEXP_PREDICATES_CXX_API int InSphereExact(const double* a, const double* b, const double* c, const double* d,
                                            const double* e);

// Batches: many queries of one kind over one array of points.
//
// `points` holds the coordinates point after point (x, y for the 2-D
// predicates, x, y, z for the 3-D ones); `queries` holds the point indices of
// each query in the argument order of the single call (3 for Orient2d, 4 for
// Orient3d and InCircle, 5 for InSphere); `signs` receives one sign per query,
// exactly the single call's result.
//
// A batch reads the floating-point environment once, before its first
// filter, so that nothing of it traps whatever the caller unmasked. Each of
// its exact evaluations gives back the words it obtained, so a batch of any
// length runs in flat memory whether or not the caller holds a reference,
// and leaves the caller's numbers alone.
//
// Throws std::invalid_argument when the sizes do not match (points not a
// multiple of the dimension, queries not a multiple of the indices per query,
// signs not one per query), std::out_of_range for an index past the last
// point, and std::domain_error for a query with a non-finite coordinate, each
// naming the query by its index ("QELExpPredicates: query 17 names a point
// past the last one"); the arena's std::bad_alloc passes through. When it throws, the signs of the
// queries before the offending one are set and the rest are unspecified.
QELEXP_PREDICATES_CXX_API void Orient2dBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                                             std::span<signed char> signs);
QELEXP_PREDICATES_CXX_API void Orient3dBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                                             std::span<signed char> signs);
QELEXP_PREDICATES_CXX_API void InCircleBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                                             std::span<signed char> signs);
QELEXP_PREDICATES_CXX_API void InSphereBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                                             std::span<signed char> signs);

// On x86-64 (Linux and other ELF systems) a batch filters 4 queries at once
// where the processor has AVX2, and the batches against one line or plane
// below 8 where it has AVX-512F, chosen once when the library is loaded;
// elsewhere one at a time. Each query the vector filter cannot decide goes
// on alone through the later stages, in order: the signs, the errors and the
// order in which they are found are those of the scalar batch. Where most
// queries are near-degenerate a batch notices it and goes on one query at a
// time for a while, so that such data costs what it did without vectors.

// Batches against one line or one plane: many points after one another
// (x, y or x, y, z each), each taken as the last argument of the single call
// with the line's or the plane's points as the first ones:
// signs[i] = Orient2d(a, b, point i) and Orient3d(a, b, c, point i). The
// line's differences, or the plane's normal, are formed once for the whole
// batch, so a query costs a third of a general one's arithmetic for Orient3d,
// and no index is read. Exact as the single calls are; the environment, the
// arena and the errors as for the batches above (std::invalid_argument when
// points is not a whole number of points or signs does not hold one sign per
// point; std::domain_error naming the first query with a non-finite
// coordinate, a's, b's or c's included).
QELEXP_PREDICATES_CXX_API void Orient2dLineBatch(const double* a, const double* b, std::span<const double> points,
                                                 std::span<signed char> signs);
QELEXP_PREDICATES_CXX_API void Orient3dPlaneBatch(const double* a, const double* b, const double* c,
                                                  std::span<const double> points, std::span<signed char> signs);

// How the filtered calls (single and batched) of the calling thread were
// decided since the thread started or since the last ResetStageCounts. A call
// the double filter cannot decide goes on to the adaptive stage, which
// evaluates the determinant with error-free transformations of doubles and
// decides it when a proven error bound certifies a non-zero sign, or, when
// every coordinate difference is exact, evaluates it exactly in expansions of
// doubles, zeros included; only the rest reach the exact path on the
// library's numbers. Calls the filter decides (Orient3d, InCircle and
// InSphere also their zeros on small grids) are not counted, and cost nothing
// for it.
struct StageCounts {
  /// Calls that reached the exact path.
  unsigned long long exact;
  /// Calls the filter could not decide and a stage before the exact path
  /// decided: the adaptive one, or the test that proves the filter's own
  /// determinant exact (a zero of a permanent or of points on a small grid).
  unsigned long long adaptive;
};
QELEXP_PREDICATES_CXX_API StageCounts GetStageCounts() noexcept;
QELEXP_PREDICATES_CXX_API void ResetStageCounts() noexcept;

}  // namespace QELExpPredicates

#endif  // QELEXP_PREDICATES_INCLUDE_QELEXPPREDICATES_H
