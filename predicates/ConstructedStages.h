// The predicates on constructed points as both interfaces call them: on
// stored coordinates and a kind, whatever type holds them. Every function here
// checks the floating-point environment itself (see Environment.h) and throws
// what QELExpConstructedPredicates.h documents; the C interface turns that into
// status values.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDSTAGES_H
#define QELEXP_PREDICATES_CONSTRUCTEDSTAGES_H

namespace QELExpPredicates::Detail::Constructed {

/// A point as the predicates read it: its kind (numbered as the public
/// enumerations) and its stored coordinates, finite and in the order that
/// makes a constructed point's denominator positive.
struct PointRef {
  unsigned kind;
  const double* coordinates;
};

/// Throws std::domain_error when one of the n doubles is not finite.
void CheckFinite(const double* p, int n);

/// Copies the inputs into `out` (8, 15 or 27 doubles), in the order that makes
/// the denominator positive. Throw std::domain_error for a non-finite input,
/// std::invalid_argument when the denominator is zero, and the arena's
/// exceptions; `out` is then unspecified.
void MakeIntersection(double* out, const double* a, const double* b, const double* c, const double* d);
void MakeLinePlane(double* out, const double* p, const double* q, const double* r, const double* s,
                   const double* t);
void MakeThreePlanes(double* out, const double* const (&points)[9]);

/// The orientations, filtered and exact only; only the arena's exceptions
/// leave them.
int Orient2d(const PointRef (&points)[3]);
int Orient3d(const PointRef (&points)[4]);
int Orient2dExact(const PointRef (&points)[3]);
int Orient3dExact(const PointRef (&points)[4]);

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDSTAGES_H
