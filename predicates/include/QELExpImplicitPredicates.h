// The predicates on constructed points under the name they first had: the
// same declarations, from QELExpConstructedPredicates.h. Kept so that code
// written against this name builds unchanged.
#ifndef QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H
#define QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "QELExpImplicitPredicates.h needs C++20 or later: compile with -std=c++20; C code uses qelexp_predicates.h"
#endif

#include "QELExpConstructedPredicates.h"

#endif  // QELEXP_PREDICATES_INCLUDE_QELEXPIMPLICITPREDICATES_H
