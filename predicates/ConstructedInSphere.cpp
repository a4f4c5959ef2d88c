// In-sphere on points of space, the largest of the predicates on constructed
// points (126 mixes of five kinds of five points), in a file of its own so
// that it compiles beside the others.
#include "ConstructedDispatch.h"

namespace QELExpPredicates::Detail::Constructed {

QELEXP_CONSTRUCTED_INSTANTIATE(InSpherePredicate)

}  // namespace QELExpPredicates::Detail::Constructed
