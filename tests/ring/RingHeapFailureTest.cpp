// The arena's std::bad_alloc through the dyadic numbers: whichever request of
// an operation is refused, the operands (and a compound operator's left
// operand) are left as they were; a refused copy assignment leaves its target
// without words but with its sign and exponent, ready to be assigned again.
#include "RingTestSupport.h"
#include "support/FaultyHeap.h"
#include "support/FaultyHeapFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

namespace {

using Oracle::MakeRing;
using Oracle::Value;
using QELExpDetail::kBlockWords;
using RingTest::HasRepr;
using RingTest::Ring;
using RingTest::SameRepr;

constexpr QELExpSign_t kPos = QELExpSignPositive;
constexpr QELExpSign_t kNeg = QELExpSignNegative;

using RingHeapFailureTest = FaultyHeapTest;

TEST_F(RingHeapFailureTest, RefusedConstructionsThrow) {
  const Ring source = MakeRing({1, 2, 3}, kNeg, 9);
  EXPECT_TRUE(RefusedWithRoom(1, [] { const Ring x(1.0); }));
  EXPECT_TRUE(RefusedWithRoom(2, [&] { const Ring x(source); }));
  EXPECT_FALSE(RefusedWithRoom(0, [] { const Ring x(0.0); }));
  EXPECT_FALSE(RefusedWithRoom(0, [] { const Ring x; }));
  EXPECT_TRUE(SameRepr(source, MakeRing({1, 2, 3}, kNeg, 9)));
}

TEST_F(RingHeapFailureTest, RefusedCopyAssignmentLeavesSignAndExponentWithoutWords) {
  const Ring source = MakeRing({1, 2, 3}, kNeg, 9);
  Ring target(1.0);
  EXPECT_TRUE(RefusedWithRoom(0, [&] { target = source; }));
  EXPECT_TRUE(HasRepr(target, kPos, {}, -52));
  target = source;
  EXPECT_TRUE(SameRepr(target, source));

  // A target with room enough reuses its storage and asks for nothing.
  Ring roomy = MakeRing({7, 7, 7, 7}, kPos, 0);
  EXPECT_FALSE(RefusedWithRoom(0, [&] { roomy = source; }));
  EXPECT_TRUE(SameRepr(roomy, source));
}

enum class Op { kAdd, kSubtract, kMultiply, kCompoundAdd, kCompoundSubtract, kCompoundMultiply };

struct OperandRecipe {
  std::size_t words;
  std::uint64_t seed;
  QELExpSign_t sign;
  int exponent;
};

Ring Build(const OperandRecipe& recipe) {
  Oracle::WordSource source(recipe.seed);
  std::vector<unsigned int> w = source.Words(recipe.words);
  w.front() |= 1u;
  w.back() |= 1u;
  return MakeRing(w, recipe.sign, recipe.exponent);
}

TEST_F(RingHeapFailureTest, RefusalAtAnyRequestLeavesTheOperandsAlone) {
  struct Case {
    const char* name;
    OperandRecipe a;
    OperandRecipe b;
    Op op;
  };
  const Case cases[] = {
      {"aligned sum", {5, 1, kPos, 100}, {3, 2, kNeg, 0}, Op::kAdd},
      {"aligned difference", {3, 3, kNeg, -7}, {6, 4, kNeg, 40}, Op::kSubtract},
      {"compound sum", {4, 5, kPos, 0}, {4, 6, kPos, 33}, Op::kCompoundAdd},
      {"compound difference", {4, 7, kPos, 64}, {2, 8, kPos, 0}, Op::kCompoundSubtract},
      {"schoolbook product", {30, 9, kNeg, 1}, {20, 10, kPos, -1}, Op::kMultiply},
      {"split product", {420, 11, kPos, 3}, {400, 12, kNeg, 5}, Op::kMultiply},
      {"compound split product", {400, 13, kNeg, 0}, {450, 14, kNeg, 0}, Op::kCompoundMultiply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The binary operators write into result, the compound ones into left.
    auto run = [&](const Ring& a, const Ring& b, Ring& left, Ring& result) {
      switch (c.op) {
        case Op::kAdd: result = a + b; break;
        case Op::kSubtract: result = a - b; break;
        case Op::kMultiply: result = a * b; break;
        case Op::kCompoundAdd: left += b; break;
        case Op::kCompoundSubtract: left -= b; break;
        case Op::kCompoundMultiply: left *= b; break;
      }
    };
    const bool compound = c.op == Op::kCompoundAdd || c.op == Op::kCompoundSubtract || c.op == Op::kCompoundMultiply;
    std::uint64_t total = 0;
    mpq_class expected;
    {
      const Ring a = Build(c.a);
      const Ring b = Build(c.b);
      Ring left = a;
      Ring result;
      total = WordsRequested([&] { run(a, b, left, result); });
      const bool product = c.op == Op::kMultiply || c.op == Op::kCompoundMultiply;
      const bool add = c.op == Op::kAdd || c.op == Op::kCompoundAdd;
      if (product) {
        expected = Value(a) * Value(b);
      } else if (add) {
        expected = Value(a) + Value(b);
      } else {
        expected = Value(a) - Value(b);
      }
    }
    ASSERT_GT(total, 0u);
    // The split product gives words back as it goes: the room it needs is the
    // most it holds at once, more than it keeps.
    total = LeastRoom(
        [&](std::uint64_t room) {
          ResetArena();
          const Ring a = Build(c.a);
          const Ring b = Build(c.b);
          Ring left = a;
          Ring result;
          return RefusedWithRoom(room, [&] { run(a, b, left, result); });
        },
        total - 1);
    // Every room up to 64 words, then about 200 more spread over the rest,
    // so that the refusal falls on each step of the recursion.
    std::vector<std::uint64_t> rooms;
    for (std::uint64_t r = 0; r <= total && r <= 64; ++r) rooms.push_back(r);
    for (std::uint64_t r = 65; r < total; r += 1 + total / 200) rooms.push_back(r);
    rooms.push_back(total - 1);
    rooms.push_back(total);
    for (const std::uint64_t room : rooms) {
      SCOPED_TRACE(testing::Message() << "room " << room << " of " << total);
      ResetArena();
      const Ring a = Build(c.a);
      const Ring b = Build(c.b);
      const Ring aCopy = a;
      const Ring bCopy = b;
      Ring left = a;
      Ring result;
      const bool refused = RefusedWithRoom(room, [&] { run(a, b, left, result); });
      EXPECT_EQ(refused, room < total);
      EXPECT_TRUE(SameRepr(a, aCopy));
      EXPECT_TRUE(SameRepr(b, bCopy));
      if (refused) {
        EXPECT_TRUE(SameRepr(left, aCopy));
      } else {
        EXPECT_EQ(Value(compound ? left : result), expected);
      }
    }
  }
}

// Keeping every intermediate of a split product until the bracket ends made
// its arena grow as n^1.58 (1.4 GB for two operands of 250,000 words). Given
// back level by level, what a product holds at once and what it keeps after
// it grow as its length.
TEST_F(RingHeapFailureTest, SplitProductsHoldWordsInProportionToTheirLength) {
  for (const std::size_t n : {400u, 1600u, 6400u, 25600u}) {
    SCOPED_TRACE(testing::Message() << n << " x " << n << " words");
    const OperandRecipe ra{n, 21, kPos, 0};
    const OperandRecipe rb{n, 22, kNeg, 0};
    std::uint64_t kept = 0;
    {
      const Ring a = Build(ra);
      const Ring b = Build(rb);
      Ring p;
      kept = WordsRequested([&] { p = a * b; });
      EXPECT_EQ(Value(p), Value(a) * Value(b));
    }
    const std::uint64_t held = LeastRoom([&](std::uint64_t room) {
      ResetArena();
      const Ring a = Build(ra);
      const Ring b = Build(rb);
      return RefusedWithRoom(room, [&] { const Ring p = a * b; });
    });
    std::printf("%zu x %zu words: holds %llu words at most, keeps %llu\n", n, n,
                static_cast<unsigned long long>(held), static_cast<unsigned long long>(kept));
    EXPECT_LE(kept, 10 * n);
    EXPECT_LE(held, 24 * n);
  }
}

}  // namespace
