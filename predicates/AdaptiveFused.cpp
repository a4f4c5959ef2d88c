// The adaptive stages of Adaptive.h with TwoProduct as one product and one
// fused multiply-add: fma(a, b, -fl(a b)) is the exact error of the product
// whenever that error is representable, which the stages' input ranges
// guarantee (ErrorFreeTransformations.h), so the derivation and the constants
// are the same as with Dekker's product. This file alone is compiled with
// fused multiply-adds enabled (and contraction still off); everything it
// instantiates depends on the product type below, whose name is local to it,
// and every other function it calls is always inlined, so no code of this
// build can stand in for the baseline one elsewhere. Whether the processor
// has fused multiply-adds is found out in a file built for the baseline
// (QELExpPredicates.cpp).
#include "AdaptiveFused.h"

#include "Adaptive.h"

#include <cmath>

namespace QELExpPredicates::Detail {
namespace {

struct FusedProducts {
  [[gnu::always_inline]] static Pair TwoProduct(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
  }
};

}  // namespace

int Orient2dAdaptiveFused(const double* a, const double* b, const double* c) {
  return Orient2dAdaptive<FusedProducts>(a, b, c);
}
int Orient3dAdaptiveFused(const double* a, const double* b, const double* c, const double* d) {
  return Orient3dAdaptive<FusedProducts>(a, b, c, d);
}
int InCircleAdaptiveFused(const double* a, const double* b, const double* c, const double* d) {
  return InCircleAdaptive<FusedProducts>(a, b, c, d);
}
int InSphereAdaptiveFused(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return InSphereAdaptive<FusedProducts>(a, b, c, d, e);
}

}  // namespace QELExpPredicates::Detail
