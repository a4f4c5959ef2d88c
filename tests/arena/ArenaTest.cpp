// The thread arena on the real heap: carving order, block boundaries, the
// length error, alignment, the life-cycle counters, the allocator and the
// digit vector on top of it, the marker, and per-thread records.
#include "support/ArenaFixture.h"

#include <QELExpBigIntegerTS.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using QELExpDetail::kBlockWords;
using QELExpDetail::QELExpThreadArena;
using Allocator = QELExpPoolAllocatorForBigIntTS<unsigned int>;

// Drives the calling thread's arena through the pool allocator, the digit vector and the
// life-cycle functions, and reads the arena record after the steps to see what moved. A request is
// carved from the current block by advancing its used-word count; one that does not fit opens a
// new block, and one longer than a block throws. The checks rest on exact offsets and counts, so
// tests that loop over cases call ResetArena between rounds.
constexpr const char* kLengthError = "Mallocator<T>::allocate() - Integer overflow.";

// A fresh allocator object per call is enough: it holds no state, and the words come from the
// calling thread's arena.
unsigned int* Allocate(std::size_t n) { return Allocator().allocate(n); }

// As integers, addresses can be taken modulo 32 and compared across separate blocks, which pointer
// arithmetic does not define.
std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The capacity reads 1024 even though no table exists yet. The reference count is left out because
// it is independent of idleness; tests check it themselves.
void ExpectIdle(const QELExpThreadArena& a) {
  EXPECT_EQ(a._blockTable, nullptr);
  EXPECT_EQ(a._blockCount, 0u);
  EXPECT_EQ(a._currentBlock, nullptr);
  EXPECT_EQ(a._usedWords, 0u);
  EXPECT_EQ(a._tableCapacity, 1024u);
}

// The invariants of an arena in use, plus the expected block count and fill.
void ExpectInUse(const QELExpThreadArena& a, std::uint64_t blocks, std::uint64_t used) {
  // A failed ASSERT returns from this helper only, before the null table is read; the calling test
  // runs on.
  ASSERT_NE(a._blockTable, nullptr);
  EXPECT_EQ(a._blockCount, blocks);
  // Without a block, the unsigned _blockCount - 1 below would wrap to a huge index.
  ASSERT_GE(a._blockCount, 1u);
  EXPECT_LE(a._blockCount, a._tableCapacity);
  EXPECT_EQ(a._currentBlock, a._blockTable[a._blockCount - 1]);
  for (std::uint64_t i = 0; i < a._blockCount; ++i) EXPECT_NE(a._blockTable[i], nullptr) << "entry " << i;
  EXPECT_EQ(a._usedWords, used);
}

class ArenaAllocateTest : public ArenaTest {};

TEST_F(ArenaAllocateTest, ZeroWordsOnAnIdleArenaReturnNullAndLeaveItIdle) {
  EXPECT_EQ(Allocate(0), nullptr);
  ExpectIdle(Arena());
}

TEST_F(ArenaAllocateTest, ZeroWordsOnAnArenaInUseChangeNothing) {
  Allocate(5);
  // This is a copy of the record, so the later allocation cannot change the values compared
  // against.
  const QELExpThreadArena before = Arena();
  EXPECT_EQ(Allocate(0), nullptr);
  EXPECT_EQ(Arena()._usedWords, before._usedWords);
  EXPECT_EQ(Arena()._currentBlock, before._currentBlock);
  EXPECT_EQ(Arena()._blockCount, 1u);
}

TEST_F(ArenaAllocateTest, FirstRequestSetsUpTableAndBlockAndReturnsTheBlockStart) {
  unsigned int* first = Allocate(1);
  ExpectInUse(Arena(), 1, 1);
  EXPECT_EQ(Arena()._tableCapacity, 1024u);
  EXPECT_EQ(first, Arena()._currentBlock);

  unsigned int* second = Allocate(1);
  // One 4-byte word apart: no header and no padding between requests.
  EXPECT_EQ(Address(second) - Address(first), 4u);
  ExpectInUse(Arena(), 1, 2);
}

