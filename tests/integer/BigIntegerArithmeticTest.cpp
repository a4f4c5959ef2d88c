// Big integer arithmetic and comparison: every rule of the three operators
// with every kind of sign, the engine's tiers underneath held against the
// word-by-word model, the exact size of each storage request, aliasing, and
// what a failed request leaves behind. Values here are small enough to check
// by hand; the randomized comparison with GMP lives in
// BigIntegerDifferentialTest.
#include <QELExpBigIntegerTS.h>

#include "integer/BigIntegerInternal.h"
#include "oracle/WordModel.h"
#include "support/ArenaFixture.h"
#include "support/Engine.h"
#include "support/FaultyHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Big = QELExpBigIntegerTS;
using Model::AddWithCarry;
using Model::SubtractWithBorrow;
using QELExpDetail::BigIntegerAccess;
using QELExpDetail::CompareMagnitudes;
using QELExpDetail::CompareSigned;
using Words = std::vector<unsigned int>;

// The largest word, 2^32 - 1. Adding 1 carries out of it, and its square is 2^64 - 2^33 + 1, which
// is the words 1 and kMax - 1.
constexpr unsigned int kMax = 0xFFFFFFFFu;

/// A stored sign and words exactly as given, through the private constructor.
struct Operand {
  // An int and not the enum, because the tables also store signs such as 5, -7 and INT_MIN, which
  // a big integer carries along unchanged.
  int sign;
  // Lowest word first. Zero top words are allowed and are not trimmed on the way in, so {7, 0} and
  // {7} are different operands with equal magnitudes.
  Words words;
};

Big Make(const Operand& o) {
  return BigIntegerAccess::Make(QELExpDigitVector(o.words.begin(), o.words.end()),
                                static_cast<QELExpSign_t>(o.sign));
}

Words WordsOf(const Big& x) {
  const QELExpDigitVector& d = BigIntegerAccess::Digits(x);
  return {d.begin(), d.end()};
}

// Capacity outlasts trimming, so it shows how large the request for the storage was, where size()
// shows just the words that are left.
std::uint64_t Capacity(const Big& x) { return BigIntegerAccess::Digits(x).capacity(); }

// Words are printed lowest first, in the order they are stored, so 2^32 with sign -1 reads (-1)[0,
// 1]. The buffer takes a separator of two characters, eight hex digits and the terminator.
std::string Hex(int sign, const Words& w) {
  std::string s = "(" + std::to_string(sign) + ")[";
  char buf[16];
  for (std::size_t i = 0; i < w.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%x", i == 0 ? "" : ", ", w[i]);
    s += buf;
  }
  return s + "]";
}

std::string Hex(const Big& x) { return Hex(static_cast<int>(x.Sign()), WordsOf(x)); }

::testing::AssertionResult Holds(const Big& x, const Operand& e) {
  // Compares the stored form and not the number: a result {8, 0} where {8} is expected fails,
  // which is how missing trimming is noticed.
  if (static_cast<int>(x.Sign()) == e.sign && WordsOf(x) == e.words) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << Hex(x) << ", expected " << Hex(e.sign, e.words);
}

enum class Op { kAdd, kSubtract, kMultiply };

const char* Name(Op op) {
  switch (op) {
    case Op::kAdd:
      return "+";
    case Op::kSubtract:
      return "-";
    case Op::kMultiply:
      return "*";
  }
  return "?";
}

Big Apply(Op op, const Big& a, const Big& b) {
  switch (op) {
    case Op::kAdd:
      return a + b;
    case Op::kSubtract:
      return a - b;
    case Op::kMultiply:
      return a * b;
  }
  return Big();
}

// Returns whatever reference the operator itself returns, so that a caller can check that it is x
// and not some other object.
Big& ApplyInPlace(Op op, Big& x, const Big& b) {
  switch (op) {
    case Op::kAdd:
      return x += b;
    case Op::kSubtract:
      return x -= b;
    case Op::kMultiply:
      return x *= b;
  }
  return x;
}

class BigIntegerArithmeticTest : public ArenaTest {};

// One case per line, each operator's rules in the order they are tried; the
// first rule that applies decides, so earlier rules are probed with operands
// that would also fit a later rule (zero signs holding words, -2 against -2,
// empty magnitudes with a non-zero sign). `words` is the arena request the rule
// allows: a copy of the copied operand, max(n, m) + 1 for the engine, n + m for
// the product, nothing for a cancellation or a zero factor. Every result holds
// exactly that one request, so its capacity equals it even where trimming
// shortened it.
struct RuleCase {
  const char* rule;
  Op op;
  Operand a;
  Operand b;
  Operand result;
  std::uint64_t words;
};

