// Operands for the word-kernel benchmarks, and the batch loop that keeps the
// arena bounded.
#ifndef QELEXP_BENCH_KERNELBENCHMARKSUPPORT_H
#define QELEXP_BENCH_KERNELBENCHMARKSUPPORT_H

#include <QELExpSThreadAllocatorLifeCycle.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace QELExpBench {

/// Operand lengths in 32-bit words.
inline constexpr std::size_t kSizes[] = {2, 4, 8, 16, 64, 256, 400, 1024, 4096, 16384, 65536};

/// Pairs of operands per size: enough to defeat a branch predictor that
/// learns one operand, few enough to stay in cache where a peer's would.
inline constexpr std::size_t kPairs = 4;

/// Random words with a non-zero lowest and top word, so that the big integer
/// is normal and the dyadic number clean. Fixed seed per length.
inline std::vector<std::vector<unsigned int>> RandomOperands(std::size_t words, std::size_t count) {
  std::mt19937 rng(static_cast<unsigned int>(0xbe7c0000u + words));
  std::vector<std::vector<unsigned int>> out(count, std::vector<unsigned int>(words));
  for (auto& v : out) {
    for (auto& w : v) w = static_cast<unsigned int>(rng());
    v.front() |= 1u;
    v.back() |= 0x80000000u;
  }
  return out;
}

/// Builds our operands on a thread of their own. Their words stay in that
/// thread's arena, which is never reset, so the timing thread may reset its
/// own arena, or bracket a product by AddRef/Release, without touching them.
template <class Build>
void BuildOnSideThread(Build build) {
  std::thread side(build);
  side.join();
}

/// Times `op` in batches of `batch` calls and gives the calling thread's
/// arena back between batches, outside the timed region: a rewind under a
/// held reference, which keeps the blocks' pages, so that the timings hold
/// the kernels and not the page faults of memory written for the first time
/// (a Reset makes the arena idle, and an idle arena keeps only 64 KiB).
template <class Op>
void RunInBatches(benchmark::State& state, std::int64_t batch, Op op) {
  QELExpSThreadAllocatorLifeCycle_Reset();
  QELExpSThreadAllocatorLifeCycle_AddRef();
  const QELExpArenaMark start = QELExpSThreadAllocatorLifeCycle_Mark();
  std::size_t k = 0;
  while (state.KeepRunningBatch(batch)) {
    for (std::int64_t i = 0; i < batch; ++i) {
      op(k);
      if (++k == kPairs) k = 0;
    }
    state.PauseTiming();
    QELExpSThreadAllocatorLifeCycle_Rewind(start);
    state.ResumeTiming();
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

/// A batch of roughly a millisecond of work, bounded so the arena stays
/// within a few blocks. `work` estimates the word steps of one call.
inline std::int64_t BatchFor(double work, std::size_t wordsPerCall) {
  const double byTime = 1e6 / std::max(work, 1.0);
  const double byMemory = static_cast<double>(std::size_t{1} << 22) / static_cast<double>(wordsPerCall);
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(byTime, byMemory)));
}

/// Repetitions are set on the command line; the largest sizes only need a
/// short minimum time, each iteration already runs for milliseconds.
inline void SizeSettings(benchmark::internal::Benchmark* b, std::size_t words) {
  b->Unit(words >= 4096 ? benchmark::kMicrosecond : benchmark::kNanosecond);
  if (words >= 16384) b->MinTime(0.01);
  b->UseRealTime();
}

}  // namespace QELExpBench

#endif  // QELEXP_BENCH_KERNELBENCHMARKSUPPORT_H
