// Big integer values over a heap that refuses on demand: a failed copy
// assignment has already let go of the target's storage, and the operations
// that obtain storage pass the arena's error on unchanged.
#include <QELExpBigIntegerTS.h>

#include "integer/BigIntegerInternal.h"
#include "support/FaultyHeap.h"
#include "support/FaultyHeapFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <vector>

namespace {

using Big = QELExpBigIntegerTS;
using QELExpDetail::BigIntegerAccess;
using QELExpDetail::kBlockWords;

// Copies the words, lowest first, into a digit vector that Make takes over, so building an operand
// itself obtains storage and has to happen before a refusal is armed.
Big Make(const std::vector<unsigned int>& words, QELExpSign_t sign) {
  return BigIntegerAccess::Make(QELExpDigitVector(words.begin(), words.end()), sign);
}

using BigIntegerValueFaultTest = FaultyHeapTest;

TEST_F(BigIntegerValueFaultTest, AFailedCopyAssignmentLeavesTheTargetWithoutWordsAndItsSign) {
  Big target = Make({1, 2}, QELExpSignNegative);
  const Big source = Make({7, 8, 9}, QELExpSignPositive);
  // The target holds two words and the source three, so the assignment cannot reuse the old
  // storage and has to make the request that is refused.
  RefuseTheNextRequest();
  EXPECT_THROW(target = source, std::bad_alloc);
  EXPECT_EQ(target.size(), 0u);
  EXPECT_EQ(BigIntegerAccess::Digits(target).capacity(), 0u);
  EXPECT_EQ(BigIntegerAccess::Digits(target).data(), nullptr);
  EXPECT_EQ(target.Sign(), QELExpSignNegative);
  // The source is untouched, and the target is usable again.
  EXPECT_EQ(BigIntegerAccess::Digits(source).size(), 3u);
  FaultyHeap::Clear();
  // With capacity 0 the target must obtain storage for three words here, which shows that the
  // failed attempt left it in a state that can be assigned to.
  target = source;
  EXPECT_EQ(BigIntegerAccess::Digits(target), BigIntegerAccess::Digits(source));
  EXPECT_EQ(target.Sign(), QELExpSignPositive);
}

TEST_F(BigIntegerValueFaultTest, ACopyAssignmentThatFitsNeedsNoStorage) {
  // Shrinking from four words to one keeps the storage, so the three words of the source fit by
  // capacity although the target's size is 1.
  QELExpDigitVector room(4, 0u);
  room.resize(1);
  Big target = BigIntegerAccess::Make(std::move(room), QELExpSignNegative);
  const unsigned int* storage = BigIntegerAccess::Digits(target).data();
  const Big source = Make({7, 8, 9}, QELExpSignPositive);
  // The refusal stays armed during the assignment: a request would throw as well as change the
  // count compared at the end.
  RefuseTheNextRequest();
  const std::int64_t requests = FaultyHeap::Requests();
  target = source;
  EXPECT_EQ(BigIntegerAccess::Digits(target).data(), storage);
  EXPECT_EQ(BigIntegerAccess::Digits(target), BigIntegerAccess::Digits(source));
  EXPECT_EQ(target.Sign(), QELExpSignPositive);
  EXPECT_EQ(FaultyHeap::Requests(), requests);
}

TEST_F(BigIntegerValueFaultTest, OperationsThatObtainStoragePassTheRefusalOn) {
  // The words and the sign are both non-zero because unary minus of a value with sign 0 yields no
  // words and would make no request to refuse.
  const Big source = Make({1, 2, 3}, QELExpSignUndefined);
  struct Case {
    const char* name;
    std::function<void()> operation;
  };
  const Case cases[] = {
      {"from int", [] { Big x(-5); }},
      {"from one word", [] { Big x(5u, QELExpSignPositive); }},
      {"from two words", [] { Big x(0u, 5u, QELExpSignNegative); }},
      {"copy", [&] { Big x(source); }},
      {"private copy", [&] { Big x = BigIntegerAccess::MakeCopy(BigIntegerAccess::Digits(source), QELExpSignZero); }},
      {"unary minus", [&] { Big x = -source; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyHeap::FailAt(-1);
    RefuseTheNextRequest();
    const std::uint64_t blocks = Arena()._blockCount;
    const std::int64_t requests = FaultyHeap::Requests();
    EXPECT_THROW(c.operation(), std::bad_alloc);
    EXPECT_EQ(Arena()._blockCount, blocks);
    // The refused attempt is counted too, so a difference of exactly one means that the operation
    // asked once and did not retry.
    EXPECT_EQ(FaultyHeap::Requests(), requests + 1);
  }
  FaultyHeap::Clear();
}

}  // namespace
