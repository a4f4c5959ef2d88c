// The adaptive stage of Adaptive.h and the exact-difference stage of
// Expansions.h with TwoProduct as one product and one fused multiply-add:
// fma(a, b, -fl(a b)) is the exact error of the product whenever that error is
// representable, which the stages' input ranges guarantee
// (ErrorFreeTransformations.h), so the derivations and the constants are the
// same as with Dekker's product. This file alone is compiled with fused
// multiply-adds enabled (and contraction still off); everything it
// instantiates depends on the product type below, whose name is local to it,
// and every other function it calls is always inlined, so no code of this
// build can stand in for the baseline one elsewhere. Whether the processor
// has fused multiply-adds is found out in a file built for the baseline
// (QELExpPredicates.cpp).
#include "AdaptiveFused.h"

#include "Adaptive.h"
#include "Expansions.h"
#include "Shapes.h"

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

template <class Shape>
int FusedAdaptive(const typename Shape::Arguments& p) {
  const int s = AdaptiveStage<Shape, FusedProducts>(p);
  return s == kExactDifferences ? ExactDifferenceStage<Shape, FusedProducts>(p, true) : s;
}

template <class Shape>
int FusedExactDifferences(const typename Shape::Arguments& p, bool known) {
  return ExactDifferenceStage<Shape, FusedProducts>(p, known);
}

template int FusedAdaptive<Orient2dShape>(const Orient2dShape::Arguments&);
template int FusedAdaptive<Orient3dShape>(const Orient3dShape::Arguments&);
template int FusedAdaptive<InCircleShape>(const InCircleShape::Arguments&);
template int FusedAdaptive<InSphereShape>(const InSphereShape::Arguments&);
template int FusedExactDifferences<Orient2dShape>(const Orient2dShape::Arguments&, bool);
template int FusedExactDifferences<Orient3dShape>(const Orient3dShape::Arguments&, bool);
template int FusedExactDifferences<InCircleShape>(const InCircleShape::Arguments&, bool);
template int FusedExactDifferences<InSphereShape>(const InSphereShape::Arguments&, bool);

}  // namespace QELExpPredicates::Detail
