// Fixture for internal tests: every test starts and ends with an idle arena and
// a zero reference count, and can measure how many words an operation asked
// the arena for.
#ifndef QELEXP_TESTS_SUPPORT_ARENAFIXTURE_H
#define QELEXP_TESTS_SUPPORT_ARENAFIXTURE_H

#include "arena/ThreadArena.h"

#include <gtest/gtest.h>

#include <cstdint>

class ArenaTest : public ::testing::Test {
 public:
  static void ResetArena() {
    QELExpSThreadAllocatorLifeCycle_Reset();
    QELExpDetail::CurrentArena()._refCount = 0;
  }

  static QELExpDetail::QELExpThreadArena& Arena() { return QELExpDetail::CurrentArena(); }

  /// Words handed out so far, over all blocks, abandoned tails included.
  static std::uint64_t WordsInUse() {
    const auto& a = Arena();
    if (a._blockCount == 0) return 0;
    return (a._blockCount - 1) * QELExpDetail::kBlockWords + a._usedWords;
  }

  /// Words that f() requested from the arena; exact as long as no request
  /// opened a new block.
  template <class F>
  static std::uint64_t WordsRequested(F&& f) {
    const std::uint64_t before = WordsInUse();
    f();
    return WordsInUse() - before;
  }

 protected:
  void SetUp() override { ResetArena(); }
  void TearDown() override { ResetArena(); }
};

#endif  // QELEXP_TESTS_SUPPORT_ARENAFIXTURE_H
