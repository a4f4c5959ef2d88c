// The predicates on points of the plane: their filters and second stages for
// every mix of kinds, and their exact paths (ConstructedDispatch.h).
#include "ConstructedDispatch.h"

namespace QELExpPredicates::Detail::Constructed {

QELEXP_CONSTRUCTED_INSTANTIATE(Orient2dPredicate)
QELEXP_CONSTRUCTED_INSTANTIATE(InCirclePredicate)
QELEXP_CONSTRUCTED_INSTANTIATE(Dot2Predicate)
QELEXP_CONSTRUCTED_INSTANTIATE(CompareX2Predicate)
QELEXP_CONSTRUCTED_INSTANTIATE(CompareY2Predicate)

}  // namespace QELExpPredicates::Detail::Constructed
