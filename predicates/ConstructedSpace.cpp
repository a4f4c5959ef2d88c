// The predicates on points of space: their filters and second stages for
// every mix of kinds, and their exact paths (ConstructedDispatch.h).
#include "ConstructedDispatch.h"

namespace QELExpPredicates::Detail::Constructed {

QELEXP_CONSTRUCTED_INSTANTIATE(Orient3dPredicate)

}  // namespace QELExpPredicates::Detail::Constructed
