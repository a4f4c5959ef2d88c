// The thread arena over a heap that refuses on demand: each way a table or a
// block can be refused and the state it leaves, the growth of the block table
// past 1024 blocks, and what Reset and Release give back to the heap.
#include "support/FaultyHeap.h"
#include "support/FaultyHeapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

using QELExpDetail::kBlockWords;
using QELExpDetail::QELExpThreadArena;

unsigned int* Allocate(std::size_t n) { return QELExpPoolAllocatorForBigIntTS<unsigned int>().allocate(n); }

// Field by field, so a failure names the field.
void ExpectSameRecord(const QELExpThreadArena& a, const QELExpThreadArena& b) {
  EXPECT_EQ(a._blockTable, b._blockTable);
  EXPECT_EQ(a._blockCount, b._blockCount);
  EXPECT_EQ(a._currentBlock, b._currentBlock);
  EXPECT_EQ(a._usedWords, b._usedWords);
  EXPECT_EQ(a._tableCapacity, b._tableCapacity);
  EXPECT_EQ(a._refCount, b._refCount);
}

void ExpectIdle(const QELExpThreadArena& a) {
  ExpectSameRecord(a, QELExpThreadArena{nullptr, 0, nullptr, 0, 1024, a._refCount});
}

std::vector<unsigned int*> Entries(const QELExpThreadArena& a) {
  return std::vector<unsigned int*>(a._blockTable, a._blockTable + a._blockCount);
}

class ArenaHeapTest : public FaultyHeapTest {
 protected:
  void TearDown() override {
    FaultyHeapTest::TearDown();  // frees reservation slices while they are still known
    FaultyHeap::ReleaseReservation();
    EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
    EXPECT_EQ(FaultyHeap::LiveTables(), 0);
  }

  // Fills `blocks` whole blocks, taken from an untouched reservation.
  static void FillBlocks(std::uint64_t blocks) {
    FaultyHeap::ReserveBlocks(blocks + 2);
    for (std::uint64_t i = 0; i < blocks; ++i) Allocate(kBlockWords);
    ASSERT_EQ(Arena()._blockCount, blocks);
    ASSERT_EQ(Arena()._usedWords, kBlockWords);
  }
};

TEST_F(ArenaHeapTest, FirstUseAsksForTheTableThenTheBlock) {
  Allocate(1);
  EXPECT_EQ(FaultyHeap::Requests(), 2);
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 1);
  Allocate(kBlockWords - 1);
  EXPECT_EQ(FaultyHeap::Requests(), 2);
  Allocate(1);
  EXPECT_EQ(FaultyHeap::Requests(), 3);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 2);
}

TEST_F(ArenaHeapTest, RefusalsAtFirstUseLeaveTheArenaIdle) {
  struct Case {
    const char* name;
    std::int64_t refused;  // 0: the table, 1: the first block
  };
  const Case cases[] = {{"table refused", 0}, {"first block refused", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArena();
    FaultyHeap::Clear();
    FaultyHeap::FailAt(c.refused);
    EXPECT_THROW(Allocate(1), std::bad_alloc);
    ExpectIdle(Arena());
    // The table obtained in the same step is given back.
    EXPECT_EQ(FaultyHeap::LiveTables(), 0);
    EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
    EXPECT_EQ(FaultyHeap::Requests(), c.refused + 1);

    // An oversized request fails on the heap first: set-up comes before the
    // length test.
    FaultyHeap::FailAt(c.refused);
    EXPECT_THROW(Allocate(kBlockWords + 1), std::bad_alloc);
    ExpectIdle(Arena());

    // The failure was not sticky: the next request sets the arena up.
    unsigned int* p = Allocate(1);
    EXPECT_EQ(p, Arena()._currentBlock);
    EXPECT_EQ(Arena()._blockCount, 1u);
  }
}

TEST_F(ArenaHeapTest, ARefusedNewBlockLeavesTheArenaAsItWasAndIsRetried) {
  Allocate(3000000);
  const QELExpThreadArena before = Arena();
  const std::vector<unsigned int*> entries = Entries(before);
  FaultyHeap::FailAt(0);
  EXPECT_THROW(Allocate(2000000), std::bad_alloc);
  ExpectSameRecord(Arena(), before);
  EXPECT_EQ(Entries(Arena()), entries);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 1);

  // A small request still fits the current block and asks the heap nothing.
  const std::int64_t requests = FaultyHeap::Requests();
  EXPECT_EQ(Allocate(5), before._currentBlock + 3000000);
  EXPECT_EQ(FaultyHeap::Requests(), requests);

  // The next request that does not fit tries again.
  unsigned int* p = Allocate(2000000);
  EXPECT_EQ(Arena()._blockCount, 2u);
  EXPECT_EQ(p, Arena()._currentBlock);
  EXPECT_EQ(Arena()._blockTable[0], before._currentBlock);
}

