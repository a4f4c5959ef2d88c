// Arena words of long dyadic products: what one product keeps after it and
// the peak resident size of the process, for two operands of n random words
// each (n from the command line, or a default ladder up to a million).
//
//   qelexp_product_memory [n ...]
//
// The operands are built through the test-only archive, so that their words
// need no text; the product is the library's own operator*.
#include "arena/ThreadArena.h"
#include "integer/BigIntegerInternal.h"
#include "ring/RingInternal.h"

#include <QELExpFloatRingExtensionTS.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::RingAccess;
using Ring = QELExpFloatRingExtensionTS;

std::uint64_t WordsInUse() {
  const QELExpDetail::QELExpThreadArena& a = QELExpDetail::CurrentArena();
  return a._blockCount == 0 ? 0 : (a._blockCount - 1) * QELExpDetail::kBlockWords + a._usedWords;
}

Ring RandomOperand(std::size_t n, std::mt19937& rng) {
  QELExpDigitVector w(n);
  for (unsigned int& x : w) x = static_cast<unsigned int>(rng()) | 1u;
  return RingAccess::Make(BigIntegerAccess::Make(std::move(w), QELExpSignPositive), 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {400, 4000, 64000, 250000, 1000000};
  std::mt19937 rng(1);
  std::printf("%10s %14s %10s %16s %8s\n", "words", "kept words", "kept MiB", "peak RSS so far", "seconds");
  for (const std::size_t n : sizes) {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const Ring a = RandomOperand(n, rng);
      const Ring b = RandomOperand(n, rng);
      const std::uint64_t before = WordsInUse();
      const auto start = std::chrono::steady_clock::now();
      const Ring p = a * b;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::uint64_t kept = WordsInUse() - before;
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("%10zu %14llu %10.1f %13ld kB %8.2f\n", n, static_cast<unsigned long long>(kept),
                  static_cast<double>(kept) * 4 / 1048576, usage.ru_maxrss, seconds);
    }
    QELExpSThreadAllocatorLifeCycle_Release();
  }
  return 0;
}