TEST_F(ArenaAllocateTest, RequestsInOneBlockAreBackToBackWithoutHeaders) {
  // The sizes add up to 70,647 words, well inside one block of 4,194,304. The odd ones would
  // expose any rounding up of requests.
  const std::size_t sizes[] = {1, 2, 3, 1000, 7, 4096, 1, 65537};
  unsigned int* expected = nullptr;
  std::uint64_t used = 0;
  for (const std::size_t n : sizes) {
    SCOPED_TRACE(n);
    unsigned int* p = Allocate(n);
    // An idle arena has no block, so the expected start is known only after the first request has
    // set one up.
    if (expected == nullptr) expected = Arena()._currentBlock;
    EXPECT_EQ(p, expected);
    used += n;
    expected = p + n;
    ExpectInUse(Arena(), 1, used);
  }
}

TEST_F(ArenaAllocateTest, ARequestThatExactlyFillsTheBlockIsServedFromIt) {
  struct Case {
    const char* name;
    std::size_t before;  // words carved first (0: none)
  };
  // The last case leaves 4,194,304 - 4,194,000 = 304 words. A request for exactly the remainder
  // must still fit, so the fit test has to include equality.
  const Case cases[] = {{"whole block on an idle arena", 0}, {"rest of a started block", 1},
                        {"rest after most of the block", 4194000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArena();
    // A null start marks the idle case, where the whole-block request itself does the set-up.
    unsigned int* start = c.before != 0 ? Allocate(c.before) : nullptr;
    unsigned int* p = Allocate(kBlockWords - c.before);
    ExpectInUse(Arena(), 1, kBlockWords);
    EXPECT_EQ(p, Arena()._currentBlock + c.before);
    if (start != nullptr) {
      EXPECT_EQ(start, Arena()._currentBlock);
    }

    // The next request of any size starts a second block.
    unsigned int* const full = Arena()._currentBlock;
    unsigned int* next = Allocate(1);
    // The used count belongs to the current block alone, so it restarts at 1 here.
    ExpectInUse(Arena(), 2, 1);
    EXPECT_EQ(Arena()._blockTable[0], full);
    EXPECT_NE(Arena()._currentBlock, full);
    EXPECT_EQ(next, Arena()._currentBlock);
  }
}

TEST_F(ArenaAllocateTest, ARequestThatDoesNotFitAbandonsTheTail) {
  unsigned int* first = Allocate(3000000);
  unsigned int* firstBlock = Arena()._currentBlock;
  EXPECT_EQ(first, firstBlock);

  // 3,000,000 + 2,000,000 words exceed 4,194,304, so this request opens a second block.
  unsigned int* second = Allocate(2000000);
  ExpectInUse(Arena(), 2, 2000000);
  EXPECT_EQ(Arena()._blockTable[0], firstBlock);
  EXPECT_EQ(second, Arena()._currentBlock);

  // The 1,194,304 words left in the first block are never handed out.
  unsigned int* small = Allocate(1);
  EXPECT_EQ(small, second + 2000000);
  ExpectInUse(Arena(), 2, 2000001);
}

TEST_F(ArenaAllocateTest, OversizedRequestOnAnIdleArenaLeavesOneEmptyBlock) {
  // A try block instead of EXPECT_THROW, so that the message can be compared as well as the type.
  try {
    Allocate(kBlockWords + 1);
    FAIL() << "no length error";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), kLengthError);
  }
  // Table and block are set up before the length is tested, so the failed request leaves a block
  // with nothing used, and the next request starts there.
  ExpectInUse(Arena(), 1, 0);
  unsigned int* const block = Arena()._currentBlock;
  EXPECT_EQ(Allocate(1), block);
  ExpectInUse(Arena(), 1, 1);
}

