// Marks and rewinds over a heap that counts what it hands out: the words and
// blocks a rewind gives back, a mark on an idle arena with and without a
// reference, marks the arena is not past, and a Reset or the final Release
// between the mark and the rewind. Then the scope that marks and rewinds,
// around real computations under a held reference.
#include "support/FaultyHeap.h"
#include "support/FaultyHeapFixture.h"

#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace {

using QELExpDetail::kBlockWords;
using QELExpDetail::QELExpThreadArena;
using Ring = QELExpFloatRingExtensionTS;

static_assert(!std::is_copy_constructible_v<QELExpArenaScope> && !std::is_copy_assignable_v<QELExpArenaScope>);
static_assert(!std::is_move_constructible_v<QELExpArenaScope> && !std::is_move_assignable_v<QELExpArenaScope>);
static_assert(std::is_nothrow_default_constructible_v<QELExpArenaScope>);
static_assert(std::is_nothrow_destructible_v<QELExpArenaScope>);

unsigned int* Allocate(std::size_t n) { return QELExpPoolAllocatorForBigIntTS<unsigned int>().allocate(n); }

QELExpArenaMark Mark() { return QELExpSThreadAllocatorLifeCycle_Mark(); }
void Rewind(QELExpArenaMark m) { QELExpSThreadAllocatorLifeCycle_Rewind(m); }

// The invariants of an arena in use, the expected shape, and a heap that
// holds exactly the blocks the table names.
void ExpectInUse(const QELExpThreadArena& a, std::uint64_t blocks, std::uint64_t used) {
  ASSERT_NE(a._blockTable, nullptr);
  EXPECT_EQ(a._blockCount, blocks);
  ASSERT_GE(a._blockCount, 1u);
  EXPECT_LE(a._blockCount, a._tableCapacity);
  EXPECT_EQ(a._currentBlock, a._blockTable[a._blockCount - 1]);
  for (std::uint64_t i = 0; i < a._blockCount; ++i) EXPECT_NE(a._blockTable[i], nullptr) << "entry " << i;
  EXPECT_EQ(a._usedWords, used);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), static_cast<std::int64_t>(blocks));
  EXPECT_EQ(FaultyHeap::LiveTables(), 1);
}

void ExpectIdle(const QELExpThreadArena& a) {
  EXPECT_EQ(a._blockTable, nullptr);
  EXPECT_EQ(a._blockCount, 0u);
  EXPECT_EQ(a._currentBlock, nullptr);
  EXPECT_EQ(a._usedWords, 0u);
  EXPECT_EQ(a._tableCapacity, 1024u);
  EXPECT_EQ(FaultyHeap::LiveBlocks(), 0);
  EXPECT_EQ(FaultyHeap::LiveTables(), 0);
}

class ArenaRewindTest : public FaultyHeapTest {
 protected:
  void SetUp() override {
    FaultyHeapTest::SetUp();
    FaultyHeap::ReserveBlocks(16);
  }
  void TearDown() override {
    FaultyHeapTest::TearDown();
    FaultyHeap::ReleaseReservation();
  }
};

TEST_F(ArenaRewindTest, WithinABlockTheWordsAfterTheMarkAreHandedOutAgain) {
  Allocate(10);
  const QELExpArenaMark mark = Mark();
  unsigned int* const next = Arena()._currentBlock + 10;
  EXPECT_EQ(Allocate(100), next);
  Allocate(1000);
  const std::int64_t requests = FaultyHeap::Requests();
  Rewind(mark);
  ExpectInUse(Arena(), 1, 10);
  EXPECT_EQ(Allocate(5), next);
  EXPECT_EQ(FaultyHeap::Requests(), requests) << "a rewind within a block asks the heap for nothing";
  EXPECT_EQ(Arena()._refCount, 0);
}

