// The arena's carving against malloc + free, raw and through a digit vector.
// Names are alloc/<words>/<impl> and vector/<words>/<impl>.
#include "KernelBenchmarkSupport.h"

#include "arena/ThreadArena.h"
#include "integer/BigIntegerInternal.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace QELExpBench {
namespace {

// Registers four rows for each word count during static initialisation, so they exist before main
// starts. The heap rows free their memory inside every iteration. The arena has no free for a
// single allocation, so its rows hand their work to RunInBatches instead of looping directly.
constexpr std::size_t kAllocationSizes[] = {2, 16, 256};

void OursAllocate(benchmark::State& state, std::size_t n) {
  // Carved words pile up within a batch: at n = 256 one block of 0x400000 words holds 16384
  // allocations before the slow path must fetch another.
  RunInBatches(state, BatchFor(1000.0, n), [n](std::size_t) {
    benchmark::DoNotOptimize(QELExpDetail::AllocateWords(n));
  });
}

void MallocFree(benchmark::State& state, std::size_t n) {
  for (auto _ : state) {
    void* p = std::malloc(n * sizeof(unsigned int));
    // Without this the compiler may drop the malloc and free pair altogether.
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void OursVector(benchmark::State& state, std::size_t n) {
  RunInBatches(state, BatchFor(1000.0, n), [n](std::size_t) {
    QELExpDigitVector v(n);
    benchmark::DoNotOptimize(v.data());
  });
}

void StdVector(benchmark::State& state, std::size_t n) {
  for (auto _ : state) {
    // This constructor also zeroes the n words, so the row times more than the heap calls.
    std::vector<unsigned int> v(n);
    benchmark::DoNotOptimize(v.data());
  }
}

void Register(const std::string& name, std::size_t n, void (*f)(benchmark::State&, std::size_t)) {
  benchmark::RegisterBenchmark(name.c_str(), [f, n](benchmark::State& s) { f(s, n); })->UseRealTime();
}

const bool registered = [] {
  for (const std::size_t n : kAllocationSizes) {
    Register("alloc/" + std::to_string(n) + "/Ours", n, OursAllocate);
    Register("alloc/" + std::to_string(n) + "/malloc_free", n, MallocFree);
    Register("vector/" + std::to_string(n) + "/Ours", n, OursVector);
    Register("vector/" + std::to_string(n) + "/std_vector", n, StdVector);
  }
  return true;
}();

}  // namespace
}  // namespace QELExpBench