// To read a row, take 2^64 - 1: {0, 0, 1} less {1} borrows through two words and leaves {kMax,
// kMax}. The engine asked for max(3, 1) + 1 = 4 words although two remain, so the row says 4. Rows
// that keep {7, 0} are copies, which take over zero top words; the engine and the product trim
// theirs.
const RuleCase kRuleCases[] = {
    // operator+
    {"b zero: copy of a", Op::kAdd, {1, {5}}, {0, {}}, {1, {5}}, 1},
    {"b zero: a's sign -2 kept", Op::kAdd, {-2, {5}}, {0, {}}, {-2, {5}}, 1},
    {"b zero: other stored sign kept", Op::kAdd, {5, {3}}, {0, {9, 9}}, {5, {3}}, 1},
    {"b zero: zero top word copied", Op::kAdd, {1, {7, 0}}, {0, {}}, {1, {7, 0}}, 2},
    {"b zero: default a copies nothing", Op::kAdd, {-2, {}}, {0, {}}, {-2, {}}, 0},
    {"0 + 0 copies the first operand", Op::kAdd, {0, {4, 0}}, {0, {9}}, {0, {4, 0}}, 2},
    {"a zero: copy of b", Op::kAdd, {0, {3}}, {-1, {2, 1}}, {-1, {2, 1}}, 2},
    {"a zero: b's sign -2", Op::kAdd, {0, {}}, {-2, {6}}, {-2, {6}}, 1},
    {"a zero: b's sign -7", Op::kAdd, {0, {}}, {-7, {6}}, {-7, {6}}, 1},
    {"equal signs: carry becomes the top word", Op::kAdd, {1, {kMax}}, {1, {1}}, {1, {0, 1}}, 2},
    {"equal signs: carry through the longer operand", Op::kAdd, {-1, {1}}, {-1, {kMax, kMax}},
     {-1, {0, 0, 1}}, 3},
    {"equal signs: zero top words trimmed", Op::kAdd, {1, {7, 0, 0}}, {1, {1}}, {1, {8}}, 4},
    {"equal signs: both -2", Op::kAdd, {-2, {5}}, {-2, {6}}, {-2, {11}}, 2},
    {"equal signs: both 5", Op::kAdd, {5, {1}}, {5, {2}}, {5, {3}}, 2},
    {"equal signs: two defaults, one-word request", Op::kAdd, {-2, {}}, {-2, {}}, {-2, {}}, 1},
    {"equal signs: empty +1 magnitudes", Op::kAdd, {1, {}}, {1, {0}}, {1, {}}, 2},
    {"signs differ, equal magnitudes", Op::kAdd, {1, {5}}, {-1, {5, 0}}, {0, {}}, 0},
    {"signs differ, equal magnitudes, -2", Op::kAdd, {-2, {5}}, {1, {5}}, {0, {}}, 0},
    {"signs differ, equal magnitudes, 5 and -7", Op::kAdd, {5, {3}}, {-7, {3}}, {0, {}}, 0},
    {"signs differ, both empty", Op::kAdd, {-2, {}}, {1, {}}, {0, {}}, 0},
    {"a larger: -2 wins", Op::kAdd, {-2, {5}}, {-1, {3}}, {-2, {2}}, 2},
    {"a larger: borrow through two words", Op::kAdd, {1, {0, 0, 1}}, {-1, {1}}, {1, {kMax, kMax}}, 4},
    {"a larger: against an empty magnitude", Op::kAdd, {-1, {2}}, {1, {}}, {-1, {2}}, 2},
    {"a larger: stored sign 5", Op::kAdd, {5, {9}}, {-7, {4}}, {5, {5}}, 2},
    {"b larger: b's sign", Op::kAdd, {-2, {3}}, {-1, {5}}, {-1, {2}}, 2},
    {"b larger: borrow through two words", Op::kAdd, {1, {1}}, {-1, {0, 0, 1}}, {-1, {kMax, kMax}}, 4},
    {"b larger: stored sign -7", Op::kAdd, {5, {}}, {-7, {4}}, {-7, {4}}, 2},

    // operator-
    {"b zero: copy of a", Op::kSubtract, {-2, {5}}, {0, {}}, {-2, {5}}, 1},
    {"b zero: 0 - 0 copies the first operand", Op::kSubtract, {0, {4}}, {0, {}}, {0, {4}}, 1},
    {"a zero: b negated", Op::kSubtract, {0, {}}, {1, {2}}, {-1, {2}}, 1},
    {"a zero: -1 becomes +1", Op::kSubtract, {0, {1}}, {-1, {3, 4}}, {1, {3, 4}}, 2},
    {"a zero: -2 stays", Op::kSubtract, {0, {}}, {-2, {5}}, {-2, {5}}, 1},
    {"a zero: 5 stays", Op::kSubtract, {0, {}}, {5, {3}}, {5, {3}}, 1},
    {"a zero: default b copies nothing", Op::kSubtract, {0, {}}, {-2, {}}, {-2, {}}, 0},
    {"signs differ: -2 minus +1", Op::kSubtract, {-2, {5}}, {1, {3}}, {-2, {8}}, 2},
    {"signs differ: +1 minus -2", Op::kSubtract, {1, {3}}, {-2, {5}}, {1, {8}}, 2},
    {"signs differ: carry into a new word", Op::kSubtract, {1, {kMax, kMax}}, {-1, {1}}, {1, {0, 0, 1}}, 3},
    {"signs differ: 5 minus -7", Op::kSubtract, {5, {1}}, {-7, {2}}, {5, {3}}, 2},
    {"signs differ: empty magnitudes keep a's sign", Op::kSubtract, {-1, {}}, {1, {}}, {-1, {}}, 1},
    {"equal signs, equal magnitudes", Op::kSubtract, {1, {5, 0}}, {1, {5}}, {0, {}}, 0},
    {"equal signs, equal magnitudes: two defaults", Op::kSubtract, {-2, {}}, {-2, {}}, {0, {}}, 0},
    {"equal signs, equal magnitudes: -2", Op::kSubtract, {-2, {3}}, {-2, {3}}, {0, {}}, 0},
    {"equal signs, equal magnitudes: 5", Op::kSubtract, {5, {2}}, {5, {2, 0}}, {0, {}}, 0},
    {"a larger: borrow trims the top word", Op::kSubtract, {1, {0, 0, 1}}, {1, {1}}, {1, {kMax, kMax}}, 4},
    {"a larger: -1", Op::kSubtract, {-1, {9}}, {-1, {4}}, {-1, {5}}, 2},
    {"a larger: -2", Op::kSubtract, {-2, {9}}, {-2, {4}}, {-2, {5}}, 2},
    {"a larger: 5", Op::kSubtract, {5, {9}}, {5, {4}}, {5, {5}}, 2},
    {"b larger: +1 flips", Op::kSubtract, {1, {4}}, {1, {9}}, {-1, {5}}, 2},
    {"b larger: -1 flips", Op::kSubtract, {-1, {4}}, {-1, {9}}, {1, {5}}, 2},
    {"b larger: -2 stays", Op::kSubtract, {-2, {4}}, {-2, {9}}, {-2, {5}}, 2},
    {"b larger: 5 stays", Op::kSubtract, {5, {4}}, {5, {9}}, {5, {5}}, 2},
    {"b larger: borrow across a zero word", Op::kSubtract, {-7, {1}}, {-7, {0, 1}}, {-7, {kMax}}, 3},

    // operator*
    {"zero times undefined is zero", Op::kMultiply, {0, {}}, {-2, {5}}, {0, {}}, 0},
    {"undefined times zero holding words", Op::kMultiply, {-2, {5}}, {0, {3}}, {0, {}}, 0},
    {"zero holding words times +1", Op::kMultiply, {0, {7}}, {1, {3}}, {0, {}}, 0},
    {"-2 times +1", Op::kMultiply, {-2, {5}}, {1, {3}}, {-2, {15}}, 2},
    {"+1 times -2", Op::kMultiply, {1, {3}}, {-2, {5}}, {-2, {15}}, 2},
    {"-2 times -2", Op::kMultiply, {-2, {2}}, {-2, {3}}, {-2, {6}}, 2},
    {"-1 times -2", Op::kMultiply, {-1, {2}}, {-2, {3}}, {-2, {6}}, 2},
    {"5 times -2", Op::kMultiply, {5, {2}}, {-2, {3}}, {-2, {6}}, 2},
    {"-2 with an empty magnitude", Op::kMultiply, {-2, {}}, {1, {4}}, {-2, {}}, 1},
    {"two defaults", Op::kMultiply, {-2, {}}, {-2, {}}, {-2, {}}, 0},
    {"largest word squared", Op::kMultiply, {1, {kMax}}, {1, {kMax}}, {1, {1, kMax - 1}}, 2},
    {"-1 times -1, top word trimmed", Op::kMultiply, {-1, {1}}, {-1, {1}}, {1, {1}}, 2},
    {"-1 times +1 across words", Op::kMultiply, {-1, {3}}, {1, {0, 2}}, {-1, {0, 6}}, 3},
    {"zero top words", Op::kMultiply, {1, {5, 0}}, {1, {3, 0}}, {1, {15}}, 4},
    {"carries ripple upwards", Op::kMultiply, {1, {kMax, kMax, kMax}}, {-1, {kMax}},
     {-1, {1, kMax, kMax, kMax - 1}}, 4},
    {"two words of ones squared", Op::kMultiply, {1, {kMax, kMax}}, {1, {kMax, kMax}},
     {1, {1, 0, kMax - 1, kMax}}, 4},
    {"empty magnitudes with ordinary signs", Op::kMultiply, {1, {}}, {-1, {}}, {-1, {}}, 0},
    {"stored signs multiply", Op::kMultiply, {5, {2}}, {-7, {3}}, {-35, {6}}, 2},
};

