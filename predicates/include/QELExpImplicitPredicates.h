// The predicates on constructed points under the name they first had: the
// same declarations, from QELExpConstructedPredicates.h. Kept so that code
// written against this name builds unchanged.
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H
#define QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H

#include "QELExpConstructedPredicates.h"

#endif  // QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H
