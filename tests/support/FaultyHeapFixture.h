// Fixture for tests that make the arena's heap refuse requests: an idle arena
// and a heap that refuses nothing at the start and end of every test, and a way
// to bring the next heap request about at a chosen moment.
#ifndef QELEXP_TESTS_SUPPORT_FAULTYHEAPFIXTURE_H
#define QELEXP_TESTS_SUPPORT_FAULTYHEAPFIXTURE_H

#include "support/ArenaFixture.h"
#include "support/FaultyHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

class FaultyHeapTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    FaultyHeap::Clear();
  }
  void TearDown() override {
    FaultyHeap::Clear();
    ArenaTest::TearDown();
  }

  /// Leaves exactly `room` free words in the current block (opening a new
  /// block first when fewer are left), so that the first request that needs
  /// more goes to the heap for a new block.
  static void LeaveRoom(std::uint64_t room) {
    using QELExpDetail::kBlockWords;
    // Through the allocator, as the library asks: GCC 12's UBSan has been seen
    // to flag the inlined thread-local access of a direct call as a null
    // member access.
    const auto AllocateWords = [](std::size_t n) { QELExpPoolAllocatorForBigIntTS<unsigned int>().allocate(n); };
    AllocateWords(1);
    std::uint64_t left = kBlockWords - Arena()._usedWords;
    if (left < room) {
      if (left != 0) AllocateWords(static_cast<std::size_t>(left));
      AllocateWords(1);
      left = kBlockWords - Arena()._usedWords;
    }
    if (left > room) AllocateWords(static_cast<std::size_t>(left - room));
    ASSERT_EQ(kBlockWords - Arena()._usedWords, room);
  }

  /// Uses up the current block and makes the heap refuse every request from
  /// now on, so that the next request of any size fails.
  static void RefuseTheNextRequest() {
    LeaveRoom(0);
    FaultyHeap::FailAt(0, true);
  }

  /// Runs f() with `room` words left in the block and the heap refusing
  /// everything; true when it threw std::bad_alloc. The heap is back to normal
  /// afterwards.
  template <class F>
  static bool RefusedWithRoom(std::uint64_t room, F&& f) {
    LeaveRoom(room);
    FaultyHeap::FailAt(0, true);
    bool threw = false;
    try {
      f();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    FaultyHeap::Clear();
    return threw;
  }

  /// The least room in which run() goes through without a new block: the most
  /// words it holds at once. A long product gives words back to the arena as
  /// it goes, so this can exceed what it keeps. run() rebuilds its operands
  /// each time (after a fresh ResetArena) and returns true when it threw
  /// std::bad_alloc; `from` is a room known not to be enough, or 0.
  template <class F>
  static std::uint64_t LeastRoom(F&& run, std::uint64_t from = 0) {
    std::uint64_t lo = from, hi = from + 1;
    while (hi < QELExpDetail::kBlockWords && run(hi)) {
      lo = hi + 1;
      hi = std::min<std::uint64_t>(2 * hi, QELExpDetail::kBlockWords);
    }
    while (lo < hi) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (run(mid)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
};

#endif  // QELEXP_TESTS_SUPPORT_FAULTYHEAPFIXTURE_H