TEST_F(BigIntegerArithmeticTest, EveryRuleOfTheOperatorsBinaryAndCompound) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(testing::Message() << Hex(c.a.sign, c.a.words) << ' ' << Name(c.op) << ' '
                                    << Hex(c.b.sign, c.b.words) << ": " << c.rule);
    // The operands are made before the counting starts, so their own storage stays out of the
    // count.
    const Big a = Make(c.a);
    const Big b = Make(c.b);

    Big r;
    // The result is moved into r, so the count covers the operator alone. A copy in this
    // assignment would request the words of the result a second time.
    EXPECT_EQ(WordsRequested([&] { r = Apply(c.op, a, b); }), c.words);
    EXPECT_TRUE(Holds(r, c.result));
    EXPECT_EQ(Capacity(r), c.words);
    EXPECT_TRUE(Holds(a, c.a));
    EXPECT_TRUE(Holds(b, c.b));

    // Made anew from the table, so the compound form starts from the same stored operand without
    // touching a.
    Big x = Make(c.a);
    Big* self = nullptr;
    EXPECT_EQ(WordsRequested([&] { self = &ApplyInPlace(c.op, x, b); }), c.words);
    EXPECT_EQ(self, &x);
    EXPECT_TRUE(Holds(x, c.result));
    // The compound operator replaces x's storage and does not reuse it. After a cancellation the
    // capacity is therefore 0, even though x held words before.
    EXPECT_EQ(Capacity(x), c.words);
    EXPECT_TRUE(Holds(b, c.b));
  }
}

