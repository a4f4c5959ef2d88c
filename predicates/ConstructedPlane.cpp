// The predicates on points of the plane: their filters and second stages for
// every mix of kinds, and their exact paths (ConstructedDispatch.h).
#include "ConstructedDispatch.h"

namespace QELExpPredicates::Detail::Constructed {

QELEXP_CONSTRUCTED_INSTANTIATE(Orient2dPredicate)

}  // namespace QELExpPredicates::Detail::Constructed
