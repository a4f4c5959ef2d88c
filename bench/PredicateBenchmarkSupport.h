// The predicates' determinants for any number type, and the timed loop over
// a pool, shared by the file of our predicates and the file of CGAL's.
#ifndef QELEXP_BENCH_PREDICATEBENCHMARKSUPPORT_H
#define QELEXP_BENCH_PREDICATEBENCHMARKSUPPORT_H

#include "CaseOrder.h"
#include "PredicateInputs.h"

#include <QELExpPredicatePolynomials.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace QELExpBench {

/// A number of type T whose operators form their results at once (the
/// peers' expression templates would otherwise keep references to the
/// polynomial's temporaries), and whose sign is a flag until a sum needs it,
/// since not every peer's type has a unary minus.
template <class T>
struct Evaluated {
  T v;
  bool negated = false;
};
template <class T>
Evaluated<T> operator+(const Evaluated<T>& x, const Evaluated<T>& y) {
  if (x.negated == y.negated) return {T(x.v + y.v), x.negated};
  return x.negated ? Evaluated<T>{T(y.v - x.v)} : Evaluated<T>{T(x.v - y.v)};
}
template <class T>
Evaluated<T> operator-(const Evaluated<T>& x) {
  return {x.v, !x.negated};
}
template <class T>
Evaluated<T> operator-(const Evaluated<T>& x, const Evaluated<T>& y) {
  return x + -y;
}
template <class T>
Evaluated<T> operator*(const Evaluated<T>& x, const Evaluated<T>& y) {
  return {T(x.v * y.v), x.negated != y.negated};
}

/// The leaves in T: every coordinate converted by make, the difference
/// formed in T.
template <class T, class Make>
struct Converted : QELExpPredicates::Polynomials::Arithmetic {
  const Make& make;
  Evaluated<T> operator()(const double& p, const double& q) const { return {T(make(p) - make(q))}; }
};

/// The predicate's own determinant (QELExpPredicatePolynomials.h) with
/// every step done in T.
template <class T, class Make>
T Determinant(Predicate p, const double* c, const Make& make) {
  namespace Polynomials = QELExpPredicates::Polynomials;
  Converted<T, Make> n{{}, make};
  // Every tree ends in a sum, so the result's sign is never left as a flag.
  switch (p) {
    case Predicate::kOrient2d: return Polynomials::Orient2d(n, c, c + 2, c + 4).v;
    case Predicate::kOrient3d: return Polynomials::Orient3d(n, c, c + 3, c + 6, c + 9).v;
    case Predicate::kInCircle: return Polynomials::InCircle(n, c, c + 2, c + 4, c + 6).v;
    case Predicate::kInSphere: return Polynomials::InSphere(n, c, c + 3, c + 6, c + 9, c + 12).v;
  }
  return make(0.0);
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
