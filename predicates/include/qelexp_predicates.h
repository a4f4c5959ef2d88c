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
 * floating-point filter with a proven error bound, then an adaptive stage of
 * error-free transformations with a much tighter one, and take the exact path
 * only for what neither decides (every exactly zero determinant among it).
 * Both give the same results.
 *
 * The answers do not depend on the caller's floating-point environment
 * (rounding mode, flush-to-zero, unmasked exceptions). Each call uses only the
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

/* Perturbed predicates: the sign above where the determinant is not zero;
 * otherwise the sign of a symbolic perturbation of the points, which depends
 * only on their coordinates (lexicographic ranks) and is never 0 for
 * pairwise distinct points. Exchanging two points flips the sign; two equal
 * points give 0; all answers of one dimension agree as a Delaunay algorithm
 * needs them. QELExpPerturbedPredicates.h states the scheme and its
 * guarantees. Results, the _checked forms, batches and costs as for the
 * functions above (0 for a non-finite coordinate; the _checked forms tell it
 * from two equal points): a non-degenerate query costs what the plain one
 * does. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_perturbed(const double* pa, const double* pb, const double* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d_perturbed(const double* pa, const double* pb, const double* pc,
                                                      const double* pd);
QELEXP_PREDICATES_C_API int qelexp_incircle_perturbed(const double* pa, const double* pb, const double* pc,
                                                      const double* pd);
QELEXP_PREDICATES_C_API int qelexp_insphere_perturbed(const double* pa, const double* pb, const double* pc,
                                                      const double* pd, const double* pe);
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
 * Orientations of constructed points
 *
 * The predicates of QELExpImplicitPredicates.h: points that are the
 * intersection of two lines, of a line and a plane, or of three planes, kept
 * as the input doubles they come from, and orientations of any mix of such
 * points and explicit ones, decided exactly without rounding the constructed
 * points. Same sign conventions, environment, thread and arena rules as the
 * functions above.
 *
 * A point is a plain struct, made only by the qelexp_point..._ functions
 * below and then read by the orientation functions; its fields are public so
 * that points can live on the stack or in arrays, not to be written by hand.
 * coordinates holds copies of the inputs (never pointers to them), possibly
 * with the two points of one line or plane exchanged so that the
 * construction's denominator is positive (see QELExpImplicitPredicates.h for
 * the order and the denominators). A struct changed by hand may give any sign.
 * ------------------------------------------------------------------------ */

/* A construction that has no single point: parallel or coincident lines, a
 * line parallel to the plane or lying in it, three planes without a single
 * common point, or a line or plane whose points do not define it (two equal
 * points, three collinear points). Decided exactly. */
#define QELEXP_DEGENERATE 5

/* Values of the kind field. */
#define QELEXP_POINT_EXPLICIT 0
#define QELEXP_POINT_INTERSECTION 1 /* qelexp_point2 */
#define QELEXP_POINT_LINE_PLANE 1   /* qelexp_point3 */
#define QELEXP_POINT_THREE_PLANES 2 /* qelexp_point3 */

typedef struct qelexp_point2 {
  int kind;
  double coordinates[8]; /* x, y, or ax, ay, bx, by, cx, cy, dx, dy */
} qelexp_point2;

typedef struct qelexp_point3 {
  int kind;
  double coordinates[27]; /* x, y, z; p, q, r, s, t; or a1, b1, c1, ..., c3 */
} qelexp_point3;

#ifdef __cplusplus
extern "C" {
#endif

/* Each construction returns 0 and writes *out (its kind and the coordinates
 * the kind uses; the rest of the array is left as it was), or returns
 * QELEXP_NONFINITE (a coordinate is an infinity or a NaN), QELEXP_DEGENERATE
 * or QELEXP_NO_MEMORY and leaves *out as it was. Every point is 2 (plane) or
 * 3 (space) doubles. */
QELEXP_PREDICATES_C_API int qelexp_point2_explicit(qelexp_point2* out, const double* p);
/* The line through a and b with the line through c and d. */
QELEXP_PREDICATES_C_API int qelexp_point2_intersection(qelexp_point2* out, const double* a, const double* b,
                                                       const double* c, const double* d);
QELEXP_PREDICATES_C_API int qelexp_point3_explicit(qelexp_point3* out, const double* p);
/* The line through p and q with the plane through r, s and t. */
QELEXP_PREDICATES_C_API int qelexp_point3_line_plane(qelexp_point3* out, const double* p, const double* q,
                                                     const double* r, const double* s, const double* t);
/* The planes through a1, b1, c1, through a2, b2, c2 and through a3, b3, c3. */
QELEXP_PREDICATES_C_API int qelexp_point3_three_planes(qelexp_point3* out, const double* a1, const double* b1,
                                                       const double* c1, const double* a2, const double* b2,
                                                       const double* c2, const double* a3, const double* b3,
                                                       const double* c3);

/* -1, 0 or +1 as qelexp_orient2d and qelexp_orient3d give for explicit
 * points, and nothing else: 0 for a struct changed by hand whose kind no
 * construction writes or whose coordinates hold an infinity or a NaN; an
 * abort when memory runs out, as above. The _exact functions always take the
 * exact path. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_points(const qelexp_point2* pa, const qelexp_point2* pb,
                                                   const qelexp_point2* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d_points(const qelexp_point3* pa, const qelexp_point3* pb,
                                                   const qelexp_point3* pc, const qelexp_point3* pd);
QELEXP_PREDICATES_C_API int qelexp_orient2d_points_exact(const qelexp_point2* pa, const qelexp_point2* pb,
                                                         const qelexp_point2* pc);
QELEXP_PREDICATES_C_API int qelexp_orient3d_points_exact(const qelexp_point3* pa, const qelexp_point3* pb,
                                                         const qelexp_point3* pc, const qelexp_point3* pd);
/* With a status: QELEXP_OK with the sign in *sign, or QELEXP_INVALID_ARGUMENT
 * (a kind no construction writes), QELEXP_NONFINITE (a coordinate written by
 * hand is an infinity or a NaN) or QELEXP_NO_MEMORY, with 0 in *sign. sign may
 * be null. */
QELEXP_PREDICATES_C_API int qelexp_orient2d_points_checked(const qelexp_point2* pa, const qelexp_point2* pb,
                                                           const qelexp_point2* pc, int* sign);
QELEXP_PREDICATES_C_API int qelexp_orient3d_points_checked(const qelexp_point3* pa, const qelexp_point3* pb,
                                                           const qelexp_point3* pc, const qelexp_point3* pd,
                                                           int* sign);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QELEXP_PREDICATES_INCLUDE_QELEXP_PREDICATES_H */
