// The naive double evaluations that qelexp compares with the exact signs: the
// predicates' own determinants (QELExpPredicatePolynomials.h), every
// difference, product and sum rounded on its own.
#ifndef QELEXP_EXAMPLES_QELEXP_NAIVE_H
#define QELEXP_EXAMPLES_QELEXP_NAIVE_H

#include <QELExpPredicatePolynomials.h>

namespace Qelexp {

inline int SignOf(double v) { return (v > 0) - (v < 0); }

inline double NaiveOrient2d(const double* a, const double* b, const double* c) {
  QELExpPredicates::Polynomials::Doubles doubles;
  return QELExpPredicates::Polynomials::Orient2d(doubles, a, b, c);
}

inline double NaiveOrient3d(const double* a, const double* b, const double* c, const double* d) {
  QELExpPredicates::Polynomials::Doubles doubles;
  return QELExpPredicates::Polynomials::Orient3d(doubles, a, b, c, d);
}

inline double NaiveInCircle(const double* a, const double* b, const double* c, const double* d) {
  QELExpPredicates::Polynomials::Doubles doubles;
  return QELExpPredicates::Polynomials::InCircle(doubles, a, b, c, d);
}

inline double NaiveInSphere(const double* a, const double* b, const double* c, const double* d, const double* e) {
  QELExpPredicates::Polynomials::Doubles doubles;
  return QELExpPredicates::Polynomials::InSphere(doubles, a, b, c, d, e);
}

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_NAIVE_H
