// The heap the library ships with: the block and the table a Reset gives
// back are the ones the next first use gets; a kept block holds only a few
// pages of memory, whatever the computation before wrote (rewinds included);
// and what a thread keeps goes back to the system when it ends, also when
// the arena is used again from a destructor that runs after that.
//
// The AddressSanitizer build takes its blocks from malloc and keeps nothing,
// so that reads after a Reset are reported; these tests skip there.
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QELEXP_TEST_HEAP_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELEXP_TEST_HEAP_FROM_MALLOC 1
#endif
#endif

namespace {

using QELExpDetail::kBlockBytes;
using QELExpDetail::kBlockWords;

unsigned int* Allocate(std::size_t n) { return QELExpPoolAllocatorForBigIntTS<unsigned int>().allocate(n); }

#if defined(_WIN32)

const std::size_t kPage = [] {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<std::size_t>(info.dwPageSize);
}();

// The pages of [p, p + bytes) that hold memory (are in the working set), in
// bytes; -1 when any of them is not committed at all.
std::int64_t ResidentBytes(const void* p, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes + kPage - 1) & ~(kPage - 1);
  for (std::uintptr_t at = start; at < end;) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 || region.State != MEM_COMMIT) {
      return -1;
    }
    at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
  }
  std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages((end - start) / kPage);
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i].VirtualAddress = reinterpret_cast<void*>(start + i * kPage);
  if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                         static_cast<DWORD>(pages.size() * sizeof(PSAPI_WORKING_SET_EX_INFORMATION)))) {
    return -2;
  }
  std::int64_t resident = 0;
  for (const auto& page : pages) resident += page.VirtualAttributes.Valid ? static_cast<std::int64_t>(kPage) : 0;
  return resident;
}

#else

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// The pages of [p, p + bytes) that hold memory, in bytes; -1 when any of them
// is not mapped at all.
std::int64_t ResidentBytes(const void* p, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes + kPage - 1) & ~(kPage - 1);
  std::vector<unsigned char> pages((end - start) / kPage);
  if (mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0) return errno == ENOMEM ? -1 : -2;
  std::int64_t resident = 0;
  for (const unsigned char page : pages) resident += (page & 1) != 0 ? static_cast<std::int64_t>(kPage) : 0;
  return resident;
}

#endif

bool Mapped(const void* p) { return ResidentBytes(p, 1) >= 0; }

// Every page of the first `words` words of the current block, written.
void Write(unsigned int* p, std::size_t words) {
  for (std::size_t i = 0; i < words; i += kPage / sizeof(unsigned int)) p[i] = 1;
  if (words != 0) p[words - 1] = 1;
}

// What a kept block may still hold: 64 KiB and the page the heap's header
// shares with the block's start.
const std::int64_t kKeptAtMost = (64 << 10) + static_cast<std::int64_t>(kPage);

class ArenaKeptMemoryTest : public ArenaTest {
 protected:
  void SetUp() override {
#ifdef QELEXP_TEST_HEAP_FROM_MALLOC
    GTEST_SKIP() << "the AddressSanitizer build keeps nothing";
#endif
    ArenaTest::SetUp();
  }
};

TEST_F(ArenaKeptMemoryTest, TheNextFirstUseGetsTheBlockAndTableTheLastResetGaveBack) {
  Write(Allocate(100), 100);
  unsigned int* const block = Arena()._currentBlock;
  unsigned int** const table = Arena()._blockTable;
  for (int bracket = 0; bracket < 3; ++bracket) {
    SCOPED_TRACE(bracket);
    QELExpSThreadAllocatorLifeCycle_Reset();
    EXPECT_TRUE(Mapped(block));
    EXPECT_EQ(Allocate(1), block);
    EXPECT_EQ(Arena()._blockTable, table);
    EXPECT_EQ(Arena()._tableCapacity, 1024u);
  }
  // One block is kept, not every block: the second of a Reset is a new one.
  Allocate(kBlockWords);
  unsigned int* const second = Arena()._currentBlock;
  ASSERT_NE(second, block);
  QELExpSThreadAllocatorLifeCycle_Reset();
  EXPECT_EQ(Mapped(block), true);
  Allocate(kBlockWords);
  Allocate(1);
  EXPECT_EQ(Arena()._blockTable[0], block);
  EXPECT_NE(Arena()._blockTable[1], block);
}

