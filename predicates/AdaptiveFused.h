// The adaptive stage and the exact-difference stage with fused multiply-adds
// for their exact products, and whether the processor has them.
#ifndef QELEXP_PREDICATES_ADAPTIVEFUSED_H
#define QELEXP_PREDICATES_ADAPTIVEFUSED_H

namespace QELExpPredicates::Detail {

/// True when the processor (and the system) support fused multiply-adds; read
/// once, when the library is loaded.
extern const bool kHasFusedMultiplyAdd;

// Only to be called when kHasFusedMultiplyAdd is true; instantiated in
// AdaptiveFused.cpp for the four shapes. FusedAdaptive goes on to the
// exact-difference stage where the adaptive one finds every difference exact,
// and returns the sign or kUndecided.
template <class Shape>
int FusedAdaptive(const typename Shape::Arguments& p);
template <class Shape>
int FusedExactDifferences(const typename Shape::Arguments& p, bool known);

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_ADAPTIVEFUSED_H
