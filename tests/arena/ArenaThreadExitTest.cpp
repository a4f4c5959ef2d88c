// A thread that ends while its arena is in use keeps its blocks: nothing runs
// at thread end. This binary runs without leak checking, since leaving the
// blocks behind is the behaviour under test.
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

using QELExpDetail::kBlockWords;

TEST(ArenaThreadExitTest, BlocksOfAnEndedThreadStayAllocated) {
  unsigned int** table = nullptr;
  unsigned int* first = nullptr;
  unsigned int* last = nullptr;
  std::thread t([&] {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    first = QELExpPoolAllocatorForBigIntTS<unsigned int>().allocate(kBlockWords);
    last = QELExpPoolAllocatorForBigIntTS<unsigned int>().allocate(2);
    first[0] = 0x1234;
    first[kBlockWords - 1] = 0x5678;
    last[1] = 0x9abc;
    table = QELExpDetail::CurrentArena()._blockTable;
    // Ends with the reference still held and without a Reset.
  });
  t.join();

  // Freed storage would be reported by the address sanitizer here, or fault
  // outright once the heap had unmapped the 16 MiB blocks.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], first);
  EXPECT_EQ(table[1], last);
  EXPECT_EQ(first[0], 0x1234u);
  EXPECT_EQ(first[kBlockWords - 1], 0x5678u);
  EXPECT_EQ(last[1], 0x9abcu);

  // The ended thread's arena was its own: this one is still idle.
  EXPECT_EQ(QELExpDetail::CurrentArena()._blockCount, 0u);
  EXPECT_EQ(QELExpDetail::CurrentArena()._refCount, 0);
}

}  // namespace