// How the computation left the block, and what the kept block may hold.
TEST_F(ArenaKeptMemoryTest, AKeptBlockHoldsAFewPagesWhateverWasWrittenBefore) {
  struct Case {
    const char* name;
    void (*compute)();
    bool small;  // written no further than the kept size: nothing discarded
  };
  const Case cases[] = {
      {"a few words", [] { Write(Allocate(500), 500); }, true},
      {"the whole block", [] { Write(Allocate(kBlockWords), kBlockWords); }, false},
      // The fill at the Reset says 11 words; 4 MiB were written before.
      {"a rewind lowered the fill",
       [] {
         Allocate(1);
         const QELExpArenaMark mark = QELExpSThreadAllocatorLifeCycle_Mark();
         Write(Allocate(1 << 20), 1 << 20);
         QELExpSThreadAllocatorLifeCycle_Rewind(mark);
         Allocate(10);
       },
       false},
      // The first block, kept, is no longer the current one.
      {"two blocks written to the end",
       [] {
         Write(Allocate(kBlockWords), kBlockWords);
         Write(Allocate(kBlockWords), kBlockWords);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetArena();
    c.compute();
    unsigned int* const first = Arena()._blockTable[0];
    QELExpSThreadAllocatorLifeCycle_Reset();
    // Whichever block the heap kept, it is the next one handed out.
    Allocate(1);
    unsigned int* const kept = Arena()._currentBlock;
    const std::int64_t resident = ResidentBytes(kept, kBlockBytes);
    EXPECT_GE(resident, 0);
    EXPECT_LE(resident, kKeptAtMost);
    if (c.small) {
      EXPECT_EQ(kept, first);
      EXPECT_GE(resident, static_cast<std::int64_t>(500 * sizeof(unsigned int)))
          << "the pages written stay: nothing was discarded";
    }
  }
}

// Under a held reference a rewind that gives a block back keeps its pages for
// the computation that goes on (no page is faulted in again); the Release
// that makes the arena idle drops them.
TEST_F(ArenaKeptMemoryTest, ARewindKeepsTheBlocksPagesUntilTheArenaBecomesIdle) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  const QELExpArenaMark mark = QELExpSThreadAllocatorLifeCycle_Mark();
  Write(Allocate(kBlockWords), kBlockWords);
  unsigned int* const first = Arena()._currentBlock;
  Write(Allocate(kBlockWords), kBlockWords);
  unsigned int* const second = Arena()._currentBlock;
  QELExpSThreadAllocatorLifeCycle_Rewind(mark);
  ASSERT_EQ(Arena()._blockCount, 1u);
  EXPECT_GT(ResidentBytes(second, kBlockBytes), static_cast<std::int64_t>(kBlockBytes / 2))
      << "the block a rewind gave back is kept whole";
  Allocate(kBlockWords);
  Allocate(1);
  EXPECT_EQ(Arena()._blockTable[1], second);
  QELExpSThreadAllocatorLifeCycle_Release();
  // Idle: one block kept, with at most the kept size of memory.
  Allocate(1);
  unsigned int* const kept = Arena()._currentBlock;
  EXPECT_TRUE(kept == first || kept == second);
  EXPECT_LE(ResidentBytes(kept, kBlockBytes), kKeptAtMost);
  EXPECT_FALSE(Mapped(kept == first ? second : first));
}

TEST_F(ArenaKeptMemoryTest, AThreadsKeptMemoryGoesBackWhenItEnds) {
  unsigned int* block = nullptr;
  unsigned int** table = nullptr;
  std::thread([&] {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    Write(Allocate(1000), 1000);
    block = QELExpDetail::CurrentArena()._currentBlock;
    table = QELExpDetail::CurrentArena()._blockTable;
    QELExpSThreadAllocatorLifeCycle_Release();
    // Kept by the thread, and still mapped while it runs.
    EXPECT_TRUE(Mapped(block));
    EXPECT_TRUE(Mapped(table));
  }).join();
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(Mapped(block));
  EXPECT_FALSE(Mapped(table));
}

// A thread-local object constructed before the heap first kept anything is
// destroyed after the heap gave its kept memory back; a bracket in its
// destructor must neither crash nor leave anything behind.
struct BracketAtThreadEnd {
  unsigned int** block = nullptr;
  ~BracketAtThreadEnd() {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    Write(Allocate(1000), 1000);
    *block = QELExpDetail::CurrentArena()._currentBlock;
    QELExpSThreadAllocatorLifeCycle_Release();
  }
};

thread_local BracketAtThreadEnd tLate;

TEST_F(ArenaKeptMemoryTest, ABracketInALaterThreadLocalDestructorLeavesNothingBehind) {
#if defined(__MINGW32__)
  // Not this test's question there: MinGW-w64 frees a thread's emulated
  // thread-locals before it runs their destructors, so tLate's destructor
  // would read freed memory. The heap's own thread-end return does not rely
  // on a destructor there (Heap.cpp).
  GTEST_SKIP() << "thread-local destructors run after the thread-locals are freed";
#endif
  unsigned int* early = nullptr;
  unsigned int* late = nullptr;
  std::thread([&] {
    tLate.block = &late;  // constructed first, destroyed last
    QELExpSThreadAllocatorLifeCycle_AddRef();
    Allocate(10);
    early = QELExpDetail::CurrentArena()._currentBlock;
    QELExpSThreadAllocatorLifeCycle_Release();
  }).join();
  ASSERT_NE(early, nullptr);
  ASSERT_NE(late, nullptr);
  EXPECT_FALSE(Mapped(early));
  EXPECT_FALSE(Mapped(late));
}

}  // namespace
