// Exact geometric predicates on double coordinates, built on the library's
// dyadic numbers. Each filtered predicate first evaluates its determinant in
// doubles with a proven error bound and falls back to exact arithmetic only
// when the bound cannot decide the sign; the *Exact variants always take the
// exact path.
//
// Points are arrays of 2 (orient2d, incircle) or 3 (orient3d, insphere)
// finite doubles. Results are -1, 0 or +1, the sign of the exact determinant.
//
// Memory: every exact evaluation takes a reference on the calling thread's
// arena and drops it before returning (QELExpSThreadAllocatorLifeCycle_AddRef /
// _Release). When that Release brings the count back to zero, the arena is
// reset. A caller that keeps its own numbers of the library alive across
// predicate calls must therefore hold a reference of its own for as long as
// those numbers live; otherwise the first exact evaluation frees their words.
#ifndef QELEXP_EXAMPLES_PREDICATES_QELEXPPREDICATES_H
#define QELEXP_EXAMPLES_PREDICATES_QELEXPPREDICATES_H

namespace QELExpPredicates {

// Signs with Shewchuk's conventions: orient2d > 0 when a, b, c are
// counterclockwise; orient3d > 0 when d lies below the plane of a, b, c (a, b,
// c counterclockwise seen from above); incircle > 0 when d lies inside the
// circle through counterclockwise a, b, c; insphere > 0 when e lies inside the
// sphere through a, b, c, d with orient3d(a, b, c, d) > 0.
int Orient2d(const double* a, const double* b, const double* c);
int Orient3d(const double* a, const double* b, const double* c, const double* d);
int InCircle(const double* a, const double* b, const double* c, const double* d);
int InSphere(const double* a, const double* b, const double* c, const double* d, const double* e);

// The exact path alone, without the filter.
int Orient2dExact(const double* a, const double* b, const double* c);
int Orient3dExact(const double* a, const double* b, const double* c, const double* d);
int InCircleExact(const double* a, const double* b, const double* c, const double* d);
int InSphereExact(const double* a, const double* b, const double* c, const double* d, const double* e);

// Statistics of the filtered calls on this thread (how many the filter
// decided), for the demo.
struct FilterStats {
  unsigned long long calls, decidedByFilter;
};
FilterStats GetFilterStats();
void ResetFilterStats();

}  // namespace QELExpPredicates

#endif  // QELEXP_EXAMPLES_PREDICATES_QELEXPPREDICATES_H