TEST_F(ArenaAllocateTest, OversizedRequestOnAnArenaInUseChangesNothing) {
  // The last size is the largest size_t: added to the 3,000,000 used words it would wrap to
  // 2,999,999 and seem to fit.
  const std::size_t sizes[] = {kBlockWords + 1, 2 * kBlockWords, std::size_t{1} << 40, ~std::size_t{0}};
  Allocate(3000000);
  unsigned int* const block = Arena()._currentBlock;
  unsigned int** const table = Arena()._blockTable;
  for (const std::size_t n : sizes) {
    SCOPED_TRACE(n);
    EXPECT_THROW(Allocate(n), std::length_error);
    ExpectInUse(Arena(), 1, 3000000);
    EXPECT_EQ(Arena()._currentBlock, block);
    EXPECT_EQ(Arena()._blockTable, table);
  }
}

TEST_F(ArenaAllocateTest, BlocksAndTheTableAre32ByteAligned) {
  // Two full blocks force the third request into a block of its own, giving three to compare.
  Allocate(kBlockWords);
  Allocate(kBlockWords);
  Allocate(3);
  ExpectInUse(Arena(), 3, 3);
  EXPECT_EQ(Address(Arena()._blockTable) % 32, 0u);
  for (std::uint64_t i = 0; i < Arena()._blockCount; ++i) {
    EXPECT_EQ(Address(Arena()._blockTable[i]) % 32, 0u) << "block " << i;
  }
  // Blocks are distinct and do not overlap.
  const std::uint64_t bytes = kBlockWords * sizeof(unsigned int);
  for (std::uint64_t i = 0; i < 3; ++i) {
    for (std::uint64_t j = i + 1; j < 3; ++j) {
      const std::uintptr_t a = Address(Arena()._blockTable[i]);
      const std::uintptr_t b = Address(Arena()._blockTable[j]);
      // Ranges are half-open, so one block may begin exactly where another ends.
      EXPECT_TRUE(a + bytes <= b || b + bytes <= a) << i << " and " << j;
    }
  }
}

TEST_F(ArenaAllocateTest, CarvedWordsAreWritableToTheLastWordOfTheBlock) {
  // Under the address sanitizer this proves that the block really is 16 MiB.
  unsigned int* p = Allocate(kBlockWords);
  p[0] = 1;
  p[kBlockWords - 1] = 2;
  EXPECT_EQ(p[0] + p[kBlockWords - 1], 3u);
}

// --- life cycle ------------------------------------------------------------------

class ArenaLifeCycleTest : public ArenaTest {};

TEST_F(ArenaLifeCycleTest, ResetMakesTheArenaIdleAndLeavesTheCount) {
  for (const std::int64_t count : {std::int64_t{0}, std::int64_t{5}, std::int64_t{-3}}) {
    SCOPED_TRACE(count);
    Allocate(3000000);
    Allocate(2000000);
    // The count is set directly, since Reset must leave it alone whatever it is, even negative.
    Arena()._refCount = count;
    QELExpSThreadAllocatorLifeCycle_Reset();
    ExpectIdle(Arena());
    EXPECT_EQ(Arena()._refCount, count);
    // Usable again at once.
    EXPECT_EQ(Allocate(1), Arena()._currentBlock);
    ResetArena();
  }
}

TEST_F(ArenaLifeCycleTest, ResetOnAnIdleArenaOnlyRestoresTheTableCapacity) {
  // An idle arena never holds another capacity; force one to see Reset act.
  Arena()._tableCapacity = 4096;
  // A nonzero count shows that Reset acts without looking at the references and does not clear
  // them.
  Arena()._refCount = 2;
  QELExpSThreadAllocatorLifeCycle_Reset();
  ExpectIdle(Arena());
  EXPECT_EQ(Arena()._refCount, 2);
  QELExpSThreadAllocatorLifeCycle_Reset();
  ExpectIdle(Arena());
}

