// The predicates' determinants for any number type, and the timed loop over
// a pool, shared by the file of our predicates and the file of CGAL's.
#ifndef QELEXP_BENCH_PREDICATEBENCHMARKSUPPORT_H
#define QELEXP_BENCH_PREDICATEBENCHMARKSUPPORT_H

#include "CaseOrder.h"
#include "PredicateInputs.h"

#include <QELExpPredicatePolynomials.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace QELExpBench {

/// A number of type T whose operators form their results at once (the
/// peers' expression templates would otherwise keep references to the
/// polynomial's temporaries).
template <class T>
struct Evaluated {
  T v;
};
/// A negated top level term, for the sum it goes into: a reference to the
/// term, a temporary that lives to the end of the polynomial's return
/// statement, so that no peer's type needs a unary minus and none is copied.
template <class T>
struct Negated {
  const Evaluated<T>& x;
};
template <class T>
Negated<T> operator-(const Evaluated<T>& x) {
  return {x};
}
template <class T>
Evaluated<T> operator+(const Evaluated<T>& x, const Evaluated<T>& y) {
  return {T(x.v + y.v)};
}
template <class T>
Evaluated<T> operator+(const Evaluated<T>& x, Negated<T> y) {
  return {T(x.v - y.x.v)};
}
template <class T>
Evaluated<T> operator-(const Evaluated<T>& x, const Evaluated<T>& y) {
  return {T(x.v - y.v)};
}
template <class T>
Evaluated<T> operator*(const Evaluated<T>& x, const Evaluated<T>& y) {
  return {T(x.v * y.v)};
}

/// The leaves in T: each difference of a coordinate and the reference
/// point's (every tree's differences are against one point), the reference
/// point converted by make once, as a caller writing the determinant would.
template <class T, class Make, std::size_t Dimension>
struct Converted : QELExpPredicates::Polynomials::Arithmetic {
  const Make& make;
  const double* reference;
  std::array<T, Dimension> referenceValues;
  Evaluated<T> operator()(const double& p, const double& q) const {
    return {T(make(p) - referenceValues[static_cast<std::size_t>(&q - reference)])};
  }
};

template <class T, std::size_t... I, class Make>
Converted<T, Make, sizeof...(I)> Against(const double* reference, const Make& make, std::index_sequence<I...>) {
  return {{}, make, reference, {{make(reference[I])...}}};
}

// One function per predicate, so that each is compiled as the caller's own
// determinant would be.
template <class T, class Make>
Evaluated<T> Orient2dDeterminant(const double* c, const Make& make) {
  auto n = Against<T>(c, make, std::make_index_sequence<2>());
  return QELExpPredicates::Polynomials::Orient2d(n, c, c + 2, c + 4);
}
template <class T, class Make>
Evaluated<T> Orient3dDeterminant(const double* c, const Make& make) {
  auto n = Against<T>(c + 9, make, std::make_index_sequence<3>());
  return QELExpPredicates::Polynomials::Orient3d(n, c, c + 3, c + 6, c + 9);
}
template <class T, class Make>
Evaluated<T> InCircleDeterminant(const double* c, const Make& make) {
  auto n = Against<T>(c + 6, make, std::make_index_sequence<2>());
  return QELExpPredicates::Polynomials::InCircle(n, c, c + 2, c + 4, c + 6);
}
template <class T, class Make>
Evaluated<T> InSphereDeterminant(const double* c, const Make& make) {
  auto n = Against<T>(c + 12, make, std::make_index_sequence<3>());
  return QELExpPredicates::Polynomials::InSphere(n, c, c + 3, c + 6, c + 9, c + 12);
}

/// The predicate's own determinant (QELExpPredicatePolynomials.h) with
/// every step done in T; its value is the result's v, read in place.
template <class T, class Make>
Evaluated<T> Determinant(Predicate p, const double* c, const Make& make) {
  switch (p) {
    case Predicate::kOrient2d: return Orient2dDeterminant<T>(c, make);
    case Predicate::kOrient3d: return Orient3dDeterminant<T>(c, make);
    case Predicate::kInCircle: return InCircleDeterminant<T>(c, make);
    case Predicate::kInSphere: return InSphereDeterminant<T>(c, make);
  }
  return {make(0.0)};
}

/// Checks every case's sign against the expected one (by default the exact
/// one) first, outside the timed region, then times calls on cases in
/// CaseOrder, or with `inOrder` one case after the other, as a caller that
/// walks its data would.
template <class F>
void RunOverPool(benchmark::State& state, const std::string& name, const Pool& pool, F f,
                 const std::vector<int>* expected = nullptr, bool inOrder = false) {
  const std::vector<int>& sign = expected != nullptr ? *expected : pool.sign;
  for (std::size_t i = 0; i < pool.count; ++i) {
    const int s = f(pool.Case(i));
    if (s != sign[i]) {
      std::fprintf(stderr, "%s: case %zu gives %d, expected sign %d\n", name.c_str(), i, s,
                   sign[i]);
      state.SkipWithError("wrong sign");
      return;
    }
  }
  if (inOrder) {
    std::size_t i = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(f(pool.Case(i)));
      if (++i == pool.count) i = 0;
    }
  } else {
    CaseOrder order(pool.count);
    for (auto _ : state) benchmark::DoNotOptimize(f(pool.Case(order.Next())));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace QELExpBench

#endif  // QELEXP_BENCH_PREDICATEBENCHMARKSUPPORT_H
