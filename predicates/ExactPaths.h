// The exact evaluations behind the predicates, on the library's dyadic
// numbers. Each holds one reference on the calling thread's arena while it
// computes (dropped also when an allocation throws) and expects finite
// coordinates in the default floating-point environment.
#ifndef QELEXP_PREDICATES_EXACTPATHS_H
#define QELEXP_PREDICATES_EXACTPATHS_H

namespace QELExpPredicates::Detail {

int ExactOrient2d(const double* a, const double* b, const double* c);
int ExactOrient3d(const double* a, const double* b, const double* c, const double* d);
int ExactInCircle(const double* a, const double* b, const double* c, const double* d);
int ExactInSphere(const double* a, const double* b, const double* c, const double* d, const double* e);

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_EXACTPATHS_H
