// The predicates on points of space but in-sphere (ConstructedInSphere.cpp):
// their filters and second stages for every mix of kinds, and their exact
// paths (ConstructedDispatch.h).
#include "ConstructedDispatch.h"

namespace QELExpPredicates::Detail::Constructed {

QELEXP_CONSTRUCTED_INSTANTIATE(Orient3dPredicate)
QELEXP_CONSTRUCTED_INSTANTIATE(OrientXYPredicate)
QELEXP_CONSTRUCTED_INSTANTIATE(OrientYZPredicate)
QELEXP_CONSTRUCTED_INSTANTIATE(OrientZXPredicate)
QELEXP_CONSTRUCTED_INSTANTIATE(Dot3Predicate)
QELEXP_CONSTRUCTED_INSTANTIATE(CompareX3Predicate)
QELEXP_CONSTRUCTED_INSTANTIATE(CompareY3Predicate)
QELEXP_CONSTRUCTED_INSTANTIATE(CompareZ3Predicate)

}  // namespace QELExpPredicates::Detail::Constructed
