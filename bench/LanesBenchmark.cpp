// The batches with each lane count this processor has (one, AVX2's four,
// AVX-512's eight), general and against one line or plane, beside the plain
// double loop on the same queries: what the vector filters gain, and what
// the near and hard inputs cost with them. Linked with the component's
// objects rather than the shared library, to choose the lane count.
#include "BatchWorkloads.h"
#include "PredicateInputs.h"

#include <QELExpPredicates.h>

#include "LaneFilters.h"

#include <benchmark/benchmark.h>

#include <span>
#include <string>

namespace QELExpBench {
namespace {

void GeneralBatchCall(Predicate p, const BatchPool& b, signed char* signs) {
  const std::span<signed char> out(signs, b.count);
  switch (p) {
    case Predicate::kOrient2d: return QELExpPredicates::Orient2dBatch(b.all, b.queries, out);
    case Predicate::kOrient3d: return QELExpPredicates::Orient3dBatch(b.all, b.queries, out);
    case Predicate::kInCircle: return QELExpPredicates::InCircleBatch(b.all, b.queries, out);
    case Predicate::kInSphere: return QELExpPredicates::InSphereBatch(b.all, b.queries, out);
  }
}

void SharedBatchCall(Predicate p, const BatchPool& b, signed char* signs) {
  const double* f = b.fixed.data();
  const std::span<signed char> out(signs, b.count);
  if (p == Predicate::kOrient3d) return QELExpPredicates::Orient3dPlaneBatch(f, f + 3, f + 6, b.points, out);
  QELExpPredicates::Orient2dLineBatch(f, f + 2, b.points, out);
}

void Lanes(benchmark::State& state, const std::string& name, int lanes, const BatchPool& pool, bool shared) {
  if (!QELExpPredicates::Detail::SetBatchLanes(lanes)) {
    state.SkipWithError("this processor has fewer lanes");
    return;
  }
  TimeBatch(state, name, pool, true, [&](signed char* signs) {
    shared ? SharedBatchCall(pool.predicate, pool, signs) : GeneralBatchCall(pool.predicate, pool, signs);
  });
  QELExpPredicates::Detail::SetBatchLanes(0);
}

const bool registered = [] {
  for (const Predicate p : kPredicates) {
    for (const InputSet s : kInputSets) {
      const std::string group = "lanes/" + Name(p) + "/" + Name(s) + "/";
      for (const int lanes : {1, 4, 8}) {
        const std::string name = group + "Batch" + std::to_string(lanes);
        benchmark::RegisterBenchmark(name.c_str(), [name, lanes, p, s](benchmark::State& state) {
          Lanes(state, name, lanes, GeneralBatch(p, s), false);
        });
      }
      const std::string plain = group + "PlainDoubles";
      benchmark::RegisterBenchmark(plain.c_str(), [plain, p, s](benchmark::State& state) {
        const BatchPool& pool = GeneralBatch(p, s);
        TimeBatch(state, plain, pool, false, [&](signed char* signs) {
          PlainDoubleBatch(p, pool.all.data(), pool.queries.data(), pool.count, signs);
        });
      });
    }
  }
  for (const Predicate p : {Predicate::kOrient2d, Predicate::kOrient3d}) {
    for (const InputSet s : {InputSet::kRandom, InputSet::kNearDegenerate}) {
      const std::string group = "lanes/shared-" + Name(p) + "/" + Name(s) + "/";
      for (const int lanes : {1, 4, 8}) {
        const std::string name = group + "Shared" + std::to_string(lanes);
        benchmark::RegisterBenchmark(name.c_str(), [name, lanes, p, s](benchmark::State& state) {
          Lanes(state, name, lanes, SharedBatch(p, s), true);
        });
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace QELExpBench