// Only a Release that lands on zero resets. In the last case the count goes to -1 and AddRef
// brings it back to 0, yet the blocks stay.
TEST_F(ArenaLifeCycleTest, ReleaseResetsOnlyWhenTheCountBecomesExactlyZero) {
  enum Step { kAddRef, kRelease };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int64_t count;
    bool reset;
  };
  const Case cases[] = {
      {"AddRef", {kAddRef}, 1, false},
      {"AddRef Release", {kAddRef, kRelease}, 0, true},
      {"AddRef AddRef Release", {kAddRef, kAddRef, kRelease}, 1, false},
      {"AddRef AddRef Release Release", {kAddRef, kAddRef, kRelease, kRelease}, 0, true},
      {"Release on zero is not clamped", {kRelease}, -1, false},
      {"Release Release", {kRelease, kRelease}, -2, false},
      {"Release then AddRef back to zero", {kRelease, kAddRef}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected counts start from 0, so the previous case's count has to be cleared along with
    // its blocks.
    ResetArena();
    // Ten carved words make a reset visible: afterwards the arena is either idle or still holds
    // exactly these.
    Allocate(10);
    unsigned int* const block = Arena()._currentBlock;
    for (const Step s : c.steps) {
      if (s == kAddRef) {
        QELExpSThreadAllocatorLifeCycle_AddRef();
      } else {
        QELExpSThreadAllocatorLifeCycle_Release();
      }
    }
    EXPECT_EQ(Arena()._refCount, c.count);
    if (c.reset) {
      ExpectIdle(Arena());
    } else {
      ExpectInUse(Arena(), 1, 10);
      EXPECT_EQ(Arena()._currentBlock, block);
    }
  }
}

TEST_F(ArenaLifeCycleTest, AllocationNeedsNoReference) {
  EXPECT_NE(Allocate(1), nullptr);
  EXPECT_EQ(Arena()._refCount, 0);
  ExpectInUse(Arena(), 1, 1);
}

TEST_F(ArenaLifeCycleTest, TheMarkerReturnsOneAndTouchesNothing) {
  Allocate(7);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic(), 1);
  ExpectInUse(Arena(), 1, 7);
  EXPECT_EQ(Arena()._refCount, 0);
}

// --- the allocator and the digit vector ------------------------------------------------

class ArenaAllocatorTest : public ArenaTest {};

TEST_F(ArenaAllocatorTest, AllObjectsAreInterchangeable) {
  const Allocator a;
  const Allocator b;
  const QELExpPoolAllocatorForBigIntTS<char> other;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // Comparison and conversion across value types are what containers rely on when they rebind an
  // allocator.
  EXPECT_TRUE(a == other);
  EXPECT_TRUE(Allocator(other) == a);
  // With this trait true, containers may take over each other's storage without comparing
  // allocators.
  static_assert(std::allocator_traits<Allocator>::is_always_equal::value);

  // Whichever object carves, the words come from the one thread arena.
  unsigned int* p = Allocator().allocate(3);
  unsigned int* q = Allocator(other).allocate(3);
  EXPECT_EQ(q, p + 3);
}

TEST_F(ArenaAllocatorTest, DeallocateGivesNothingBack) {
  Allocator a;
  unsigned int* p = a.allocate(100);
  // Carved words come back only when the whole arena is reset, so the next request continues at p
  // + 100.
  a.deallocate(p, 100);
  EXPECT_EQ(Arena()._usedWords, 100u);
  EXPECT_EQ(a.allocate(1), p + 100);
}

TEST_F(ArenaAllocatorTest, MaxSizeIsTheGeneralBoundNotTheBlock) {
  const std::size_t bound = (std::size_t{1} << 62) - 1;
  EXPECT_EQ(Allocator().max_size(), bound);
  // Containers ask through the traits, so both routes must give the same bound.
  EXPECT_EQ(std::allocator_traits<Allocator>::max_size(Allocator()), bound);
}

