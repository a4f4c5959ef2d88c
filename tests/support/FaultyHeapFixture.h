// Fixture for tests that make the arena's heap refuse requests: an idle arena
// and a heap that refuses nothing at the start and end of every test, and a way
// to bring the next heap request about at a chosen moment.
#ifndef QELEXP_TESTS_SUPPORT_FAULTYHEAPFIXTURE_H
#define QELEXP_TESTS_SUPPORT_FAULTYHEAPFIXTURE_H

#include "support/ArenaFixture.h"
#include "support/FaultyHeap.h"

#include <gtest/gtest.h>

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
};

#endif  // QELEXP_TESTS_SUPPORT_FAULTYHEAPFIXTURE_H