TEST_F(ArenaRewindTest, AcrossBlocksTheLaterBlocksGoBackAndTheMarkedOneIsCurrentAgain) {
  Allocate(3000000);
  unsigned int* const first = Arena()._currentBlock;
  const QELExpArenaMark mark = Mark();
  Allocate(2000000);  // a second block
  Allocate(kBlockWords);  // a third
  Allocate(7);  // a fourth
  ASSERT_EQ(Arena()._blockCount, 4u);
  Rewind(mark);
  ExpectInUse(Arena(), 1, 3000000);
  EXPECT_EQ(Arena()._currentBlock, first);
  // The tail after the mark is served again, up to the block's last word.
  EXPECT_EQ(Allocate(kBlockWords - 3000000), first + 3000000);
  EXPECT_EQ(Arena()._blockCount, 1u);
  // And the arena grows again from there.
  Allocate(1);
  ExpectInUse(Arena(), 2, 1);
}

TEST_F(ArenaRewindTest, AMarkOnAnIdleArenaRewindsToIdleUnlessAReferenceKeepsTheFirstBlock) {
  struct Case {
    const char* name;
    int references;
  };
  const Case cases[] = {{"no reference", 0}, {"a held reference", 1}, {"two references", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArena();
    FaultyHeap::ReserveBlocks(16);
    for (int i = 0; i < c.references; ++i) QELExpSThreadAllocatorLifeCycle_AddRef();
    const QELExpArenaMark mark = Mark();
    Allocate(3000000);
    Allocate(3000000);
    Allocate(3000000);
    Rewind(mark);
    EXPECT_EQ(Arena()._refCount, c.references);
    if (c.references == 0) {
      ExpectIdle(Arena());
    } else {
      ExpectInUse(Arena(), 1, 0);
    }
    // The next request is served from the start of a first block.
    unsigned int* p = Allocate(1);
    EXPECT_EQ(p, Arena()._blockTable[0]);
    Rewind(mark);
    for (int i = 0; i < c.references; ++i) QELExpSThreadAllocatorLifeCycle_Release();
    ExpectIdle(Arena());
  }
}

TEST_F(ArenaRewindTest, AMarkTheArenaIsNotPastChangesNothing) {
  Allocate(10);
  const QELExpArenaMark outer = Mark();
  Allocate(2000000);
  Allocate(3000000);  // a second block
  const QELExpArenaMark inner = Mark();
  Allocate(20);

  Rewind(inner);
  ExpectInUse(Arena(), 2, 3000000);
  // Rewinding to where the arena stands does nothing.
  Rewind(inner);
  ExpectInUse(Arena(), 2, 3000000);
  Rewind(outer);
  ExpectInUse(Arena(), 1, 10);
  // A rewind never moves the arena forward: the inner mark now lies ahead.
  Rewind(inner);
  ExpectInUse(Arena(), 1, 10);
  Allocate(5);
  Rewind(inner);
  ExpectInUse(Arena(), 1, 15);
}

// A Reset (or the Release that resets) invalidates marks taken before it;
// rewinding to one afterwards must leave a sound arena, whatever it has done
// since, and gives back at most words obtained after the Reset.
TEST_F(ArenaRewindTest, AResetOrTheFinalReleaseBetweenMarkAndRewindLeavesASoundArena) {
  enum class Since { kNothing, kLessFar, kFarther };
  struct Case {
    const char* name;
    bool release;
    Since since;
    std::uint64_t blocks, used;  // the arena after the rewind, when in use
  };
  const Case cases[] = {
      {"Reset, then nothing", false, Since::kNothing, 0, 0},
      {"Reset, then less far", false, Since::kLessFar, 1, 50},
      {"Reset, then farther", false, Since::kFarther, 2, 2000000},
      {"final Release, then nothing", true, Since::kNothing, 0, 0},
      {"final Release, then less far", true, Since::kLessFar, 1, 50},
      {"final Release, then farther", true, Since::kFarther, 2, 2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArena();
    FaultyHeap::ReserveBlocks(16);
    QELExpSThreadAllocatorLifeCycle_AddRef();
    Allocate(3000000);
    Allocate(2000000 - 100);
    Allocate(100);
    const QELExpArenaMark mark = Mark();  // block 2, 2,000,000 words used
    ASSERT_EQ(Arena()._blockCount, 2u);
    Allocate(50);
    if (c.release) {
      QELExpSThreadAllocatorLifeCycle_Release();
    } else {
      QELExpSThreadAllocatorLifeCycle_Reset();
    }
    if (c.since == Since::kLessFar) Allocate(50);
    if (c.since == Since::kFarther) {
      Allocate(3000000);
      Allocate(3000000);
      Allocate(3000000);  // three blocks, the mark's block count passed
    }
    Rewind(mark);
    // Less far: the mark lies ahead, nothing changes. Farther: the third
    // block goes back, and the second, obtained after the Reset, is cut at
    // the marked fill; the words before it stay handed out.
    if (c.since == Since::kNothing) {
      ExpectIdle(Arena());
    } else {
      ExpectInUse(Arena(), c.blocks, c.used);
    }
    // The arena serves requests from where it stands (blocks of the
    // reservation cannot be written, only handed out).
    const std::uint64_t blocks = Arena()._blockCount;
    EXPECT_EQ(Allocate(kBlockWords), Arena()._currentBlock);
    EXPECT_EQ(Arena()._blockCount, blocks + 1);
    if (!c.release) QELExpSThreadAllocatorLifeCycle_Release();
    ResetArena();
  }
}

TEST_F(ArenaRewindTest, ARefusedBlockAfterTheMarkLeavesARewindableArena) {
  Allocate(5);
  const QELExpArenaMark mark = Mark();
  Allocate(4000000);
  FaultyHeap::FailAt(0, true);
  EXPECT_THROW(Allocate(1000000), std::bad_alloc);
  FaultyHeap::Clear();
  Rewind(mark);
  ExpectInUse(Arena(), 1, 5);
}

// --- the scope --------------------------------------------------------------------

// The in-circle determinant of four points written on the dyadic numbers,
// which obtains a few hundred words.
int InCircleSign(const double (&p)[8]) {
  const Ring adx = Ring(p[0]) - Ring(p[6]), ady = Ring(p[1]) - Ring(p[7]);
  const Ring bdx = Ring(p[2]) - Ring(p[6]), bdy = Ring(p[3]) - Ring(p[7]);
  const Ring cdx = Ring(p[4]) - Ring(p[6]), cdy = Ring(p[5]) - Ring(p[7]);
  const Ring det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                   (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                   (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
  return static_cast<int>(det.Sign());
}

// Blocks from the heap proper: these ones are written.
class ArenaScopeTest : public FaultyHeapTest {};

TEST_F(ArenaScopeTest, ScopesUnderAHeldReferenceRunInFlatMemoryAndKeepOlderNumbers) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    const Ring kept = Ring(0.1) * Ring(0.3) - Ring(1e-300);
    const std::uint64_t words = WordsInUse();
    const double onCircle[8] = {1, 0, 0, 1, -1, 0, 0, -1};
    int sum = 0;
    for (int i = 0; i < 20000; ++i) {
      const QELExpArenaScope scope;
      sum += InCircleSign(onCircle);
      ASSERT_GT(WordsInUse(), words);
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(WordsInUse(), words) << "every scope gave its words back";
    EXPECT_EQ(Arena()._blockCount, 1u);
    EXPECT_TRUE(kept == Ring(0.1) * Ring(0.3) - Ring(1e-300));
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  EXPECT_EQ(Arena()._blockCount, 0u);
}

TEST_F(ArenaScopeTest, AScopeOnAnIdleArenaLeavesItIdleAndAnExceptionDoesNotStopIt) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "leaving by an exception" : "leaving normally");
    try {
      const QELExpArenaScope scope;
      const Ring product = Ring(0.1) * Ring(0.1);
      EXPECT_EQ(Arena()._blockCount, 1u);
      if (fail && product.IsPositive()) throw std::runtime_error("caller's failure");
    } catch (const std::runtime_error&) {
    }
    ExpectIdle(Arena());
    EXPECT_EQ(Arena()._refCount, 0);
  }
}

}  // namespace