TEST_F(ArenaAllocatorTest, AVectorLongerThanABlockFailsInTheArena) {
  // The vector's own limit is far away, so its request reaches the arena and
  // fails there with the arena's error.
  try {
    QELExpDigitVector v(kBlockWords + 1);
    FAIL() << "no length error";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), kLengthError);
  }
  // The vector's request met an idle arena, so set-up had already left one empty block when the
  // length test threw.
  ExpectInUse(Arena(), 1, 0);
}

TEST_F(ArenaAllocatorTest, AVectorGrowingBeyondABlockFailsAndKeepsItsWords) {
  // The sized constructor requests exactly 3,000,000 words, which the capacity check confirms
  // before growth is tried.
  QELExpDigitVector v(3000000, 7u);
  const unsigned int* const data = v.data();
  ASSERT_EQ(v.capacity(), 3000000u);
  const std::uint64_t used = Arena()._usedWords;
  // 3,000,001 words would fit in one block; the grown capacity does not.
  try {
    // Doubling asks for 6,000,000 words, and even growth by half for 4,500,000; both exceed a
    // block.
    v.push_back(1);
    FAIL() << "no length error";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), kLengthError);
  }
  // push_back obtains the new storage before it gives up the old, so a throw there leaves size,
  // data and contents as they were.
  EXPECT_EQ(v.size(), 3000000u);
  EXPECT_EQ(v.data(), data);
  EXPECT_EQ(v.back(), 7u);
  ExpectInUse(Arena(), 1, used);
}

TEST_F(ArenaAllocatorTest, DigitVectorCopiesRequestExactlyTheirSize) {
  QELExpDigitVector source(37, 1u);
  source.resize(5);  // shrinking only moves the end
  // The source keeps its capacity of 37, but a copy is sized by its 5 elements.
  EXPECT_EQ(WordsRequested([&] { QELExpDigitVector copy(source); }), 5u);
  const QELExpDigitVector empty;
  EXPECT_EQ(WordsRequested([&] { QELExpDigitVector copy(empty); }), 0u);
}

// --- threads ------------------------------------------------------------------------------

static_assert(std::is_trivially_destructible_v<QELExpThreadArena>,
              "nothing may run when a thread ends");

TEST_F(ArenaLifeCycleTest, EveryThreadStartsWithAnIdleRecordOfItsOwn) {
  Allocate(11);
  // Were the count shared, the other thread's Release would take it from 1 to 0 and reset this
  // arena.
  QELExpSThreadAllocatorLifeCycle_AddRef();
  const QELExpThreadArena* const mine = &Arena();

  QELExpThreadArena seen{};
  const QELExpThreadArena* theirs = nullptr;
  unsigned int* theirWords = nullptr;
  unsigned int* theirBlock = nullptr;
  std::thread t([&] {
    theirs = &Arena();
    // The record is copied before the thread's first allocation, to catch it in its starting
    // state.
    seen = Arena();
    theirWords = Allocate(3);
    theirBlock = Arena()._currentBlock;
    QELExpSThreadAllocatorLifeCycle_Release();  // -1 here: resets nothing
    // Nothing frees the arena when a thread ends, so the thread has to give its block and table
    // back itself.
    QELExpSThreadAllocatorLifeCycle_Reset();
  });
  // The thread writes these locals by reference; they may be read only after join.
  t.join();

  EXPECT_NE(theirs, mine);
  EXPECT_EQ(seen._blockTable, nullptr);
  EXPECT_EQ(seen._blockCount, 0u);
  EXPECT_EQ(seen._currentBlock, nullptr);
  EXPECT_EQ(seen._usedWords, 0u);
  EXPECT_EQ(seen._tableCapacity, 1024u);
  EXPECT_EQ(seen._refCount, 0);
  // The thread's block is already freed, so these pointers are only compared, not followed.
  EXPECT_EQ(theirWords, theirBlock);
  EXPECT_NE(theirBlock, Arena()._currentBlock);

  // This thread's arena saw none of it.
  ExpectInUse(Arena(), 1, 11);
  EXPECT_EQ(Arena()._refCount, 1);
}

}  // namespace
