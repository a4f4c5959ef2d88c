/* Exact geometric predicates on double coordinates, for C and for any
 * language that calls C. Valid C99 and C++.
 *
 * The functions are those of the C++ interface in QELExpPredicates.h, with
 * its sign conventions:
 * - qelexp_orient2d > 0 when pa, pb, pc are in counterclockwise order, < 0
 *   when clockwise, 0 when collinear;
 * - qelexp_orient3d > 0 when pd lies below the plane through pa, pb, pc,
 *   where pa, pb, pc appear counterclockwise seen from above the plane;
 * - qelexp_incircle > 0 when pd lies inside the circle through the
 *   counterclockwise pa, pb, pc;
 * - qelexp_insphere > 0 when pe lies inside the sphere through pa, pb, pc, pd,
 *   ordered so that qelexp_orient3d(pa, pb, pc, pd) > 0.
 * Points are arrays of 2 (orient2d, incircle) or 3 (orient3d, insphere)
 * doubles. Each function returns -1, 0 or +1, the sign of the exact
 * determinant, and nothing else: a test such as qelexp_orient2d(...) > 0
 * means what it says. Where there is no sign, the result is 0:
 * - for an infinity or a NaN among the coordinates, which a port from
 *   predicates.c reads as it read the NaN that predicates.c returned there
 *   (neither > 0 nor < 0);
 * and the call does not return at all:
 * - when the exact evaluation cannot obtain memory: it writes a message to
 *   standard error and aborts, as GMP does, rather than give a sign it does
 *   not have.
 * A caller that may pass non-finite coordinates, or must survive exhausted
 * memory, calls the ..._checked functions, which report both as a status
 * and the sign apart from it; the batches do the same for many queries.
 *
 * The ..._exact functions always take the exact path; the others first try a
 * floating-point filter with a proven error bound (exact on small grids for
 * orient3d, incircle and insphere, zeros included), then an adaptive stage of error-free transformations with a much
 * tighter one and, when every coordinate difference is exact, an exact
 * evaluation in expansions of doubles, and take the exact path only for what
 * none of those decides. Both give the same results.
 *
 * The answers do not depend on the caller's floating-point environment
 * (rounding mode, flush-to-zero, denormals-are-zero, unmasked exceptions), and
 * the control bits are as the caller left them on return. The filter of the
 * plain functions runs in the caller's environment without reading it, behind
 * an integer test of the coordinates' bits that lets only finite zero or
 * moderate coordinates through (2^-256 to 2^256 in magnitude, 2^-128 to 2^128
 * for incircle and insphere), or a copy of the points scaled by a power of
 * two into that range, made in integer arithmetic, when the coordinates lie
 * far from 1 but not far apart (their exponents within 511, for incircle and
 * insphere 255, of one another): it never raises invalid, divide-by-zero,
 * overflow, underflow or denormal-operand, for any input, infinities and NaNs
 * included, but it may raise inexact. A call it cannot decide reads the
 * environment and finishes in the default one, restoring the caller's, status
 * flags included. A caller who unmasks inexact uses the ..._quiet functions,
 * which read the environment before the filter and switch it for the call;
 * the ..._exact functions and the batches do so too. Each call uses only the
 * calling thread's arena; any number of threads may call at once. Every exact
 * evaluation gives back every word it obtained from the calling thread's
 * arena before it returns and never resets it (see QELExpPredicates.h).
 * Nothing is ever thrown across this interface.
 */
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXP_PREDICATES_H
#define QELEXP_PREDICATES_INCLUDE_QELEXP_PREDICATES_H

#include <stddef.h>
#include <stdint.h>

/* The component's build defines QELEXP_PREDICATES_BUILDING_LIBRARY, a static
   build QELEXP_STATIC: on Windows the DLL exports these functions and a
   program imports them. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(QELEXP_STATIC)
#define QELEXP_PREDICATES_C_API
#elif defined(QELEXP_PREDICATES_BUILDING_LIBRARY)
#define QELEXP_PREDICATES_C_API __declspec(dllexport)
#else
#define QELEXP_PREDICATES_C_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define QELEXP_PREDICATES_C_API __attribute__((visibility("default")))
#else
#define QELEXP_PREDICATES_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status values: never a sign, and never where a sign is written. */
/* The query has its sign. */
#define QELEXP_OK 0
/* A coordinate of the query is an infinity or a NaN: there is no sign. */
#define QELEXP_NONFINITE 2
/* The exact evaluation could not obtain memory; no sign was computed. */
#define QELEXP_NO_MEMORY 3
/* A point index past the last point, a null array with a non-zero count, or a
 * point struct whose kind no construction writes. */
