// LeakSanitizer's view of the final Release: threads that compute, release
// their last reference and end leave nothing behind. A block still held by an
// ended thread would be unreachable, which is exactly what the leak check
// reports. (A thread that ends holding blocks keeps them by design; that case
// belongs to the arena's own tests and is not run here.)

#include "arena/ThreadArena.h"

#include <QELExpFloatFieldExtensionTS.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QELEXP_TEST_LSAN 1
#endif

namespace {

using Field = QELExpFloatFieldExtensionTS;
using Ring = QELExpFloatRingExtensionTS;

void WorkAndRelease(int seed) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    Field sum(0.0);
    for (int i = 1; i <= 200; ++i) sum = sum + Field(1.0 / (i + seed));
    Ring product(1.0);
    for (int i = 0; i < 50; ++i) product *= Ring(1.0 + i * 0x1p-30);
    EXPECT_EQ(sum.Sign(), 1);
    EXPECT_EQ(product.Sign(), 1);
  }
  // Blocks opened on purpose: several, not just the first.
  for (int i = 0; i < 3; ++i) QELExpDetail::AllocateWords(QELExpDetail::kBlockWords);
  QELExpSThreadAllocatorLifeCycle_Release();
  EXPECT_EQ(QELExpDetail::CurrentArena()._blockCount, 0u);
  EXPECT_EQ(QELExpDetail::CurrentArena()._blockTable, nullptr);
}

TEST(LeakCheckTest, ThreadsEndingAfterTheirFinalReleaseLeakNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(WorkAndRelease, t);
  for (auto& t : threads) t.join();
  WorkAndRelease(7);
#if defined(QELEXP_TEST_LSAN)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
