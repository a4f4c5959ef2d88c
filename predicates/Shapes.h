// The four predicates behind one shape: how many points of what dimension
// they take, and their polynomial (QELExpPredicatePolynomials.h) on the
// points as every stage passes them, so that each stage is written once for
// all four.
#ifndef QELEXP_PREDICATES_SHAPES_H
#define QELEXP_PREDICATES_SHAPES_H

#include <QELExpPredicatePolynomials.h>

#include <array>
#include <cstddef>

namespace QELExpPredicates::Detail {

template <std::size_t Dimension, std::size_t Points>
struct Shape {
  static constexpr std::size_t kDimension = Dimension;
  static constexpr std::size_t kPoints = Points;
  using Arguments = std::array<const double*, Points>;
};

struct Orient2dShape : Shape<2, 3> {
  using ShapeType = Orient2dShape;
  template <class Numbers>
  [[gnu::always_inline]] static auto Polynomial(Numbers& n, const Arguments& p) {
    return Polynomials::Orient2d(n, p[0], p[1], p[2]);
  }
};
struct Orient3dShape : Shape<3, 4> {
  using ShapeType = Orient3dShape;
  template <class Numbers>
  [[gnu::always_inline]] static auto Polynomial(Numbers& n, const Arguments& p) {
    return Polynomials::Orient3d(n, p[0], p[1], p[2], p[3]);
  }
};
struct InCircleShape : Shape<2, 4> {
  using ShapeType = InCircleShape;
  template <class Numbers>
  [[gnu::always_inline]] static auto Polynomial(Numbers& n, const Arguments& p) {
    return Polynomials::InCircle(n, p[0], p[1], p[2], p[3]);
  }
};
struct InSphereShape : Shape<3, 5> {
  using ShapeType = InSphereShape;
  template <class Numbers>
  [[gnu::always_inline]] static auto Polynomial(Numbers& n, const Arguments& p) {
    return Polynomials::InSphere(n, p[0], p[1], p[2], p[3], p[4]);
  }
};

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_SHAPES_H
