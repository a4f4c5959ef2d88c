// The predicates on constructed points as both interfaces call them: on
// stored inputs, kept filter values and a kind, whatever type holds them.
// Every function here checks the floating-point environment itself (see
// Environment.h) and throws what QELExpConstructedPredicates.h documents; the
// C interface turns that into status values.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDSTAGES_H
#define QELEXP_PREDICATES_CONSTRUCTEDSTAGES_H

#include "ConstructedPolynomials.h"

#include <cstddef>
#include <cstdint>

namespace QELExpPredicates::Detail::Constructed {

/// Throws std::domain_error when one of the n doubles is not finite.
void CheckFinite(const double* p, int n);

/// Builds a point of the kind of the given dimension from its inputs, already
/// copied to `coordinates` in the order its kind stores them: reorders them
/// so that the denominator is positive and writes the kept filter values
/// (kKept2 or kKept3 doubles). Throws std::domain_error for a non-finite
/// input, std::invalid_argument when the denominator is zero, and the arena's
/// exceptions; both arrays are then unspecified.
void Construct(int dimension, unsigned kind, double* coordinates, double* kept);

/// The point's coordinates, each the double nearest to its exact value
/// (ties to even, infinities beyond the range), into out; and its exact
/// homogeneous coordinates relative to the origin 0, W > 0. Only the arena's
/// exceptions leave them; the second takes no reference of its own, and the
/// caller keeps one for as long as it keeps the numbers.
template <int kDimension>
void Rounded(const Stored<kDimension>& p, double* out);
template <int kDimension>
UniformRow<Ring, kDimension> ExactCoordinates(const Stored<kDimension>& p);

/// The points of one query of predicate P, one pointer an argument.
template <class P>
using Points = const Stored<P::kDimension>*;

/// The sign of predicate P on the points (P::kArity of them), filtered and
/// exact only; only the arena's exceptions leave them.
template <class P>
int Sign(const Points<P>* points);
template <class P>
int ExactOnlySign(const Points<P>* points);

/// A batch: queryCount queries of P::kArity point indices each into the
/// pointCount points, one sign each into signs. With `check`, every point a
/// query names is checked first (QELEXP_OK, or the status that keeps the
/// query from its sign): the C interface's points may be written by hand.
template <class P>
struct BatchArguments {
  Points<P> points;
  std::size_t pointCount;
  const std::uint32_t* queries;
  std::size_t queryCount;
  signed char* signs;
  int (*check)(Points<P>);
};

/// The C++ batch throws std::out_of_range for a query that names a point
/// past the last one (the signs before it set) and lets the arena's
/// exceptions through; the C one writes a status a query into statuses
/// (unless null) and returns the first that is not QELEXP_OK.
template <class P>
void CxxBatch(const BatchArguments<P>& batch);
template <class P>
int CBatch(const BatchArguments<P>& batch, unsigned char* statuses);

#define QELEXP_CONSTRUCTED_DECLARE(P)                          \
  extern template int Sign<P>(const Points<P>*);               \
  extern template int ExactOnlySign<P>(const Points<P>*);      \
  extern template void CxxBatch<P>(const BatchArguments<P>&);  \
  extern template int CBatch<P>(const BatchArguments<P>&, unsigned char*);

QELEXP_CONSTRUCTED_DECLARE(Orient2dPredicate)
QELEXP_CONSTRUCTED_DECLARE(InCirclePredicate)
QELEXP_CONSTRUCTED_DECLARE(Dot2Predicate)
QELEXP_CONSTRUCTED_DECLARE(CompareX2Predicate)
QELEXP_CONSTRUCTED_DECLARE(CompareY2Predicate)
QELEXP_CONSTRUCTED_DECLARE(Orient3dPredicate)
QELEXP_CONSTRUCTED_DECLARE(InSpherePredicate)
QELEXP_CONSTRUCTED_DECLARE(OrientXYPredicate)
QELEXP_CONSTRUCTED_DECLARE(OrientYZPredicate)
QELEXP_CONSTRUCTED_DECLARE(OrientZXPredicate)
QELEXP_CONSTRUCTED_DECLARE(Dot3Predicate)
QELEXP_CONSTRUCTED_DECLARE(CompareX3Predicate)
QELEXP_CONSTRUCTED_DECLARE(CompareY3Predicate)
QELEXP_CONSTRUCTED_DECLARE(CompareZ3Predicate)
#undef QELEXP_CONSTRUCTED_DECLARE

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDSTAGES_H
