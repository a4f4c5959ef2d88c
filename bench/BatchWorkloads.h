// The batches' workloads: the pools' cases as one batch of queries, many
// points against one line or plane, the plain double loops that evaluate the
// same determinants over the same queries with no filter at all, and the
// timing of a whole batch per query.
#ifndef QELEXP_BENCH_BATCHWORKLOADS_H
#define QELEXP_BENCH_BATCHWORKLOADS_H

#include "PredicateInputs.h"

#include <QELExpPredicatePolynomials.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace QELExpBench {

/// Queries over points: every query its own points, or points against one
/// line or plane (`fixed`, then `points`; `all` holds both, `queries` the
/// general form of the same queries).
struct BatchPool {
  Predicate predicate;
  std::size_t count = 0;
  std::vector<double> all;
  std::vector<std::uint32_t> queries;
  std::vector<int> sign;  // from GMP
  std::vector<double> fixed;
  std::vector<double> points;
};

/// A pool's cases as one batch: query i on the points of case i.
inline const BatchPool& GeneralBatch(Predicate p, InputSet s) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  static std::map<std::pair<Predicate, InputSet>, BatchPool> pools;
  auto it = pools.find({p, s});
  if (it != pools.end()) return it->second;
  const Pool& pool = GetPool(p, s);
  BatchPool b{p, pool.count, pool.coords, {}, pool.sign, {}, {}};
  b.queries.resize(pool.count * PointCount(p));
  for (std::size_t i = 0; i < b.queries.size(); ++i) b.queries[i] = static_cast<std::uint32_t>(i);
  return pools.emplace(std::make_pair(p, s), std::move(b)).first->second;
}

/// Points against one line (orient2d) or plane (orient3d), random in the
/// unit box; for kNearDegenerate the points are on the line or plane, as
/// rounded by a + s (b - a) (+ t (c - a)), so nearly every determinant is
/// tiny or zero.
inline const BatchPool& SharedBatch(Predicate p, InputSet s) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  static std::map<std::pair<Predicate, InputSet>, BatchPool> pools;
  auto it = pools.find({p, s});
  if (it != pools.end()) return it->second;
  const std::size_t dimension = Dimension(p), fixedCount = PointCount(p) - 1;
  const std::size_t count = 1 << 16;
  std::mt19937_64 rng(20270103);
  std::uniform_real_distribution<double> uniform(-1, 1);
  BatchPool b{p, count, {}, {}, {}, {}, {}};
  for (std::size_t i = 0; i < fixedCount * dimension; ++i) b.fixed.push_back(uniform(rng));
  const double* f = b.fixed.data();
  for (std::size_t q = 0; q < count; ++q) {
    const double u = uniform(rng), v = uniform(rng);
    for (std::size_t k = 0; k < dimension; ++k) {
      double x = uniform(rng);
      if (s == InputSet::kNearDegenerate) {
        x = f[k] + u * (f[dimension + k] - f[k]);
        if (p == Predicate::kOrient3d) x += v * (f[2 * dimension + k] - f[k]);
      }
      b.points.push_back(x);
    }
  }
  b.all = b.fixed;
  b.all.insert(b.all.end(), b.points.begin(), b.points.end());
  std::vector<double> c(b.fixed);
  c.resize(PointCount(p) * dimension);
  for (std::size_t q = 0; q < count; ++q) {
    for (std::size_t k = 0; k < fixedCount; ++k) b.queries.push_back(static_cast<std::uint32_t>(k));
    b.queries.push_back(static_cast<std::uint32_t>(fixedCount + q));
    for (std::size_t k = 0; k < dimension; ++k) c[fixedCount * dimension + k] = b.points[q * dimension + k];
    b.sign.push_back(ExactSign(p, c.data()));
  }
  return pools.emplace(std::make_pair(p, s), std::move(b)).first->second;
}

inline signed char SignOf(double d) { return static_cast<signed char>((d > 0) - (d < 0)); }

/// The plain double evaluation of the predicate's own determinant over a
/// batch's queries, as a loop a user would write with no filter: indices
/// read, points found, the sign stored.
inline void PlainDoubleBatch(Predicate p, const double* points, const std::uint32_t* queries, std::size_t count,
                             signed char* signs) {
  QELExpPredicates::Polynomials::Doubles n;
  const std::size_t d = Dimension(p);
  for (std::size_t q = 0; q < count; ++q) {
    const std::uint32_t* i = queries + q * PointCount(p);
    double det = 0;
    switch (p) {
      case Predicate::kOrient2d:
        det = QELExpPredicates::Polynomials::Orient2d(n, points + d * i[0], points + d * i[1], points + d * i[2]);
        break;
      case Predicate::kOrient3d:
        det = QELExpPredicates::Polynomials::Orient3d(n, points + d * i[0], points + d * i[1], points + d * i[2],
                                                      points + d * i[3]);
        break;
      case Predicate::kInCircle:
        det = QELExpPredicates::Polynomials::InCircle(n, points + d * i[0], points + d * i[1], points + d * i[2],
                                                      points + d * i[3]);
        break;
      case Predicate::kInSphere:
        det = QELExpPredicates::Polynomials::InSphere(n, points + d * i[0], points + d * i[1], points + d * i[2],
                                                      points + d * i[3], points + d * i[4]);
        break;
    }
    signs[q] = SignOf(det);
  }
}

/// The same against one line or plane, the line's differences or the
/// plane's normal formed once, as a user would hoist them.
inline void PlainDoubleShared(Predicate p, const double* f, const double* points, std::size_t count,
                              signed char* signs) {
  if (p == Predicate::kOrient2d) {
    const double bax = f[2] - f[0], bay = f[3] - f[1];
    for (std::size_t q = 0; q < count; ++q) {
      const double* c = points + 2 * q;
      signs[q] = SignOf(bax * (c[1] - f[1]) - bay * (c[0] - f[0]));
    }
    return;
  }
  const double bax = f[3] - f[0], bay = f[4] - f[1], baz = f[5] - f[2];
  const double cax = f[6] - f[0], cay = f[7] - f[1], caz = f[8] - f[2];
  const double nx = bay * caz - baz * cay, ny = baz * cax - bax * caz, nz = bax * cay - bay * cax;
  for (std::size_t q = 0; q < count; ++q) {
    const double* d = points + 3 * q;
    signs[q] = SignOf((f[0] - d[0]) * nx + (f[1] - d[1]) * ny + (f[2] - d[2]) * nz);
  }
}

/// Runs `run` (which fills `signs`) once and compares with the exact signs:
/// a robust batch must match them all, and stops the benchmark otherwise; a
/// plain loop (`robust` false) has its wrong signs counted. Then times it,
/// per query.
template <class Run>
void TimeBatch(benchmark::State& state, const std::string& name, const BatchPool& pool, bool robust, Run run) {
  std::vector<signed char> signs(pool.count, 99);
  run(signs.data());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < pool.count; ++i) {
    if (signs[i] == pool.sign[i]) continue;
    ++wrong;
    if (robust) {
      std::fprintf(stderr, "%s: query %zu gives %d, exact sign %d\n", name.c_str(), i, signs[i], pool.sign[i]);
      state.SkipWithError("wrong sign");
      return;
    }
  }
  while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(pool.count))) {
    run(signs.data());
    benchmark::DoNotOptimize(signs.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  if (!robust) state.counters["wrong_signs"] = static_cast<double>(wrong);
}

}  // namespace QELExpBench

#endif  // QELEXP_BENCH_BATCHWORKLOADS_H
