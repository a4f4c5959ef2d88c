// The determinant written once for any number type, and the timed loop over a
// pool, shared by the file of our predicates and the file of CGAL's.
#ifndef QELEXP_BENCH_PREDICATEBENCHMARKSUPPORT_H
#define QELEXP_BENCH_PREDICATEBENCHMARKSUPPORT_H

#include "CaseOrder.h"
#include "PredicateInputs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace QELExpBench {

/// The determinant in Shewchuk's form, every operand converted from double by
/// make and every step done in T.
template <class T, class Make>
T Determinant(Predicate p, const double* c, const Make& make) {
  switch (p) {
    case Predicate::kOrient2d: {
      const T acx = make(c[0]) - make(c[4]), bcy = make(c[3]) - make(c[5]);
      const T acy = make(c[1]) - make(c[5]), bcx = make(c[2]) - make(c[4]);
      return T(acx * bcy - acy * bcx);
    }
    case Predicate::kOrient3d: {
      const T dx = make(c[9]), dy = make(c[10]), dz = make(c[11]);
      const T adx = make(c[0]) - dx, ady = make(c[1]) - dy, adz = make(c[2]) - dz;
      const T bdx = make(c[3]) - dx, bdy = make(c[4]) - dy, bdz = make(c[5]) - dz;
      const T cdx = make(c[6]) - dx, cdy = make(c[7]) - dy, cdz = make(c[8]) - dz;
      return T(adz * (bdx * cdy - cdx * bdy) + bdz * (cdx * ady - adx * cdy) +
               cdz * (adx * bdy - bdx * ady));
    }
    case Predicate::kInCircle: {
      const T dx = make(c[6]), dy = make(c[7]);
      const T adx = make(c[0]) - dx, ady = make(c[1]) - dy;
      const T bdx = make(c[2]) - dx, bdy = make(c[3]) - dy;
      const T cdx = make(c[4]) - dx, cdy = make(c[5]) - dy;
      const T alift = adx * adx + ady * ady;
      const T blift = bdx * bdx + bdy * bdy;
      const T clift = cdx * cdx + cdy * cdy;
      return T(alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) +
               clift * (adx * bdy - bdx * ady));
    }
    case Predicate::kInSphere: {
      const T ex = make(c[12]), ey = make(c[13]), ez = make(c[14]);
      const T aex = make(c[0]) - ex, aey = make(c[1]) - ey, aez = make(c[2]) - ez;
      const T bex = make(c[3]) - ex, bey = make(c[4]) - ey, bez = make(c[5]) - ez;
      const T cex = make(c[6]) - ex, cey = make(c[7]) - ey, cez = make(c[8]) - ez;
      const T dex = make(c[9]) - ex, dey = make(c[10]) - ey, dez = make(c[11]) - ez;
      const T ab = aex * bey - bex * aey, bc = bex * cey - cex * bey, cd = cex * dey - dex * cey;
      const T da = dex * aey - aex * dey, ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
      const T abc = aez * bc - bez * ac + cez * ab, bcd = bez * cd - cez * bd + dez * bc;
      const T cda = cez * da + dez * ac + aez * cd, dab = dez * ab + aez * bd + bez * da;
      const T alift = aex * aex + aey * aey + aez * aez, blift = bex * bex + bey * bey + bez * bez;
      const T clift = cex * cex + cey * cey + cez * cez, dlift = dex * dex + dey * dey + dez * dez;
      return T((dlift * abc - clift * dab) + (blift * cda - alift * bcd));
    }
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
