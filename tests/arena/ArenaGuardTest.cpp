// The arena scope guard: one reference for its scope, dropped on every exit,
// exceptions included; what happens to a number made outside any bracket;
// and, in the AddressSanitizer build, that reading a number whose arena was
// reset is reported rather than silently wrong.
#include "ring/RingInternal.h"
#include "support/ArenaFixture.h"

#include <QELExpArenaGuard.h>
#include <QELExpBigIntegerTS.h>
#include <QELExpFloatRingExtensionTS.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define QELEXP_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELEXP_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using Ring = QELExpFloatRingExtensionTS;

static_assert(std::is_default_constructible_v<QELExpArenaGuard>);
static_assert(!std::is_copy_constructible_v<QELExpArenaGuard> && !std::is_copy_assignable_v<QELExpArenaGuard>,
              "a reference belongs to one scope");
static_assert(!std::is_move_constructible_v<QELExpArenaGuard> && !std::is_move_assignable_v<QELExpArenaGuard>,
              "a moved-from guard would have to remember not to release");
static_assert(std::is_nothrow_destructible_v<QELExpArenaGuard>);

class ArenaGuardTest : public ArenaTest {
 protected:
  static bool Idle() { return Arena()._blockCount == 0; }
};

/// A function that brackets its own computation, as the predicates do.
int BracketedSign(double x) {
  QELExpArenaGuard guard;
  const Ring square = Ring(x) * Ring(x);
  return (square - Ring(0.25)).Sign();
}

TEST_F(ArenaGuardTest, HoldsOneReferenceForItsScope) {
  {
    QELExpArenaGuard guard;
    EXPECT_EQ(Arena()._refCount, 1);
    const Ring product = Ring(3.0) * Ring(7.0);
    EXPECT_FALSE(Idle());
    EXPECT_EQ(product.Estimate(), 21.0);
  }
  EXPECT_EQ(Arena()._refCount, 0);
  EXPECT_TRUE(Idle()) << "the Release that brought the count to zero reset the arena";
}

TEST_F(ArenaGuardTest, NestedGuardsResetOnlyWhenTheOutermostEnds) {
  QELExpArenaGuard outer;
  const Ring kept = Ring(3.0) * Ring(7.0);
  EXPECT_EQ(BracketedSign(0.75), QELExpSignPositive);
  EXPECT_EQ(Arena()._refCount, 1);
  EXPECT_FALSE(Idle());
  EXPECT_EQ(kept.Estimate(), 21.0) << "the inner Release left the count at 1 and freed nothing";
}

TEST_F(ArenaGuardTest, AnExceptionLeavingTheScopeDropsTheReference) {
  // Without the guard one escaping exception leaves the count at 1, and no
  // later bracket of the thread frees anything again.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    EXPECT_THROW(
        {
          QELExpArenaGuard guard;
          const Ring product = Ring(0.1) * Ring(0.1);
          if (product.IsPositive()) throw std::runtime_error("caller's failure");
        },
        std::runtime_error);
    EXPECT_EQ(Arena()._refCount, 0);
    EXPECT_TRUE(Idle());
  }
}

TEST_F(ArenaGuardTest, TheLibrarysOwnExceptionsLeaveTheCountBalancedToo) {
  // Exponents 2^28 bits apart cannot be aligned within one block: the sum
  // ends in the arena's length error.
  EXPECT_THROW(
      {
        QELExpArenaGuard guard;
        const Ring far = QELExpDetail::RingAccess::FromParts(QELExpBigIntegerTS(1), 1 << 28);
        Ring sum = far + Ring(1.0);
        ADD_FAILURE() << "the sum was formed: " << sum.size() << " words";
      },
      std::length_error);
  EXPECT_EQ(Arena()._refCount, 0);
  EXPECT_TRUE(Idle());
}

TEST_F(ArenaGuardTest, ANumberMadeOutsideAnyBracketLivesOnlyUntilTheNextBracketEnds) {
  // With the count at 0, the first bracketed call takes it to 1 and its
  // Release back to 0: the arena is reset under every number made before.
  const Ring unbracketed = Ring(3.0) * Ring(7.0);
  ASSERT_FALSE(Idle());
  EXPECT_EQ(BracketedSign(0.75), QELExpSignPositive);
  EXPECT_TRUE(Idle()) << "the words of `unbracketed` are gone; it may only be destroyed";
}

TEST_F(ArenaGuardTest, AGuardAroundTheCallsKeepsSuchANumber) {
  QELExpArenaGuard keep;
  const Ring kept = Ring(3.0) * Ring(7.0);
  for (int call = 0; call < 3; ++call) EXPECT_EQ(BracketedSign(0.5), QELExpSignZero);
  EXPECT_FALSE(Idle());
  EXPECT_EQ(kept.Estimate(), 21.0);
}

// In the AddressSanitizer build a read of the words of a number whose arena
// was reset is a heap-use-after-free: the blocks go back to the heap at once.
// Elsewhere nothing is checked, and such a read may crash or silently return
// whatever the heap put there since.
TEST(ArenaGuardDeathTest, ReadingANumberAfterItsArenaWasResetIsReportedUnderAddressSanitizer) {
#ifndef QELEXP_TEST_ADDRESS_SANITIZER
  GTEST_SKIP() << "only the AddressSanitizer build (preset asan) can tell";
#else
  EXPECT_DEATH(
      {
        ArenaTest::ResetArena();
        const Ring unbracketed = Ring(3.0) * Ring(7.0);
        (void)BracketedSign(0.75);
        (void)unbracketed.Estimate();
      },
      "heap-use-after-free");
  ArenaTest::ResetArena();
#endif
}

}  // namespace