TEST_F(ArenaHeapTest, The1025thBlockDoublesTheTableKeepingItsEntriesInOrder) {
  FillBlocks(1024);
  unsigned int** const oldTable = Arena()._blockTable;
  ASSERT_EQ(Arena()._tableCapacity, 1024u);
  const std::vector<unsigned int*> entries = Entries(Arena());
  const std::int64_t requests = FaultyHeap::Requests();

  unsigned int* p = Allocate(1);
  EXPECT_EQ(FaultyHeap::Requests(), requests + 2);  // the new table, then the block
  EXPECT_EQ(Arena()._tableCapacity, 2048u);
  EXPECT_EQ(Arena()._blockCount, 1025u);
  EXPECT_NE(Arena()._blockTable, oldTable);
  EXPECT_EQ(Entries(Arena()).size(), 1025u);
  EXPECT_TRUE(std::equal(entries.begin(), entries.end(), Arena()._blockTable));
  EXPECT_EQ(Arena()._blockTable[1024], Arena()._currentBlock);
  EXPECT_EQ(p, Arena()._currentBlock);
  EXPECT_EQ(Arena()._usedWords, 1u);
  // The old table went back to the heap; only the new one is live.
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 1025);
  EXPECT_EQ(FaultyHeap::BytesOf(Arena()._blockTable), 2048 * sizeof(unsigned int*));

  // Further blocks fit the doubled table without a new one.
  Allocate(kBlockWords);
  EXPECT_EQ(FaultyHeap::Requests(), requests + 3);
  EXPECT_EQ(Arena()._blockCount, 1026u);
}

TEST_F(ArenaHeapTest, ARefusedLargerTableLeavesTheArenaAsItWas) {
  FillBlocks(1024);
  const QELExpThreadArena before = Arena();
  const std::vector<unsigned int*> entries = Entries(before);
  FaultyHeap::FailAt(0);
  EXPECT_THROW(Allocate(1), std::bad_alloc);
  ExpectSameRecord(Arena(), before);
  EXPECT_EQ(Entries(Arena()), entries);
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 1024);
}

TEST_F(ArenaHeapTest, ABlockRefusedAfterTheTableGrewKeepsTheLargerTable) {
  FillBlocks(1024);
  const QELExpThreadArena before = Arena();
  const std::vector<unsigned int*> entries = Entries(before);
  FaultyHeap::FailAt(1);  // the table is granted, the block refused
  EXPECT_THROW(Allocate(1), std::bad_alloc);
  EXPECT_EQ(Arena()._tableCapacity, 2048u);
  EXPECT_NE(Arena()._blockTable, before._blockTable);
  EXPECT_EQ(Arena()._blockCount, 1024u);
  EXPECT_EQ(Arena()._currentBlock, before._currentBlock);
  EXPECT_EQ(Arena()._usedWords, kBlockWords);
  EXPECT_EQ(Entries(Arena()), entries);
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 1024);

  // The retry asks only for the block.
  const std::int64_t requests = FaultyHeap::Requests();
  Allocate(1);
  EXPECT_EQ(FaultyHeap::Requests(), requests + 1);
  EXPECT_EQ(Arena()._blockCount, 1025u);
  EXPECT_EQ(Arena()._tableCapacity, 2048u);
}

TEST_F(ArenaHeapTest, ResetAfterGrowthFreesEverythingAndForgetsTheCapacity) {
  FillBlocks(1025);
  ASSERT_EQ(Arena()._tableCapacity, 2048u);
  QELExpSThreadAllocatorLifeCycle_Reset();
  ExpectIdle(Arena());
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
  EXPECT_EQ(FaultyHeap::LiveTables(), 0);

  // The next first use asks for a table of 1024 entries again.
  FaultyHeap::ReleaseReservation();
  Allocate(1);
  EXPECT_EQ(Arena()._tableCapacity, 1024u);
  EXPECT_EQ(FaultyHeap::BytesOf(Arena()._blockTable), 1024 * sizeof(unsigned int*));
}

TEST_F(ArenaHeapTest, ReleaseToZeroFreesEveryBlockAndTheTable) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  QELExpSThreadAllocatorLifeCycle_AddRef();
  Allocate(3000000);
  Allocate(3000000);
  Allocate(3000000);
  ASSERT_EQ(FaultyHeap::LiveBlocks(), 3);

  QELExpSThreadAllocatorLifeCycle_Release();
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 3);
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
  EXPECT_EQ(Arena()._blockCount, 3u);

  QELExpSThreadAllocatorLifeCycle_Release();
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
  EXPECT_EQ(FaultyHeap::LiveTables(), 0);
  ExpectIdle(Arena());
  EXPECT_EQ(Arena()._refCount, 0);
}

TEST_F(ArenaHeapTest, ReleaseBelowZeroFreesNothing) {
  Allocate(10);
  QELExpSThreadAllocatorLifeCycle_Release();
  QELExpSThreadAllocatorLifeCycle_AddRef();
  EXPECT_EQ(Arena()._refCount, 0);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 1);
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
}

}  // namespace
