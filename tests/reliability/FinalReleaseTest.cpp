// Once the reference count returns to zero the thread holds nothing: no block
// and no table, as the heap seam counts them, whatever the arena went through
// (many blocks, a grown table, nested references, failed requests).

#include "oracle/GmpOracle.h"
#include "support/ArenaFixture.h"
#include "support/FaultyHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <thread>

namespace {

using QELExpDetail::AllocateWords;
using QELExpDetail::kBlockWords;
using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

class FinalReleaseTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    FaultyHeap::Clear();
  }
  void TearDown() override {
    FaultyHeap::Clear();
    FaultyHeap::ReleaseReservation();
    ArenaTest::TearDown();
  }

  static void ExpectNothingHeld() {
    EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
    EXPECT_EQ(FaultyHeap::LiveTables(), 0);
    const auto& a = Arena();
    EXPECT_EQ(a._blockCount, 0u);
    EXPECT_EQ(a._blockTable, nullptr);
    EXPECT_EQ(a._currentBlock, nullptr);
    EXPECT_EQ(a._usedWords, 0u);
    EXPECT_EQ(a._tableCapacity, QELExpDetail::kInitialTableCapacity);
    EXPECT_EQ(a._refCount, 0);
  }
};

// Real computations between the first AddRef and the last Release.
void Compute() {
  const Field f = Field(0.1) + Field(1e200) - Field(-3.0);
  const Ring r = Ring(1e-300) * Ring(7.0) + Ring(2.5);
  Big b(123456789);
  b *= b;
  b -= Big(-1);
  ASSERT_NE(f.Sign(), 0);
  ASSERT_EQ(Oracle::Value(r), mpq_class(Oracle::Value(Ring(1e-300))) * 7 + mpq_class(5, 2));
  ASSERT_EQ(Oracle::Value(b), mpz_class(123456789) * 123456789 + 1);
}

TEST_F(FinalReleaseTest, FinalReleaseFreesEveryBlockAndTheTable) {
  struct Scenario {
    const char* name;
    std::function<void()> work;
  };
  const Scenario scenarios[] = {
      {"computations", [] { Compute(); }},
      {"several blocks", [] {
         Compute();
         for (int i = 0; i < 3; ++i) AllocateWords(kBlockWords);
         Compute();
       }},
      {"a refused block request in between", [] {
         AllocateWords(kBlockWords);
         FaultyHeap::FailAt(0);
         EXPECT_THROW(AllocateWords(1), std::bad_alloc);
         FaultyHeap::FailAt(-1);
         Compute();
       }},
      {"nested references", [] {
         QELExpSThreadAllocatorLifeCycle_AddRef();
         Compute();
         QELExpSThreadAllocatorLifeCycle_Release();
         EXPECT_GT(FaultyHeap::LiveBlocks(), 0);
         Compute();
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    QELExpSThreadAllocatorLifeCycle_AddRef();
    s.work();
    EXPECT_GT(FaultyHeap::LiveBlocks(), 0);
    EXPECT_EQ(FaultyHeap::LiveTables(), 1);
    QELExpSThreadAllocatorLifeCycle_Release();
    ExpectNothingHeld();
  }
}

// More than 1024 blocks make the table double; the final Release frees the
// enlarged table and all blocks. The blocks are untouched reserved pages, so
// this costs no real memory.
TEST_F(FinalReleaseTest, FinalReleaseAfterTableGrowthFreesEverything) {
  FaultyHeap::ReserveBlocks(1100);
  QELExpSThreadAllocatorLifeCycle_AddRef();
  for (int i = 0; i < 1030; ++i) AllocateWords(kBlockWords);
  EXPECT_EQ(Arena()._tableCapacity, 2048u);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 1030);
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
  QELExpSThreadAllocatorLifeCycle_Release();
  ExpectNothingHeld();
}

// Only the Release that brings the count to exactly zero frees: not one that
// leaves it positive, nor one that takes it below zero.
TEST_F(FinalReleaseTest, OnlyTheReleaseReachingZeroFrees) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  QELExpSThreadAllocatorLifeCycle_AddRef();
  Compute();
  QELExpSThreadAllocatorLifeCycle_Release();
  EXPECT_GT(FaultyHeap::LiveBlocks(), 0);
  QELExpSThreadAllocatorLifeCycle_Release();
  ExpectNothingHeld();

  QELExpSThreadAllocatorLifeCycle_Release();  // count -1
  Compute();
  QELExpSThreadAllocatorLifeCycle_AddRef();  // count 0 again, without a reset
  EXPECT_GT(FaultyHeap::LiveBlocks(), 0);
  QELExpSThreadAllocatorLifeCycle_AddRef();
  QELExpSThreadAllocatorLifeCycle_Release();
  ExpectNothingHeld();
}

// Each thread has its own arena: a thread's final Release frees its own
// blocks only, and every thread ends holding nothing.
TEST_F(FinalReleaseTest, EachThreadsFinalReleaseFreesItsOwnArena) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  Compute();
  const std::int64_t mainBlocks = FaultyHeap::LiveBlocks();
  for (int t = 0; t < 3; ++t) {
    std::thread worker([] {
      QELExpSThreadAllocatorLifeCycle_AddRef();
      Compute();
      EXPECT_GT(FaultyHeap::LiveBlocks(), 0);
      QELExpSThreadAllocatorLifeCycle_Release();
      ExpectNothingHeld();
    });
    worker.join();
  }
  EXPECT_EQ(FaultyHeap::LiveBlocks(), mainBlocks);
  QELExpSThreadAllocatorLifeCycle_Release();
  ExpectNothingHeld();
}

}  // namespace