// Stored signs may be any int; their product is formed in 64 bits, and where
// it leaves the int range only its sign survives.
TEST_F(BigIntegerArithmeticTest, ProductOfStoredSignsOutsideTheIntRangeKeepsOnlyItsSign) {
  struct Case {
    int a;
    int b;
    int product;
  };
  // In the first row the product is 2^32, whose low 32 bits are zero: cut to an int it would turn
  // a positive result into a zero sign. The largest product, INT_MIN squared, is 2^62 and still
  // fits 64 bits. In the row giving INT_MAX - 1, 32767 * 65538 = 2147483646 is stored as it is.
  const Case cases[] = {
      {0x40000000, 4, 1},
      {0x40000000, -4, -1},
      {-0x40000000, 4, -1},
      {-0x40000000, -4, 1},
      {0x10000, 0x8000, 1},         // 2^31, one past INT_MAX
      {-0x10000, 0x8000, INT_MIN},  // -2^31 still fits
      {INT_MIN, 1, INT_MIN},
      {INT_MIN, -1, 1},
      {INT_MIN, INT_MIN, 1},
      {INT_MAX, INT_MAX, 1},
      {INT_MAX, -INT_MAX, -1},
      {0x7FFF, 0x10002, INT_MAX - 1},  // below the bound, stored as is
      {5, -7, -35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
    const Big a = Make({c.a, {3}});
    const Big b = Make({c.b, {5}});
    EXPECT_TRUE(Holds(a * b, {c.product, {15}}));
    // The magnitudes 3 and 5 give 15 in either order, so a difference between the two lines can
    // only come from how the signs are combined.
    EXPECT_TRUE(Holds(b * a, {c.product, {15}}));
  }
}

TEST_F(BigIntegerArithmeticTest, CompareMagnitudesReadsMissingWordsAsZeroAndIgnoresSigns) {
  struct Case {
    Operand a;
    Operand b;
    int expected;
  };
  const Case cases[] = {
      {{1, {}}, {1, {}}, 0},
      {{-2, {}}, {1, {0, 0}}, 0},
      {{1, {5, 0}}, {1, {5}}, 0},
      {{-1, {1, 1}}, {1, {kMax}}, 1},
      {{1, {0, 0, 0}}, {1, {1}}, -1},
      {{1, {2, 1}}, {1, {1, 1}}, 1},              // top words tie, the lower one decides
      {{1, {0x80000000}}, {1, {0x7FFFFFFF}}, 1},  // unsigned word order
      {{0, {1, 2, 3}}, {1, {1, 2, 3, 0}}, 0},     // a zero sign is not looked at
      {{1, {1, 2, 3}}, {-1, {1, 3, 3}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.a.sign, c.a.words) + " vs " + Hex(c.b.sign, c.b.words));
    const Big a = Make(c.a);
    const Big b = Make(c.b);
    // Neither comparison returns 2, so a result that was never assigned cannot pass for a valid
    // one.
    int ab = 2;
    int ba = 2;
    // Comparisons work on the words in place. They must request nothing, even when the operands
    // differ in length and the shorter one is read as if padded with zeros.
    EXPECT_EQ(WordsRequested([&] {
                ab = CompareMagnitudes(a, b);
                ba = CompareMagnitudes(b, a);
              }),
              0u);
    EXPECT_EQ(ab, c.expected);
    // Swapping the operands must negate the answer. This also tries each pair with the longer
    // operand on the other side.
    EXPECT_EQ(ba, -c.expected);
  }
}

TEST_F(BigIntegerArithmeticTest, CompareSignedOrdersBySignThenByMagnitude) {
  struct Case {
    Operand a;
    Operand b;
    int expected;
  };
  // For equal negative signs the magnitude order is reversed: with INT_MIN on both sides, 1
  // against 2^32 gives 1, since the smaller magnitude is the larger number. The sign -2 follows
  // the same rule, so 5 against 3 gives -1. Equal zero signs end the comparison before the words
  // matter.
  const Case cases[] = {
      // Sign alone decides when the signs differ: -2 < -1 < 0 < +1.
      {{-2, {1}}, {-1, {9}}, -1},
      {{-1, {1}}, {0, {}}, -1},
      {{0, {9}}, {1, {1}}, -1},
      {{-2, {9}}, {1, {}}, -1},
      {{-1, {}}, {-2, {1}}, 1},
      {{5, {1}}, {1, {9}}, 1},  // other stored values order by their int value
      {{-7, {9}}, {-2, {1}}, -1},
      // Equal signs.
      {{1, {5}}, {1, {3}}, 1},
      {{1, {5, 0}}, {1, {5}}, 0},
      {{0, {5}}, {0, {3}}, 0},  // zeros are equal whatever their words
      {{-1, {5}}, {-1, {3}}, -1},
      {{-1, {}}, {-1, {0}}, 0},
      {{-2, {5}}, {-2, {3}}, -1},
      {{-2, {}}, {-2, {}}, 0},
      // Equal signs outside -2..+1: positive ones like +1, negative ones like -1.
      {{5, {5}}, {5, {3}}, 1},
      {{INT_MAX, {1}}, {INT_MAX, {0, 1}}, -1},
      {{-7, {5}}, {-7, {3}}, -1},
      {{INT_MIN, {1}}, {INT_MIN, {0, 1}}, 1},
      {{-7, {4}}, {-7, {4, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.a.sign, c.a.words) + " vs " + Hex(c.b.sign, c.b.words));
    const Big a = Make(c.a);
    const Big b = Make(c.b);
    int ab = 2;
    int ba = 2;
    EXPECT_EQ(WordsRequested([&] {
                ab = CompareSigned(a, b);
                ba = CompareSigned(b, a);
              }),
              0u);
    EXPECT_EQ(ab, c.expected);
    EXPECT_EQ(ba, -c.expected);
  }
}

// The model's combiners, on which the model's engine and so every check
// against it rest.
TEST_F(BigIntegerArithmeticTest, ModelWordCombinersOnTheirBoundaries) {
  struct Case {
    const char* name;
    Model::WordCombiner* combine;
    unsigned int x;
    unsigned int y;
    unsigned int cellIn;
    unsigned int result;
    unsigned int cellOut;
  };
  const Case cases[] = {
      {"add 0 + 0", AddWithCarry, 0, 0, 0, 0, 0},
      {"add 1 + 2 + carry", AddWithCarry, 1, 2, 1, 4, 0},
      {"add wraps", AddWithCarry, kMax, 1, 0, 0, 1},
      {"add wraps on the carry alone", AddWithCarry, kMax, 0, 1, 0, 1},
      {"add largest sum", AddWithCarry, kMax, kMax, 1, kMax, 1},
      {"add top bits", AddWithCarry, 0x80000000, 0x80000000, 0, 0, 1},
      {"sub 5 - 3", SubtractWithBorrow, 5, 3, 0, 2, 0},
      {"sub 7 - 6 - borrow", SubtractWithBorrow, 7, 6, 1, 0, 0},
      {"sub 3 - 5 borrows", SubtractWithBorrow, 3, 5, 0, kMax - 1, 1},
      {"sub 0 - 0 - borrow", SubtractWithBorrow, 0, 0, 1, kMax, 1},
      {"sub 0 - max", SubtractWithBorrow, 0, kMax, 0, 1, 1},
      {"sub y + borrow overflows: x kept", SubtractWithBorrow, 5, kMax, 1, 5, 1},
      {"sub max - max - borrow", SubtractWithBorrow, kMax, kMax, 1, kMax, 1},
      {"sub 7 - 7", SubtractWithBorrow, 7, 7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned int cell = c.cellIn;
    EXPECT_EQ(c.combine(c.x, c.y, cell), c.result);
    EXPECT_EQ(cell, c.cellOut);
  }
}

// x + y + c = r + 2^32 c' and x - y - b = r - 2^32 b', over random words and
// the words next to the boundaries.
TEST_F(BigIntegerArithmeticTest, ModelWordCombinersKeepTheirIdentity) {
  std::mt19937_64 rng(0x5eed0001u +
                      static_cast<unsigned int>(testing::UnitTest::GetInstance()->random_seed()));
  const unsigned int edges[] = {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u, kMax - 1, kMax};
  auto word = [&] {
    return rng() % 2 ? edges[rng() % std::size(edges)] : static_cast<unsigned int>(rng());
  };
  for (int i = 0; i < 20000; ++i) {
    const unsigned int x = word();
    const unsigned int y = word();
    const unsigned int in = static_cast<unsigned int>(rng() & 1);
    unsigned int carry = in;
    const unsigned int sum = AddWithCarry(x, y, carry);
    unsigned int borrow = in;
    const unsigned int difference = SubtractWithBorrow(x, y, borrow);
    const std::int64_t wide = std::int64_t{1} << 32;
    ASSERT_TRUE(carry <= 1 && borrow <= 1) << std::hex << x << ' ' << y << ' ' << in;
    ASSERT_EQ(std::int64_t{x} + y + in, std::int64_t{sum} + wide * carry)
        << std::hex << x << ' ' << y << ' ' << in;
    ASSERT_EQ(std::int64_t{x} - y - in, std::int64_t{difference} - wide * borrow)
        << std::hex << x << ' ' << y << ' ' << in;
  }
}

// The engine's sums on the model's cases, by every tier that takes them: one
// request of one word more than the longer operand, that capacity kept when
// the result trims, none when a difference cancels (the operators never ask
// the model's engine for those).
TEST_F(BigIntegerArithmeticTest, SignedSumRequestsOneWordMoreThanTheLongerOperand) {
  struct Case {
    const char* name;
    bool subtract;
    Words a;
    Words b;
    Words result;
    int sign;
  };
  const Case cases[] = {
      {"two empty operands", false, {}, {}, {}, 1},
      {"empty and zero words", false, {0, 0}, {}, {}, 1},
      {"final carry", false, {kMax}, {1}, {0, 1}, 1},
      {"carry through the longer second operand", false, {1}, {kMax, kMax}, {0, 0, 1}, 1},
      {"carry stops inside", false, {kMax, 5, 7}, {1}, {0, 6, 7}, 1},
      {"carry through eight words", false, {kMax, kMax, kMax, kMax, kMax, kMax, kMax, kMax}, {1},
       {0, 0, 0, 0, 0, 0, 0, 0, 1}, 1},
      {"borrow through two words", true, {0, 0, 1}, {1}, {kMax, kMax}, 1},
      {"equal magnitudes cancel", true, {5, 0}, {5}, {}, 0},
      {"zero top word of the shorter operand", true, {9, 9}, {4, 0}, {5, 9}, 1},
      {"second larger", true, {4, 0, 0}, {0, 1}, {kMax - 3}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Big a = Make({1, c.a});
    const Big b = Make({1, c.b});
    const std::uint64_t request = c.sign == 0 ? 0 : std::max(c.a.size(), c.b.size()) + 1;
    Big model;
    EXPECT_EQ(WordsRequested([&] { model = Model::SignedSum(a, b, c.subtract); }), request);
    EXPECT_TRUE(Holds(model, {c.sign, c.result}));
    for (const Engine::SumTier tier : Engine::SumTiersFor(c.a.size(), c.b.size())) {
      SCOPED_TRACE(Engine::Name(tier));
      Engine::Formed r;
      EXPECT_EQ(WordsRequested([&] { r = Engine::IntegerSum(tier, a, b, c.subtract); }), request);
      EXPECT_EQ(Words(r.words.begin(), r.words.end()), c.result);
      EXPECT_EQ(static_cast<int>(r.sign), c.sign);
      EXPECT_EQ(r.words.capacity(), request);
    }
  }
}

// The model's engine and its per-word function, seen through a combiner that
// records its arguments: one call per position below max(n, m), in order,
// with the missing operand passed as 0 in its own position.
std::vector<std::pair<unsigned int, unsigned int>> gCalls;

// A combiner is a plain function without captured state, so the calls are recorded in a global.
// The exclusive or gives each position a result that is easy to predict: 1 with 4 gives 5, and 2
// with a missing word stays 2.
unsigned int RecordingCombiner(unsigned int x, unsigned int y, unsigned int& cell) {
  gCalls.emplace_back(x, y);
  cell = 1;  // left set after the last word: the engine must append a 1
  return x ^ y;
}

TEST_F(BigIntegerArithmeticTest, ModelCombineMagnitudesKeepsOperandOrderOverTheWholeLength) {
  struct Case {
    Words a;
    Words b;
    std::vector<std::pair<unsigned int, unsigned int>> calls;
    Words result;
  };
  const Case cases[] = {
      {{1, 2, 3}, {4}, {{1, 4}, {2, 0}, {3, 0}}, {5, 2, 3, 1}},
      {{4}, {1, 2, 3}, {{4, 1}, {0, 2}, {0, 3}}, {5, 2, 3, 1}},
      {{6, 7}, {6, 7}, {{6, 6}, {7, 7}}, {0, 0, 1}},
      {{}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(1, c.a) + " with " + Hex(1, c.b));
    gCalls.clear();
    const QELExpDigitVector r = Model::CombineMagnitudes(RecordingCombiner, Make({1, c.a}), Make({1, c.b}));
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(Words(r.begin(), r.end()), c.result);
  }
}

// The engine's products on hand-checked cases, by every tier that takes them:
// one request of n + m words (nothing for two empty operands), kept as the
// capacity, the same words whichever operand comes first, and the model
// agreeing.
TEST_F(BigIntegerArithmeticTest, BuildProductRequestsTheSumOfTheLengths) {
  struct Case {
    const char* name;
    Words a;
    Words b;
    Words result;
  };
  const Case cases[] = {
      {"two empty operands request nothing", {}, {}, {}},
      {"one empty operand", {}, {5}, {}},
      {"largest word squared", {kMax}, {kMax}, {1, kMax - 1}},
      {"zero top word", {5, 0}, {3}, {15}},
      {"zero low words", {0, 1}, {0, 1}, {0, 0, 1}},
      {"ones squared: carries ripple", {kMax, kMax}, {kMax, kMax}, {1, 0, kMax - 1, kMax}},
      {"three words of ones times one", {kMax, kMax, kMax}, {kMax}, {1, kMax, kMax, kMax - 1}},
      {"zero words inside", {1, 0, 1}, {1, 0, 1}, {1, 0, 2, 0, 1}},
      {"odd lengths past the registers", {kMax, kMax, kMax, kMax, kMax}, {kMax, kMax, kMax},
       {1, 0, 0, kMax, kMax, kMax - 1, kMax, kMax}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Big a = Make({-1, c.a});
    const Big b = Make({-2, c.b});
    const std::uint64_t request = c.a.size() + c.b.size();
    QELExpDigitVector model;
    EXPECT_EQ(WordsRequested([&] { model = Model::MultiplyMagnitudes(a, b); }), request);
    EXPECT_EQ(Words(model.begin(), model.end()), c.result);
    for (const Engine::ProductTier tier : Engine::ProductTiersFor(c.a.size(), c.b.size())) {
      SCOPED_TRACE(Engine::Name(tier));
      Engine::Formed r;
      EXPECT_EQ(WordsRequested([&] {
                  r = Engine::Product(tier, BigIntegerAccess::Digits(a), BigIntegerAccess::Digits(b),
                                      QELExpSignUndefined);
                }),
                request);
      EXPECT_EQ(Words(r.words.begin(), r.words.end()), c.result);
      EXPECT_EQ(r.sign, QELExpSignUndefined);
      EXPECT_EQ(r.words.capacity(), request);
      const Engine::Formed swapped =
          Engine::Product(tier, BigIntegerAccess::Digits(b), BigIntegerAccess::Digits(a), QELExpSignUndefined);
      EXPECT_EQ(Words(swapped.words.begin(), swapped.words.end()), c.result);
    }
  }
}

// Random operands of every length the tiers divide between them, with zero top
// words, runs of ones and zeros and every pair of signs: each tier that takes
// a pair gives the model's words and sign and makes the model's one request.
TEST_F(BigIntegerArithmeticTest, EveryTierAgreesWithTheWordModel) {
  std::mt19937_64 rng(0x5eed0003u +
                      static_cast<unsigned int>(testing::UnitTest::GetInstance()->random_seed()));
  const unsigned int special[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, kMax};
  const auto words = [&](std::size_t n) {
    Words w(n);
    const int kind = static_cast<int>(rng() % 3);
    for (auto& x : w) x = kind == 0 ? static_cast<unsigned int>(rng()) : kind == 1 ? special[rng() % 5] : kMax;
    if (n != 0 && rng() % 4 == 0) w.back() = 0;
    return w;
  };
  const int signs[] = {1, -1, -2};
  for (int i = 0; i < 3000; ++i) {
    const std::size_t n = rng() % (i % 4 == 0 ? 70 : 12);
    const std::size_t m = rng() % 3 == 0 ? n : rng() % (i % 4 == 1 ? 70 : 12);
    const Words wa = words(n);
    // A difference of equal or nearly equal operands reaches the cancelling
    // and the long-borrowing rows.
    Words wb = rng() % 4 == 0 ? wa : words(m);
    if (rng() % 8 == 0 && !wb.empty()) wb[0] ^= 1u;
    const Big a = Make({signs[rng() % 3], wa});
    const Big b = Make({signs[rng() % 3], wb});
    const bool subtract = rng() % 2 == 0;
    SCOPED_TRACE(Hex(a) + (subtract ? " - " : " + ") + Hex(b));
    Big model;
    const std::uint64_t modelRequest = WordsRequested([&] { model = Model::SignedSum(a, b, subtract); });
    for (const Engine::SumTier tier : Engine::SumTiersFor(wa.size(), wb.size())) {
      Engine::Formed r;
      const std::uint64_t request = WordsRequested([&] { r = Engine::IntegerSum(tier, a, b, subtract); });
      ASSERT_EQ(request, modelRequest) << Engine::Name(tier);
      ASSERT_EQ(Words(r.words.begin(), r.words.end()), WordsOf(model)) << Engine::Name(tier);
      ASSERT_EQ(r.sign, model.Sign()) << Engine::Name(tier);
    }
    QELExpDigitVector product;
    const std::uint64_t productRequest =
        WordsRequested([&] { product = Model::MultiplyMagnitudes(a, b); });
    for (const Engine::ProductTier tier : Engine::ProductTiersFor(wa.size(), wb.size())) {
      Engine::Formed r;
      const std::uint64_t request = WordsRequested([&] {
        r = Engine::Product(tier, BigIntegerAccess::Digits(a), BigIntegerAccess::Digits(b), QELExpSignPositive);
      });
      ASSERT_EQ(request, productRequest) << Engine::Name(tier);
      ASSERT_EQ(Words(r.words.begin(), r.words.end()), Words(product.begin(), product.end())) << Engine::Name(tier);
      ASSERT_EQ(r.words.capacity(), productRequest) << Engine::Name(tier);
    }
  }
}

// x op= x and x = x op x read the operand while the result is formed; the
// whole result must exist before it replaces x.
TEST_F(BigIntegerArithmeticTest, OperandAliasingTheResult) {
  struct Case {
    Op op;
    Operand x;
    Operand result;
    std::uint64_t words;
  };
  // Doubling {kMax, kMax} gives 2^65 - 2, the words kMax - 1, kMax and 1. Writing the low word
  // back into x too early would spoil the words still to be read. Squaring {2, 1} reads both words
  // more than once, giving {4, 4, 1} in four requested words.
  const Case cases[] = {
      {Op::kAdd, {1, {kMax, kMax}}, {1, {kMax - 1, kMax, 1}}, 3},
      {Op::kAdd, {-2, {5}}, {-2, {10}}, 2},
      {Op::kAdd, {-2, {}}, {-2, {}}, 1},
      {Op::kAdd, {0, {7}}, {0, {7}}, 1},
      {Op::kSubtract, {1, {kMax, 3}}, {0, {}}, 0},
      {Op::kSubtract, {-2, {3}}, {0, {}}, 0},
      {Op::kSubtract, {-2, {}}, {0, {}}, 0},
      {Op::kMultiply, {1, {kMax}}, {1, {1, kMax - 1}}, 2},
      {Op::kMultiply, {-1, {2, 1}}, {1, {4, 4, 1}}, 4},
      {Op::kMultiply, {-2, {3}}, {-2, {9}}, 2},
      {Op::kMultiply, {-2, {}}, {-2, {}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << Name(c.op) << "= x with x = " << Hex(c.x.sign, c.x.words));
    Big x = Make(c.x);
    EXPECT_EQ(WordsRequested([&] { ApplyInPlace(c.op, x, x); }), c.words);
    EXPECT_TRUE(Holds(x, c.result));

    // Here the operator forms a separate result that is then moved over its own operand. The count
    // is the same as for the compound form, so the move requests nothing.
    Big y = Make(c.x);
    EXPECT_EQ(WordsRequested([&] { y = Apply(c.op, y, y); }), c.words);
    EXPECT_TRUE(Holds(y, c.result));
  }
}

class BigIntegerFailureTest : public BigIntegerArithmeticTest {
 protected:
  // Lifts the refusal before the base class cleans up, even if a test stopped halfway. Otherwise
  // the refusal would still be in force during the cleanup and in later tests.
  void TearDown() override {
    FaultyHeap::Clear();
    BigIntegerArithmeticTest::TearDown();
  }

  /// Uses up the current block, so the next request must go to the heap.
  static void ExhaustCurrentBlock() {
    // Takes the words that are left in one request and ignores the pointer; the space stays used
    // until the arena is reset. Operands must be made before this call, since a later request
    // would need a new block.
    QELExpDetail::AllocateWords(static_cast<std::size_t>(QELExpDetail::kBlockWords - Arena()._usedWords));
    ASSERT_EQ(Arena()._usedWords, QELExpDetail::kBlockWords);
  }
};

TEST_F(BigIntegerFailureTest, RefusedRequestLeavesOperandsAndTheLeftOperandUnchanged) {
  struct Case {
    const char* name;
    Op op;
    Operand a;
    Operand b;
  };
  // The rows cover the three ways a result gets its storage: the engine, a plain or negated copy,
  // and the product. Cancellations are missing because they request nothing and so cannot be
  // refused.
  const Case cases[] = {
      {"engine, adding", Op::kAdd, {1, {kMax}}, {1, {1}}},
      {"engine, subtracting", Op::kSubtract, {-1, {5, 6}}, {-1, {3}}},
      {"engine, -2", Op::kAdd, {-2, {5}}, {-1, {3}}},
      {"copy of b for a zero a", Op::kAdd, {0, {}}, {-2, {5}}},
      {"negated copy for a zero a", Op::kSubtract, {0, {}}, {1, {2, 7}}},
      {"copy of a for a zero b", Op::kSubtract, {1, {2, 7}}, {0, {}}},
      {"product", Op::kMultiply, {1, {3}}, {-1, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Hex(c.a.sign, c.a.words) << ' ' << Name(c.op) << ' '
                                    << Hex(c.b.sign, c.b.words) << ": " << c.name);
    // The previous case left its block full. Starting afresh lets the new operands fit into a
    // block before the rest of it is used up.
    ResetArena();
    const Big a = Make(c.a);
    const Big b = Make(c.b);
    Big x = Make(c.a);
    // The address and the capacity are kept so that the test can show x still owns its old block.
    // Equal words alone would not exclude a replacement by an equal copy.
    const unsigned int* storage = BigIntegerAccess::Digits(x).data();
    const std::uint64_t capacity = Capacity(x);
    ExhaustCurrentBlock();

    FaultyHeap::Clear();
    FaultyHeap::FailAt(0, true);
    EXPECT_THROW(Apply(c.op, a, b), std::bad_alloc);
    EXPECT_THROW(ApplyInPlace(c.op, x, b), std::bad_alloc);
    // One heap request per operator: the refusal is passed on at once and not tried again. The
    // count has to be read before the next Clear.
    EXPECT_EQ(FaultyHeap::Requests(), 2);
    FaultyHeap::Clear();

    EXPECT_TRUE(Holds(a, c.a));
    EXPECT_TRUE(Holds(b, c.b));
    EXPECT_TRUE(Holds(x, c.a));
    EXPECT_EQ(BigIntegerAccess::Digits(x).data(), storage);
    EXPECT_EQ(Capacity(x), capacity);
  }
}

// Cancellations, zero factors and comparisons never reach the arena, so a
// heap that refuses everything cannot make them fail.
TEST_F(BigIntegerFailureTest, OperationsThatRequestNothingSucceedOnAFullArena) {
  const Big x = Make({-2, {5, 6}});
  const Big y = Make({1, {5, 6}});
  const Big zero = Make({0, {9}});
  Big z = Make({1, {3}});
  // Comes after all operands exist, because with the block full and the heap refusing nothing
  // further could be built.
  ExhaustCurrentBlock();
  FaultyHeap::Clear();
  FaultyHeap::FailAt(0, true);

  // This reaches the cancellation with the sign -2 on both sides. The sum below reaches it with
  // different signs and equal magnitudes, so both paths to an empty result are tried.
  EXPECT_TRUE(Holds(x - x, {0, {}}));
  EXPECT_TRUE(Holds(x + y, {0, {}}));
  EXPECT_TRUE(Holds(zero * x, {0, {}}));
  EXPECT_EQ(CompareSigned(x, y), -1);
  EXPECT_EQ(CompareMagnitudes(x, y), 0);
  // The compound form must drop z's words without first asking for room for a result.
  ApplyInPlace(Op::kSubtract, z, z);
  EXPECT_TRUE(Holds(z, {0, {}}));
  EXPECT_EQ(FaultyHeap::Requests(), 0);
}

// One arena block is the largest request: the engine's extra word and a
// product of n + m > 0x400000 words go past it.
TEST_F(BigIntegerFailureTest, ResultLongerThanOneBlockIsALengthError) {
  const std::size_t n = static_cast<std::size_t>(QELExpDetail::kBlockWords);
  // The vector fills one whole block, the most a single request may ask for. A top word of 1
  // leaves nothing to trim, so x keeps its n words and the next result needs n + 1.
  QELExpDigitVector words(n);
  words[n - 1] = 1;
  // Moved and not copied, so the four million words are not requested again.
  Big x = BigIntegerAccess::Make(std::move(words), QELExpSignPositive);
  const unsigned int* storage = BigIntegerAccess::Digits(x).data();
  const Big one = Make({1, {1}});
  const Big minusOne = Make({-1, {1}});

  struct Case {
    const char* name;
    Op op;
    // Points at an operand made above, so the table itself requests no storage.
    const Big* b;
  };
  // Each row asks for n + 1 words: the engine for max(n, 1) + 1, the product for n + 1.
  // Subtraction is refused as well, although its result would fit into n words, because the size
  // is fixed before the words are combined.
  const Case cases[] = {
      {"engine, adding", Op::kAdd, &one},
      {"engine, subtracting", Op::kSubtract, &one},
      {"engine, adding through -", Op::kSubtract, &minusOne},
      {"product", Op::kMultiply, &one},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size itself is rejected here, so the error is a length_error and not the bad_alloc of a
    // refusing heap. Callers that catch just one of the two need to know the difference.
    try {
      Apply(c.op, x, *c.b);
      ADD_FAILURE() << "no exception";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "Mallocator<T>::allocate() - Integer overflow.");
    }
    EXPECT_THROW(ApplyInPlace(c.op, x, *c.b), std::length_error);
    // Checks the address, the length, the top word and the sign in place of a full comparison,
    // which would copy the whole block and print millions of words on a mismatch.
    EXPECT_EQ(BigIntegerAccess::Digits(x).data(), storage);
    EXPECT_EQ(x.size(), n);
    EXPECT_EQ(BigIntegerAccess::Digits(x)[n - 1], 1u);
    EXPECT_EQ(x.Sign(), QELExpSignPositive);
  }
}

}  // namespace
