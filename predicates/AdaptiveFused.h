// The adaptive stages with fused multiply-adds for their exact products, and
// whether the processor has them.
#ifndef QELEXP_PREDICATES_ADAPTIVEFUSED_H
#define QELEXP_PREDICATES_ADAPTIVEFUSED_H

namespace QELExpPredicates::Detail {

/// True when the processor (and the system) support fused multiply-adds; read
/// once, when the library is loaded.
extern const bool kHasFusedMultiplyAdd;

// Only to be called when kHasFusedMultiplyAdd is true.
int Orient2dAdaptiveFused(const double* a, const double* b, const double* c);
int Orient3dAdaptiveFused(const double* a, const double* b, const double* c, const double* d);
int InCircleAdaptiveFused(const double* a, const double* b, const double* c, const double* d);
int InSphereAdaptiveFused(const double* a, const double* b, const double* c, const double* d, const double* e);

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_ADAPTIVEFUSED_H
