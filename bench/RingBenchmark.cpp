// Dyadic n x n products: the schoolbook product below 400 words, the split in
// three from there. Registered as product/<words>/OursDyadic beside the big
// integer products, so the report sets them against the same peers.
#include "KernelBenchmarkSupport.h"

#include "integer/BigIntegerInternal.h"
#include "ring/RingInternal.h"

#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace QELExpBench {
namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::RingAccess;

const std::vector<QELExpFloatRingExtensionTS>& DyadicOperands(std::size_t words) {
  static std::vector<std::pair<std::size_t, std::vector<QELExpFloatRingExtensionTS>*>> cache;
  for (const auto& [n, ops] : cache) {
    if (n == words) return *ops;
  }
  auto* ops = new std::vector<QELExpFloatRingExtensionTS>();
  const auto raw = RandomOperands(words, 2 * kPairs);
  BuildOnSideThread([&] {
    for (const auto& v : raw) {
      QELExpDigitVector d(v.begin(), v.end());
      ops->push_back(RingAccess::FromParts(BigIntegerAccess::Make(std::move(d), QELExpSignPositive), 0));
    }
  });
  cache.emplace_back(words, ops);
  return *ops;
}

void OursDyadicProduct(benchmark::State& state, std::size_t n) {
  const auto& o = DyadicOperands(n);
  if (n >= 4096) {
    // The split's intermediates grow like n^1.585: each product gives them
    // back in a scope of its own, under a reference held for the whole run so
    // that the arena keeps its pages (see RunInBatches).
    QELExpSThreadAllocatorLifeCycle_AddRef();
    std::size_t k = 0;
    for (auto _ : state) {
      const QELExpArenaScope scope;
      const QELExpFloatRingExtensionTS r = o[2 * k] * o[2 * k + 1];
      benchmark::DoNotOptimize(&r);
      if (++k == kPairs) k = 0;
    }
    QELExpSThreadAllocatorLifeCycle_Release();
    return;
  }
  const double work = static_cast<double>(n) * static_cast<double>(n);
  RunInBatches(state, BatchFor(work, 8 * n), [&](std::size_t k) {
    const QELExpFloatRingExtensionTS r = o[2 * k] * o[2 * k + 1];
    benchmark::DoNotOptimize(&r);
  });
}

const bool registered = [] {
  for (const std::size_t n : kSizes) {
    const std::string name = "product/" + std::to_string(n) + "/OursDyadic";
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [n](benchmark::State& s) { OursDyadicProduct(s, n); });
    SizeSettings(b, n);
  }
  return true;
}();

}  // namespace
}  // namespace QELExpBench