#define QELEXP_INVALID_ARGUMENT 4

QELEXP_PREDICATES_C_API int qelexp_orient2d(const double* pa, const double* pb, const double* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d(const double* pa, const double* pb, const double* pc,
                                            const double* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle(const double* pa, const double* pb, const double* pc,
                                            const double* pd);
QELEXP_PREDICATES_C_API int qelexp_insphere(const double* pa, const double* pb, const double* pc,
                                            const double* pd, const double* pe);

/* The same for callers that unmask the inexact exception: the environment is
 * read first and any but the default one switched for the call (see above);
 * a few nanoseconds more a call. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_quiet(const double* pa, const double* pb, const double* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d_quiet(const double* pa, const double* pb, const double* pc,
                                                  const double* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle_quiet(const double* pa, const double* pb, const double* pc,
                                                  const double* pd);
QELEXP_PREDICATES_C_API int qelexp_insphere_quiet(const double* pa, const double* pb, const double* pc,
                                                  const double* pd, const double* pe);

QELEXP_PREDICATES_C_API int qelexp_orient2d_exact(const double* pa, const double* pb, const double* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d_exact(const double* pa, const double* pb, const double* pc,
                                                  const double* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle_exact(const double* pa, const double* pb, const double* pc,
                                                  const double* pd);
QELEXP_PREDICATES_C_API int qelexp_insphere_exact(const double* pa, const double* pb, const double* pc,
                                                  const double* pd, const double* pe);

/* The same predicates with a status: QELEXP_OK with the sign in *sign, or
 * QELEXP_NONFINITE or QELEXP_NO_MEMORY with 0 in *sign. sign may be null. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_checked(const double* pa, const double* pb, const double* pc, int* sign);
QELEXP_PREDICATES_C_API int qelexp_orient3d_checked(const double* pa, const double* pb, const double* pc,
                                                    const double* pd, int* sign);
QELEXP_PREDICATES_C_API int qelexp_incircle_checked(const double* pa, const double* pb, const double* pc,
                                                    const double* pd, int* sign);
QELEXP_PREDICATES_C_API int qelexp_insphere_checked(const double* pa, const double* pb, const double* pc,
                                                    const double* pd, const double* pe, int* sign);

/* Batches: query_count queries of one kind over point_count points.
 *
 * points holds point_count points, coordinates point after point (2 doubles
 * a point for orient2d and incircle, 3 for orient3d and insphere); queries
 * holds the point indices of each query in the argument order of the single
 * function (3 a query for orient2d, 4 for orient3d and incircle, 5 for
 * insphere); signs receives one sign per query, -1, 0 or +1, and 0 for a
 * query that has none; statuses, unless it is null, receives one status per
 * query: QELEXP_OK, or QELEXP_INVALID_ARGUMENT (an index past the last point)
 * or QELEXP_NONFINITE for that query alone. A query with a bad index or a
 * non-finite coordinate does not stop the batch.
 *
 * Returns QELEXP_OK when every query has its sign; otherwise the status of
 * the first query that has none. When memory runs out, that query and all
 * later ones get sign 0 and status QELEXP_NO_MEMORY, and the batch stops. A
 * null points, queries or signs array with a non-zero query_count returns
 * QELEXP_INVALID_ARGUMENT and writes nothing.
 *
 * A batch reads the floating-point environment once, and runs in flat memory
 * however long it is: each exact evaluation gives back what it used. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_batch(const double* points, size_t point_count, const uint32_t* queries,
                                                  size_t query_count, signed char* signs, unsigned char* statuses);
QELEXP_PREDICATES_C_API int qelexp_orient3d_batch(const double* points, size_t point_count, const uint32_t* queries,
                                                  size_t query_count, signed char* signs, unsigned char* statuses);
QELEXP_PREDICATES_C_API int qelexp_incircle_batch(const double* points, size_t point_count, const uint32_t* queries,
                                                  size_t query_count, signed char* signs, unsigned char* statuses);
QELEXP_PREDICATES_C_API int qelexp_insphere_batch(const double* points, size_t point_count, const uint32_t* queries,
                                                  size_t query_count, signed char* signs, unsigned char* statuses);

/* Batches against one line or one plane: point_count points after one
 * another (2 doubles a point for the line, 3 for the plane), each the last
 * argument of the single function with pa, pb (and pc) first: signs[i] is
 * qelexp_orient2d(pa, pb, point i) or qelexp_orient3d(pa, pb, pc, point i).
 * The line's differences or the plane's normal are formed once for the batch.
 * Statuses, the return value, memory and the environment as for the batches
 * above; a non-finite coordinate of pa, pb or pc gives every query
 * QELEXP_NONFINITE. A null pa, pb, pc, points or signs with a non-zero
 * point_count returns QELEXP_INVALID_ARGUMENT and writes nothing. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_line_batch(const double* pa, const double* pb, const double* points,
                                                       size_t point_count, signed char* signs,
                                                       unsigned char* statuses);
QELEXP_PREDICATES_C_API int qelexp_orient3d_plane_batch(const double* pa, const double* pb, const double* pc,
                                                        const double* points, size_t point_count,
                                                        signed char* signs, unsigned char* statuses);

/* Perturbed predicates: the sign above where the determinant is not zero;
 * otherwise the sign of a symbolic perturbation of the points, which depends
 * only on their coordinates (lexicographic ranks) and is never 0 for
 * pairwise distinct points. Exchanging two points flips the sign; two equal
 * points give 0; all answers of one dimension agree as a Delaunay algorithm
 * needs them. QELExpPerturbedPredicates.h states the scheme and its
 * guarantees. Results, the _quiet and _checked forms, batches and costs as
 * for the functions above (0 for a non-finite coordinate; the _checked forms
 * tell it from two equal points): a non-degenerate query costs what the
 * plain one does. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_perturbed(const double* pa, const double* pb, const double* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d_perturbed(const double* pa, const double* pb, const double* pc,
                                                      const double* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle_perturbed(const double* pa, const double* pb, const double* pc,
                                                      const double* pd);
QELEXP_PREDICATES_C_API int qelexp_insphere_perturbed(const double* pa, const double* pb, const double* pc,
                                                      const double* pd, const double* pe);
QELEXP_PREDICATES_C_API int qelexp_orient2d_perturbed_quiet(const double* pa, const double* pb,
                                                            const double* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d_perturbed_quiet(const double* pa, const double* pb,
                                                            const double* pc, const double* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle_perturbed_quiet(const double* pa, const double* pb,
                                                            const double* pc, const double* pd);
QELEXP_PREDICATES_C_API int qelexp_insphere_perturbed_quiet(const double* pa, const double* pb,
                                                            const double* pc, const double* pd,
                                                            const double* pe);
QELEXP_PREDICATES_C_API int qelexp_orient2d_perturbed_checked(const double* pa, const double* pb,
                                                              const double* pc, int* sign);
QELEXP_PREDICATES_C_API int qelexp_orient3d_perturbed_checked(const double* pa, const double* pb,
                                                              const double* pc, const double* pd, int* sign);
QELEXP_PREDICATES_C_API int qelexp_incircle_perturbed_checked(const double* pa, const double* pb,
                                                              const double* pc, const double* pd, int* sign);
QELEXP_PREDICATES_C_API int qelexp_insphere_perturbed_checked(const double* pa, const double* pb,
                                                              const double* pc, const double* pd,
                                                              const double* pe, int* sign);
QELEXP_PREDICATES_C_API int qelexp_orient2d_perturbed_batch(const double* points, size_t point_count,
                                                            const uint32_t* queries, size_t query_count,
                                                            signed char* signs, unsigned char* statuses);
QELEXP_PREDICATES_C_API int qelexp_orient3d_perturbed_batch(const double* points, size_t point_count,
                                                            const uint32_t* queries, size_t query_count,
                                                            signed char* signs, unsigned char* statuses);
QELEXP_PREDICATES_C_API int qelexp_incircle_perturbed_batch(const double* points, size_t point_count,
                                                            const uint32_t* queries, size_t query_count,
                                                            signed char* signs, unsigned char* statuses);
QELEXP_PREDICATES_C_API int qelexp_insphere_perturbed_batch(const double* points, size_t point_count,
                                                            const uint32_t* queries, size_t query_count,
                                                            signed char* signs, unsigned char* statuses);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------------------------
 * Predicates on constructed points
 *
 * The predicates of QELExpConstructedPredicates.h: points that are the
 * intersection of two lines, of a line and a plane, or of three planes, a
 * point of a line at a parameter, a point of a triangle's plane by its
 * barycentric weights, kept as the input doubles they come from, and
 * predicates on any mix of such points and explicit ones, decided exactly
 * without rounding the constructed points. Same sign conventions, environment,
 * thread and arena rules as the functions above.
 *
 * A point is a plain struct, made only by the qelexp_point..._ functions
 * below and then read by the predicates; its fields are public so that points
 * can live on the stack or in arrays, not to be written by hand. coordinates
 * holds copies of the inputs (never pointers to them), possibly with the two
 * points of one line or plane exchanged, or the weights negated, so that the
 * construction's denominator is positive (see QELExpConstructedPredicates.h
 * for the order and the denominators); kept holds what the construction's
 * filter computed, which the predicates read instead of computing it again.
 * A struct changed by hand may give any sign.
 * ------------------------------------------------------------------------ */

/* A construction that has no single point: parallel or coincident lines, a
 * line parallel to the plane or lying in it, three planes without a single
 * common point, a line or plane whose points do not define it (two equal
 * points, three collinear points), or barycentric weights that sum to zero.
 * Decided exactly. */
#define QELEXP_DEGENERATE 5

/* Values of the kind field. */
#define QELEXP_POINT_EXPLICIT 0
#define QELEXP_POINT_INTERSECTION 1 /* qelexp_point2 */
#define QELEXP_POINT_LINE_PLANE 1   /* qelexp_point3 */
#define QELEXP_POINT_THREE_PLANES 2 /* qelexp_point3 */
#define QELEXP_POINT_ON_LINE 3      /* both */
#define QELEXP_POINT_BARYCENTRIC 4  /* both */

typedef struct qelexp_point2 {
  int kind;
  double coordinates[9]; /* x, y; a, b, c, d; p, q, t; or a, b, c, wa, wb, wc */
  double kept[7];
} qelexp_point2;

typedef struct qelexp_point3 {
  int kind;
  double coordinates[27]; /* x, y, z; p, q, r, s, t; a1, b1, ..., c3; p, q, t; or a, b, c, wa, wb, wc */
  double kept[9];
} qelexp_point3;

#ifdef __cplusplus
extern "C" {
#endif

/* Each construction returns QELEXP_OK and writes *out (its kind, the inputs
 * the kind uses and the kept values; the rest of the arrays is left as it
 * was), or returns QELEXP_NONFINITE (an input is an infinity or a NaN),
 * QELEXP_DEGENERATE or QELEXP_NO_MEMORY and leaves *out as it was. Every point
 * is 2 (plane) or 3 (space) doubles. */
QELEXP_PREDICATES_C_API int qelexp_point2_explicit(qelexp_point2* out, const double* p);
/* The line through a and b with the line through c and d. */
QELEXP_PREDICATES_C_API int qelexp_point2_intersection(qelexp_point2* out, const double* a, const double* b,
                                                       const double* c, const double* d);
/* p + t (q - p), exactly. */
QELEXP_PREDICATES_C_API int qelexp_point2_on_line(qelexp_point2* out, const double* p, const double* q, double t);
/* (wa a + wb b + wc c) / (wa + wb + wc), exactly. */
QELEXP_PREDICATES_C_API int qelexp_point2_barycentric(qelexp_point2* out, const double* a, const double* b,
                                                      const double* c, double wa, double wb, double wc);
QELEXP_PREDICATES_C_API int qelexp_point3_explicit(qelexp_point3* out, const double* p);
/* The line through p and q with the plane through r, s and t. */
QELEXP_PREDICATES_C_API int qelexp_point3_line_plane(qelexp_point3* out, const double* p, const double* q,
                                                     const double* r, const double* s, const double* t);
/* The planes through a1, b1, c1, through a2, b2, c2 and through a3, b3, c3. */
QELEXP_PREDICATES_C_API int qelexp_point3_three_planes(qelexp_point3* out, const double* a1, const double* b1,
                                                       const double* c1, const double* a2, const double* b2,
                                                       const double* c2, const double* a3, const double* b3,
                                                       const double* c3);
QELEXP_PREDICATES_C_API int qelexp_point3_on_line(qelexp_point3* out, const double* p, const double* q, double t);
QELEXP_PREDICATES_C_API int qelexp_point3_barycentric(qelexp_point3* out, const double* a, const double* b,
                                                      const double* c, double wa, double wb, double wc);

/* The point's coordinates (2 or 3 doubles into out), each the double nearest
 * to its exact value, ties to even, +-infinity beyond the doubles' range:
 * QELEXP_OK, or QELEXP_INVALID_ARGUMENT or QELEXP_NONFINITE for a struct
 * changed by hand, or QELEXP_NO_MEMORY, and out is left as it was. */
QELEXP_PREDICATES_C_API int qelexp_point2_rounded(const qelexp_point2* p, double* out);
QELEXP_PREDICATES_C_API int qelexp_point3_rounded(const qelexp_point3* p, double* out);

/* The predicates of QELExpConstructedPredicates.h with its conventions: -1, 0
 * or +1, and nothing else: 0 for a struct changed by hand whose kind no
 * construction of the point's dimension writes or whose inputs hold an
 * infinity or a NaN; an abort when memory runs out, as above. The _exact
 * functions always take the exact path. qelexp_orient2d_xy_points and its
 * yz, zx siblings are the orientation of points of space projected on a
 * coordinate plane; qelexp_dot_product..._points is the sign of
 * (pa - pb) . (pc - pb); qelexp_compare_..._points the sign of pa's
 * coordinate minus pb's; qelexp_coincident..._points 1 when pa and pb are the
 * same point, 0 when not.
 *
 * Each has a _checked form with a status: QELEXP_OK with the answer in
 * *sign, or QELEXP_INVALID_ARGUMENT (a kind no construction writes),
 * QELEXP_NONFINITE (an input written by hand is an infinity or a NaN) or
 * QELEXP_NO_MEMORY, with 0 in *sign. sign may be null. */
#define QELEXP_POINTS_PREDICATE3(name, point)                                                                    \
  QELEXP_PREDICATES_C_API int qelexp_##name##_points(const point* pa, const point* pb, const point* pc);       \
  QELEXP_PREDICATES_C_API int qelexp_##name##_points_exact(const point* pa, const point* pb, const point* pc); \
  QELEXP_PREDICATES_C_API int qelexp_##name##_points_checked(const point* pa, const point* pb, const point* pc, \
                                                             int* sign);
#define QELEXP_POINTS_PREDICATE2(name, point)                                                    \
  QELEXP_PREDICATES_C_API int qelexp_##name##_points(const point* pa, const point* pb);       \
  QELEXP_PREDICATES_C_API int qelexp_##name##_points_exact(const point* pa, const point* pb); \
  QELEXP_PREDICATES_C_API int qelexp_##name##_points_checked(const point* pa, const point* pb, int* sign);

QELEXP_POINTS_PREDICATE3(orient2d, qelexp_point2)
QELEXP_POINTS_PREDICATE3(orient2d_xy, qelexp_point3)
QELEXP_POINTS_PREDICATE3(orient2d_yz, qelexp_point3)
QELEXP_POINTS_PREDICATE3(orient2d_zx, qelexp_point3)
QELEXP_POINTS_PREDICATE3(dot_product2, qelexp_point2)
QELEXP_POINTS_PREDICATE3(dot_product3, qelexp_point3)
QELEXP_POINTS_PREDICATE2(compare_x2, qelexp_point2)
QELEXP_POINTS_PREDICATE2(compare_y2, qelexp_point2)
QELEXP_POINTS_PREDICATE2(compare_x3, qelexp_point3)
QELEXP_POINTS_PREDICATE2(compare_y3, qelexp_point3)
QELEXP_POINTS_PREDICATE2(compare_z3, qelexp_point3)

#undef QELEXP_POINTS_PREDICATE3
#undef QELEXP_POINTS_PREDICATE2

/* Batches of these predicates, as the batches on doubles above: points holds
 * point_count points, queries the point indices of each query in the
 * argument order of the single function, signs one answer a query and
 * statuses (unless null) one status a query: QELEXP_OK, or
 * QELEXP_INVALID_ARGUMENT (an index past the last point, or a point whose
 * kind no construction writes) or QELEXP_NONFINITE (an input written by hand
 * is an infinity or a NaN) for that query alone, which does not stop the
 * batch. Returns QELEXP_OK when every query has its answer, otherwise the
 * status of the first that has none; when memory runs out, that query and all
 * later ones get 0 and QELEXP_NO_MEMORY and the batch stops. A null points,
 * queries or signs array with a non-zero query_count returns
 * QELEXP_INVALID_ARGUMENT and writes nothing. */
#define QELEXP_POINTS_BATCH(name, point)                                                                      \
  QELEXP_PREDICATES_C_API int qelexp_##name##_points_batch(const point* points, size_t point_count,          \
                                                           const uint32_t* queries, size_t query_count,      \
                                                           signed char* signs, unsigned char* statuses);
QELEXP_POINTS_BATCH(orient2d, qelexp_point2)
QELEXP_POINTS_BATCH(orient3d, qelexp_point3)
QELEXP_POINTS_BATCH(incircle, qelexp_point2)
QELEXP_POINTS_BATCH(insphere, qelexp_point3)
QELEXP_POINTS_BATCH(orient2d_xy, qelexp_point3)
QELEXP_POINTS_BATCH(orient2d_yz, qelexp_point3)
QELEXP_POINTS_BATCH(orient2d_zx, qelexp_point3)
QELEXP_POINTS_BATCH(dot_product2, qelexp_point2)
QELEXP_POINTS_BATCH(dot_product3, qelexp_point3)
QELEXP_POINTS_BATCH(compare_x2, qelexp_point2)
QELEXP_POINTS_BATCH(compare_y2, qelexp_point2)
QELEXP_POINTS_BATCH(compare_x3, qelexp_point3)
QELEXP_POINTS_BATCH(compare_y3, qelexp_point3)
QELEXP_POINTS_BATCH(compare_z3, qelexp_point3)
#undef QELEXP_POINTS_BATCH

QELEXP_PREDICATES_C_API int qelexp_orient3d_points(const qelexp_point3* pa, const qelexp_point3* pb,
                                                   const qelexp_point3* pc, const qelexp_point3* pd);
QELEXP_PREDICATES_C_API int qelexp_orient3d_points_exact(const qelexp_point3* pa, const qelexp_point3* pb,
                                                         const qelexp_point3* pc, const qelexp_point3* pd);
QELEXP_PREDICATES_C_API int qelexp_orient3d_points_checked(const qelexp_point3* pa, const qelexp_point3* pb,
                                                           const qelexp_point3* pc, const qelexp_point3* pd,
                                                           int* sign);
QELEXP_PREDICATES_C_API int qelexp_incircle_points(const qelexp_point2* pa, const qelexp_point2* pb,
                                                   const qelexp_point2* pc, const qelexp_point2* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle_points_exact(const qelexp_point2* pa, const qelexp_point2* pb,
                                                         const qelexp_point2* pc, const qelexp_point2* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle_points_checked(const qelexp_point2* pa, const qelexp_point2* pb,
                                                           const qelexp_point2* pc, const qelexp_point2* pd,
                                                           int* sign);
QELEXP_PREDICATES_C_API int qelexp_insphere_points(const qelexp_point3* pa, const qelexp_point3* pb,
                                                   const qelexp_point3* pc, const qelexp_point3* pd,
                                                   const qelexp_point3* pe);
QELEXP_PREDICATES_C_API int qelexp_insphere_points_exact(const qelexp_point3* pa, const qelexp_point3* pb,
                                                         const qelexp_point3* pc, const qelexp_point3* pd,
                                                         const qelexp_point3* pe);
QELEXP_PREDICATES_C_API int qelexp_insphere_points_checked(const qelexp_point3* pa, const qelexp_point3* pb,
                                                           const qelexp_point3* pc, const qelexp_point3* pd,
                                                           const qelexp_point3* pe, int* sign);
QELEXP_PREDICATES_C_API int qelexp_compare_lexicographic2_points(const qelexp_point2* pa, const qelexp_point2* pb);
QELEXP_PREDICATES_C_API int qelexp_compare_lexicographic2_points_checked(const qelexp_point2* pa,
                                                                         const qelexp_point2* pb, int* sign);
QELEXP_PREDICATES_C_API int qelexp_compare_lexicographic3_points(const qelexp_point3* pa, const qelexp_point3* pb);
QELEXP_PREDICATES_C_API int qelexp_compare_lexicographic3_points_checked(const qelexp_point3* pa,
                                                                         const qelexp_point3* pb, int* sign);
QELEXP_PREDICATES_C_API int qelexp_coincident2_points(const qelexp_point2* pa, const qelexp_point2* pb);
QELEXP_PREDICATES_C_API int qelexp_coincident2_points_checked(const qelexp_point2* pa, const qelexp_point2* pb,
                                                              int* sign);
QELEXP_PREDICATES_C_API int qelexp_coincident3_points(const qelexp_point3* pa, const qelexp_point3* pb);
QELEXP_PREDICATES_C_API int qelexp_coincident3_points_checked(const qelexp_point3* pa, const qelexp_point3* pb,
                                                              int* sign);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELEXP_PREDICATES_INCLUDE_QELEXP_PREDICATES_H */
