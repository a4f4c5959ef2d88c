// Big integer values: construction, copy and move, assignment, swap, signs,
// negation, the conversion to a double mantissa, the zero-word count, the word
// shift and the dump. Values are checked against GMP; representations (words,
// capacity, storage identity, words requested) through the internal view.
#include <QELExpBigIntegerTS.h>

#include "oracle/GmpOracle.h"
#include "oracle/RoundingOracle.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Big = QELExpBigIntegerTS;
using QELExpDetail::BigIntegerAccess;
using Words = std::vector<unsigned int>;

// Returns a snapshot, lowest word first, that stays valid after x is changed, moved from or
// destroyed.
Words WordsOf(const Big& x) {
  const QELExpDigitVector& d = BigIntegerAccess::Digits(x);
  return Words(d.begin(), d.end());
}
std::size_t Capacity(const Big& x) { return BigIntegerAccess::Digits(x).capacity(); }
const unsigned int* Storage(const Big& x) { return BigIntegerAccess::Digits(x).data(); }

// Turns an arbitrary int into a sign, so that the tests can store values with no named constant,
// such as 5, 42 or INT_MIN, and see them come back unchanged.
QELExpSign_t S(int s) { return static_cast<QELExpSign_t>(s); }

// A value whose storage holds `capacity` words, of which `words` are in use.
Big WithCapacity(const Words& words, std::size_t capacity, QELExpSign_t sign) {
  // The vector is created at full capacity and then shrunk, since resizing downwards keeps the
  // storage; the move then hands that storage to the value. The word count must not exceed the
  // capacity, or the resize would grow the vector and the requested capacity would be lost.
  QELExpDigitVector v(capacity);
  v.resize(words.size());
  std::copy(words.begin(), words.end(), v.begin());
  return BigIntegerAccess::Make(std::move(v), sign);
}

// Exactly these words, held in storage of exactly their count.
void ExpectRepr(const Big& x, const Words& words, QELExpSign_t sign) {
  EXPECT_EQ(WordsOf(x), words) << Oracle::Hex(x);
  EXPECT_EQ(x.Sign(), sign);
  EXPECT_EQ(Capacity(x), words.size());
  // A value without words must own no storage at all, which a size of 0 alone would not show.
  if (words.empty()) {
    EXPECT_EQ(Storage(x), nullptr);
  }
}

// The first flush keeps output that is still buffered from landing in the capture, and the second
// pushes out what Visu has written before the capture is read.
std::string Dump(const Big& x) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  x.Visu();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class BigIntegerValueTest : public ArenaTest {};

// The undefined sign is stored as -2, so a default value answers as negative and not as zero,
// although it has no words and converts to 0.
TEST_F(BigIntegerValueTest, DefaultValueHasTheUndefinedSignAndNoWords) {
  const std::uint64_t requested = WordsRequested([] { Big x; });
  EXPECT_EQ(requested, 0u);
  Big x;
  EXPECT_EQ(x.Sign(), QELExpSignUndefined);
  EXPECT_TRUE(x.IsNegative());
  EXPECT_FALSE(x.IsZero());
  EXPECT_FALSE(x.IsPositive());
  EXPECT_EQ(x.size(), 0u);
  EXPECT_EQ(Storage(x), nullptr);
  // Both outputs start at 5, so the zeros checked below must have been written by the conversion.
  double m = 5;
  int e = 5;
  x.ConvertToDouble(m, e);
  EXPECT_EQ(m, 0.0);
  // 0.0 and -0.0 compare equal, so the sign bit is checked separately: the sign of -2 must not
  // produce a negative zero.
  EXPECT_FALSE(std::signbit(m));
  EXPECT_EQ(e, 0);
  EXPECT_EQ(x.NumberOfRightZeros(), -1);
  EXPECT_EQ(Dump(x), " Val = [0] sign -2\n");
}

TEST_F(BigIntegerValueTest, ConstructionFromIntTakesTheMagnitudeIn32Bits) {
  struct Case {
    int v;
    Words words;
    QELExpSign_t sign;
  };
  // The magnitude of INT_MIN is 2^31, which int cannot hold but one unsigned word can: 0x80000000.
  // Zero takes no word, so its expected request is 0.
  const Case cases[] = {
      {0, {}, QELExpSignZero},
      {1, {1}, QELExpSignPositive},
      {-1, {1}, QELExpSignNegative},
      {INT_MAX, {0x7FFFFFFF}, QELExpSignPositive},
      {INT_MIN, {0x80000000}, QELExpSignNegative},
      {INT_MIN + 1, {0x7FFFFFFF}, QELExpSignNegative},
      {-123456789, {123456789}, QELExpSignNegative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    std::uint64_t requested = 0;
    Big x;
    // The temporary is moved into x, and moving requests nothing, so the count is that of the int
    // constructor alone.
    requested = WordsRequested([&] { x = Big(c.v); });
    ExpectRepr(x, c.words, c.sign);
    EXPECT_EQ(requested, c.words.size());
    EXPECT_EQ(Oracle::Value(x), mpz_class(c.v));
  }
}

TEST_F(BigIntegerValueTest, ConstructionFromWordsStoresTheSignUnchanged) {
  struct Case {
    const char* name;
    Words input;  // one or two words, low first
    int sign;
    Words words;
    int stored;
  };
  // A sign of 0 or words that are all zero give the plain zero: no words, sign 0. Otherwise both
  // the words and the sign are kept as passed. So {7, 0} stays two words long with its zero on
  // top, while {1, 2} with sign 0 loses its words.
  const Case cases[] = {
      {"word 5, sign 0", {5}, 0, {}, 0},
      {"word 0, sign +1", {0}, 1, {}, 0},
      {"word 0, sign -2", {0}, -2, {}, 0},
      {"word 7, sign +1", {7}, 1, {7}, 1},
      {"word 7, sign -1", {7}, -1, {7}, -1},
      {"word 3, sign -2", {3}, -2, {3}, -2},
      {"word 7, sign 5", {7}, 5, {7}, 5},
      {"word 9, smallest sign", {9}, INT_MIN, {9}, INT_MIN},
      {"7, 0: zero top word kept", {7, 0}, 1, {7, 0}, 1},
      {"0, 7: zero low word kept", {0, 7}, -1, {0, 7}, -1},
      {"0, 0, sign +1", {0, 0}, 1, {}, 0},
      {"0, 0, sign -1", {0, 0}, -1, {}, 0},
      {"0, 0, sign -2", {0, 0}, -2, {}, 0},
      {"1, 2, sign 0", {1, 2}, 0, {}, 0},
      {"1, 2, sign -2", {1, 2}, -2, {1, 2}, -2},
      {"ones, sign 3", {0xFFFFFFFF, 0xFFFFFFFF}, 3, {0xFFFFFFFF, 0xFFFFFFFF}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Big x;
    const std::uint64_t requested = WordsRequested([&] {
      // The number of input words selects the constructor under test. In the two-word form the low
      // word comes first.
      x = c.input.size() == 1 ? Big(c.input[0], S(c.sign)) : Big(c.input[0], c.input[1], S(c.sign));
    });
    ExpectRepr(x, c.words, S(c.stored));
    EXPECT_EQ(x.size(), c.words.size());
    EXPECT_EQ(requested, c.words.size());
  }
  // The value of the two-word form: hi * 2^32 + lo.
  EXPECT_EQ(Oracle::Value(Big(0u, 7u, QELExpSignNegative)), mpz_class(-7) << 32);
  EXPECT_EQ(Oracle::Value(Big(0xDEADBEEFu, 0x12345678u, QELExpSignPositive)),
            mpz_class("0x12345678DEADBEEF", 0));
}

TEST_F(BigIntegerValueTest, CopiesHoldExactlyTheSourceWordsInFreshStorage) {
  struct Case {
    const char* name;
    Big source;
  };
  // The sources include shapes that arithmetic on normal values would not need, such as a zero top
  // word, spare capacity and a sign without words, because a copy must neither normalise the words
  // nor adjust the sign.
  const Case cases[] = {
      {"normal", Oracle::Make({1, 2, 3}, QELExpSignNegative)},
      {"zero top word", Big(7u, 0u, QELExpSignPositive)},
      {"spare capacity", WithCapacity({4, 5}, 9, QELExpSignPositive)},
      {"undefined sign", Big(3u, QELExpSignUndefined)},
      {"zero", Big(0)},
      {"default", Big()},
      {"no words but a sign", Oracle::Make({}, QELExpSignPositive)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Words words = WordsOf(c.source);
    std::uint64_t requested = 0;
    {
      // The optional lets the copy constructor run inside the counted call without a default value
      // or an assignment beside it.
      std::optional<Big> copy;
      requested = WordsRequested([&] { copy.emplace(c.source); });
      // The copy is sized by the words in use and not by the source's capacity: two words held in
      // room for nine give a copy with capacity 2.
      ExpectRepr(*copy, words, c.source.Sign());
      // Values without words can both report a null pointer, so different addresses are required
      // only when there are words.
      if (!words.empty()) {
        EXPECT_NE(Storage(*copy), Storage(c.source));
      }
    }
    EXPECT_EQ(requested, words.size());
    // The private copying constructor follows the same rule.
    Big viaVector;
    requested = WordsRequested([&] {
      // The sign -7 differs from the sign of each source, so finding it in the result shows that
      // it comes from the argument.
      viaVector = BigIntegerAccess::MakeCopy(BigIntegerAccess::Digits(c.source), S(-7));
    });
    ExpectRepr(viaVector, words, S(-7));
    EXPECT_EQ(requested, words.size());
    EXPECT_EQ(WordsOf(c.source), words);
  }
}

TEST_F(BigIntegerValueTest, MovesPassTheStorageAndLeaveTheSourceSign) {
  // Capacity 4 for two words makes a real transfer visible: a copy would have capacity 2 and
  // another address.
  Big source = WithCapacity({0, 9}, 4, QELExpSignUndefined);
  const unsigned int* storage = Storage(source);

  std::optional<Big> constructed;
  EXPECT_EQ(WordsRequested([&] { constructed.emplace(std::move(source)); }), 0u);
  Big& moved = *constructed;
  EXPECT_EQ(Storage(moved), storage);
  EXPECT_EQ(WordsOf(moved), (Words{0, 9}));
  EXPECT_EQ(Capacity(moved), 4u);
  EXPECT_EQ(moved.Sign(), QELExpSignUndefined);
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(Storage(source), nullptr);
  // A move takes the words but leaves the sign behind, so a moved-from value is not turned into
  // zero. Code that reuses one must not rely on its sign.
  EXPECT_EQ(source.Sign(), QELExpSignUndefined);

  // This target already owns a word, so move assignment has to replace existing storage, unlike
  // the construction above.
  Big target(5);
  EXPECT_EQ(WordsRequested([&] { target = std::move(moved); }), 0u);
  EXPECT_EQ(Storage(target), storage);
  EXPECT_EQ(target.Sign(), QELExpSignUndefined);
  EXPECT_EQ(moved.size(), 0u);
  EXPECT_EQ(moved.Sign(), QELExpSignUndefined);

  // The private constructor takes the vector's storage and leaves it empty.
  QELExpDigitVector v(3, 0u);
  const unsigned int* vStorage = v.data();
  const Big taken = BigIntegerAccess::Make(std::move(v), S(42));
  EXPECT_EQ(Storage(taken), vStorage);
  EXPECT_EQ(taken.Sign(), S(42));
  EXPECT_TRUE(v.empty());
}

// Source and target are the same object, so an assignment that released the target's storage
// before taking the source's would destroy the one copy of the words.
TEST_F(BigIntegerValueTest, AValueMovedIntoItselfKeepsItsWords) {
  Big x = Oracle::Make({1, 2, 3}, QELExpSignNegative);
  const unsigned int* storage = Storage(x);
  Big& alias = x;
  x = std::move(alias);
  EXPECT_EQ(Storage(x), storage);
  EXPECT_EQ(WordsOf(x), (Words{1, 2, 3}));
  EXPECT_EQ(x.Sign(), QELExpSignNegative);
}

TEST_F(BigIntegerValueTest, CopyAssignmentReusesStorageThatIsLargeEnough) {
  struct Case {
    const char* name;
    Words target;
    std::size_t capacity;
    Words source;
    int sign;
    bool reuses;  // the target keeps its storage
    std::uint64_t requested;
  };
  // What decides is the source's word count against the target's capacity, not its size. A target
  // with one word and room for five takes four words in place, while one word with room for one
  // must request three. An empty source also leaves the target's storage where it is.
  const Case cases[] = {
      {"same size", {9, 9}, 2, {1, 2}, -1, true, 0},
      {"smaller source", {9, 9, 9}, 3, {1}, 1, true, 0},
      {"spare capacity", {9}, 5, {1, 2, 3, 4}, -2, true, 0},
      {"empty source keeps the storage", {9, 9}, 2, {}, 0, true, 0},
      {"too small", {9}, 1, {1, 2, 3}, 1, false, 3},
      {"target without storage", {}, 0, {0, 7}, -1, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Big target = WithCapacity(c.target, c.capacity, QELExpSignPositive);
    const Big source = Oracle::Make(c.source, S(c.sign));
    const unsigned int* old = Storage(target);
    // Only the assignment is counted; the target and the source obtained their storage before this
    // point.
    EXPECT_EQ(WordsRequested([&] { target = source; }), c.requested);
    EXPECT_EQ(WordsOf(target), c.source);
    EXPECT_EQ(target.Sign(), S(c.sign));
    if (c.reuses) {
      EXPECT_EQ(Storage(target), old);
      EXPECT_EQ(Capacity(target), c.capacity);
    } else {
      // Newly obtained storage has exactly the source's word count, with nothing added for growth.
      EXPECT_EQ(Capacity(target), c.source.size());
      EXPECT_NE(Storage(target), Storage(source));
    }
    EXPECT_EQ(WordsOf(source), c.source);
  }
}

// The spare capacity of 6 must survive as well, so the assignment may not replace the storage with
// a tight copy of the two words.
TEST_F(BigIntegerValueTest, SelfCopyAssignmentChangesNothing) {
  Big x = WithCapacity({1, 2}, 6, QELExpSignUndefined);
  const unsigned int* storage = Storage(x);
  const Big& alias = x;
  EXPECT_EQ(WordsRequested([&] { x = alias; }), 0u);
  EXPECT_EQ(Storage(x), storage);
  EXPECT_EQ(Capacity(x), 6u);
  EXPECT_EQ(WordsOf(x), (Words{1, 2}));
  EXPECT_EQ(x.Sign(), QELExpSignUndefined);
}

TEST_F(BigIntegerValueTest, SwapExchangesStorageAndSigns) {
  Big a = Oracle::Make({1, 2, 3}, QELExpSignNegative);
  // One side has no storage, so the swap must also carry a null pointer and the undefined sign
  // across, without a request to the arena.
  Big b = Big();
  const unsigned int* aStorage = Storage(a);
  EXPECT_EQ(WordsRequested([&] { a.swap(b); }), 0u);
  EXPECT_EQ(Storage(b), aStorage);
  EXPECT_EQ(WordsOf(b), (Words{1, 2, 3}));
  EXPECT_EQ(b.Sign(), QELExpSignNegative);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.Sign(), QELExpSignUndefined);

  // Swapping a value with itself must leave storage, words and sign as they are.
  b.swap(b);
  EXPECT_EQ(Storage(b), aStorage);
  EXPECT_EQ(WordsOf(b), (Words{1, 2, 3}));
  EXPECT_EQ(b.Sign(), QELExpSignNegative);
}

TEST_F(BigIntegerValueTest, SignQueriesCompareTheStoredValueWithZero) {
  struct Case {
    int sign;
    bool negative, zero, positive;
  };
  // The three queries compare the stored number with zero, so values outside -1, 0 and +1 still
  // fall into exactly one group. The word 4 is present throughout, which shows that IsZero goes by
  // the sign and not by the words.
  const Case cases[] = {
      {-2, true, false, false}, {-1, true, false, false}, {0, false, true, false},
      {1, false, false, true},  {2, false, false, true},  {INT_MIN, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sign);
    const Big x = Oracle::Make({4}, S(c.sign));
    EXPECT_EQ(x.Sign(), S(c.sign));
    EXPECT_EQ(x.IsNegative(), c.negative);
    EXPECT_EQ(x.IsZero(), c.zero);
    EXPECT_EQ(x.IsPositive(), c.positive);
  }
}

TEST_F(BigIntegerValueTest, NegationExchangesOnlyPlusAndMinusOne) {
  struct Case {
    int sign;
    int negated;
  };
  // Signs other than +1 and -1 come back unchanged. This keeps the undefined sign -2 from turning
  // into +2, and INT_MIN, which has no positive counterpart in int, from overflowing.
  const Case cases[] = {{-2, -2}, {-1, 1}, {0, 0}, {1, -1}, {2, 2}, {INT_MIN, INT_MIN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sign);
    // The words are present even when the sign is 0, so the loop can show that FlipSign leaves
    // them in place while unary minus drops them.
    Big x = Oracle::Make({0, 6}, S(c.sign));
    const unsigned int* storage = Storage(x);
    x.FlipSign();
    EXPECT_EQ(x.Sign(), S(c.negated));
    EXPECT_EQ(Storage(x), storage);
    EXPECT_EQ(WordsOf(x), (Words{0, 6}));

    // Unary minus: a fresh copy with the same rule, except that a zero holds
    // nothing, whatever words the operand had.
    const Big operand = Oracle::Make({0, 6}, S(c.sign));
    Big result;
    const std::uint64_t requested = WordsRequested([&] { result = -operand; });
    if (c.sign == 0) {
      ExpectRepr(result, {}, QELExpSignZero);
      EXPECT_EQ(requested, 0u);
    } else {
      ExpectRepr(result, {0, 6}, S(c.negated));
      EXPECT_EQ(requested, 2u);
      EXPECT_NE(Storage(result), Storage(operand));
    }
    // Unary minus must leave its operand alone, including the words of an operand with sign 0 that
    // the result does not take over.
    EXPECT_EQ(operand.Sign(), S(c.sign));
    EXPECT_EQ(WordsOf(operand), (Words{0, 6}));
  }
  // Negating INT_MIN gives 2^31, which is beyond int but needs just one word, so only the sign
  // changes.
  EXPECT_EQ(Oracle::Value(-Big(INT_MIN)), mpz_class(1) << 31);
}

TEST_F(BigIntegerValueTest, ConvertToDoubleReadsTheTopTwoWords) {
  struct Case {
    const char* name;
    Words words;
    int sign;
    double m;
    int e;
  };
  // The mantissa is the stored sign times the top two words read as a 64-bit integer and scaled by
  // 2^-64, or a single word scaled by 2^-32; e is 32 times the word count. For {1, 2, 3} the
  // mantissa uses 3 * 2^32 + 2 and e is 96. No words, or sign 0, gives 0 and 0. The ties sit at
  // 2^53, where doubles are 2 apart: 2^53 + 1 goes down to 2^53 and 2^53 + 3 goes up to 2^53 + 4.
  const Case cases[] = {
      {"no words", {}, 1, 0.0, 0},
      {"sign 0 with words", {5, 6}, 0, 0.0, 0},
      {"one word", {1}, 1, 0x1p-32, 32},
      {"one full word", {0xFFFFFFFF}, -1, -0xFFFFFFFFp-32, 32},
      {"undefined sign counts as -2", {3}, -2, -6 * 0x1p-32, 32},
      {"stored sign 5 scales", {1}, 5, 5 * 0x1p-32, 32},
      {"zero top word", {7, 0}, 1, 7 * 0x1p-64, 64},
      {"all ones rounds to exactly 1", {0xFFFFFFFF, 0xFFFFFFFF}, 1, 1.0, 64},
      {"2^64 - 1024 rounds to 1", {0xFFFFFC00, 0xFFFFFFFF}, -1, -1.0, 64},
      {"2^64 - 1025 stays below 1", {0xFFFFFBFF, 0xFFFFFFFF}, 1, 1.0 - 0x1p-53, 64},
      {"third word ignored", {1, 2, 3}, -1, -(3 * 0x1p32 + 2) * 0x1p-64, 96},
      {"tie rounds to even", {1, 0x00200000}, 1, 0x1p-11, 64},
      {"tie rounds up to even", {3, 0x00200000}, 1, (0x1p53 + 4) * 0x1p-64, 64},
      {"low words add no sticky bit", {0xFFFFFFFF, 1, 0x00200000}, 1, 0x1p-11, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Big x = Oracle::Make(c.words, S(c.sign));
    double m = 99;
    int e = 99;
    x.ConvertToDouble(m, e);
    EXPECT_EQ(m, c.m);
    // This tells 0.0 from -0.0, which the comparison of the values accepts as equal.
    EXPECT_EQ(std::signbit(m), std::signbit(c.m));
    EXPECT_EQ(e, c.e);
  }
}

TEST_F(BigIntegerValueTest, ConvertToDoubleOfNormalValuesLiesWithinOneRounding) {
  // For values in normal form, m * 2^e is the value to within the rounding of
  // the top 64 bits and the ignored words: |m| is in [2^-32, 1].
  Oracle::WordSource source(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  for (int i = 0; i < 500; ++i) {
    Words w = source.Words(1 + source.Engine()() % 6);
    // A non-zero top word puts the value in normal form, and the lower bound on |m| depends on it:
    // the smallest top word, 1, contributes 2^-32 in both the one-word and the longer case.
    if (w.back() == 0) w.back() = 1;
    const Big x = Oracle::Make(w, source.Engine()() % 2 ? QELExpSignPositive : QELExpSignNegative);
    SCOPED_TRACE(Oracle::Hex(x));
    double m = 0;
    int e = 0;
    x.ConvertToDouble(m, e);
    EXPECT_GE(std::fabs(m), 0x1p-32);
    // The bound includes 1 because a top 64 bits of all ones, for example, rounds up to 2^64.
    EXPECT_LE(std::fabs(m), 1.0);
    EXPECT_EQ(e, 32 * static_cast<int>(w.size()));
    EXPECT_EQ(std::signbit(m), x.IsNegative());
    // |value - m 2^e| < 2^(e - 52) |m| + 2^(e - 64): one rounding of t plus the
    // words below the top two.
    mpq_class approx(m);
    mpq_class value(Oracle::Value(x));
    // Dividing the exact value by 2^e brings it to the scale of m. Rational arithmetic keeps the
    // comparison free of a rounding of its own.
    mpq_div_2exp(value.get_mpq_t(), value.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
    const mpq_class error = abs(value - approx);
    // This is the bound above divided by 2^e: the first term covers the rounding to 53 bits, the
    // second the ignored words, which together amount to less than one unit of the lowest of the
    // top 64 bits.
    const mpq_class bound = mpq_class(std::fabs(m)) * mpq_class(0x1p-52) + mpq_class(0x1p-64);
    EXPECT_LT(error, bound);
  }
}

// The rounding of the top 64 bits, and of the product with a stored sign
// other than -2, -1 and +1, is to nearest whatever the caller's rounding
// mode: each result matches the definition worked out with GMP.
TEST_F(BigIntegerValueTest, ConvertToDoubleGivesTheSameBitsInEveryRoundingMode) {
  struct Case {
    Words words;
    int sign;
  };
  std::vector<Case> cases = {
      // Rounds up to 1 in upward rounding, and stays below in the nearest.
      {{0xFFFFFBFF, 0xFFFFFFFF}, 1},
      {{0xFFFFFBFF, 0xFFFFFFFF}, -1},
      {{0xFFFFFC00, 0xFFFFFFFF}, 1},
      {{1, 0x00200000}, 1},           // a tie to the even neighbour below
      {{3, 0x00200000}, -1},          // a tie to the even neighbour above
      {{0xFFFFFFFF, 0x001FFFFF}, 5},  // 53 bits, times 5: rounds again
      {{7}, -7},
      {{0x80000001, 0x80000000}, INT_MIN},
      {{0xFFFFFFFF, 1, 0x00200000}, -2},
  };
  Oracle::WordSource source(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  static constexpr int kSigns[] = {1, -1, -2, 3, -5, 7, 1000003};
  for (int i = 0; i < 600; ++i) {
    Words w = source.Words(1 + source.Engine()() % 4);
    if (w.back() == 0) w.back() = 1;
    // Every fourth value draws from all seven signs, the others from +1 and -1 only, so most
    // random cases have the signs of ordinary values while some exercise the extra product with
    // the sign.
    cases.push_back({w, kSigns[source.Engine()() % (i % 4 == 0 ? std::size(kSigns) : 2)]});
  }
  for (const Case& c : cases) {
    const Big x = Oracle::Make(c.words, S(c.sign));
    SCOPED_TRACE(Oracle::Hex(x));
    double nearest = 0;
    int e0 = 0;
    x.ConvertToDouble(nearest, e0);
    // The reference result is checked against the oracle before it serves as the yardstick for the
    // other modes. Comparing bits also separates the two zeros. ASSERT ends the test here, as the
    // comparisons below would mean little with a wrong reference.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(nearest),
              std::bit_cast<std::uint64_t>(RoundingOracle::ConvertedMantissa(c.words, c.sign)));
    for (const RoundingOracle::Mode& mode : RoundingOracle::kModes) {
      SCOPED_TRACE(mode.name);
      double m = 0;
      int e = 0;
      {
        // The inner block confines the changed mode to the conversion, so the expectations after
        // it do not run under it.
        const RoundingOracle::ScopedRoundingMode scope(mode.mode);
        x.ConvertToDouble(m, e);
      }
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m), std::bit_cast<std::uint64_t>(nearest));
      EXPECT_EQ(e, e0);
    }
  }
}

TEST_F(BigIntegerValueTest, NumberOfRightZerosIsTheIndexOfTheLowestNonZeroWord) {
  struct Case {
    Words words;
    int sign;
    int zeros;
  };
  // The scan goes by the words alone: {0, 3} with sign 0 still gives 1, and zero words above the
  // lowest non-zero one do not matter. If there is no non-zero word the answer is -1, not the word
  // count, so callers must be ready for a negative result.
  const Case cases[] = {
      {{0, 0, 5}, 1, 2}, {{5}, -1, 0},  {{0, 0}, 1, -1},    {{}, 1, -1},
      {{0, 7, 0}, 1, 1}, {{0, 3}, 0, 1}, {{0, 0, 0, 1}, -2, 3},
  };
  for (const Case& c : cases) {
    Big x = Oracle::Make(c.words, S(c.sign));
    SCOPED_TRACE(Oracle::Hex(x));
    EXPECT_EQ(x.NumberOfRightZeros(), c.zeros);
    EXPECT_EQ(WordsOf(x), c.words);
    EXPECT_EQ(x.Sign(), S(c.sign));
  }
}

TEST_F(BigIntegerValueTest, SelfRightBlockShiftDropsLowWordsInPlace) {
  struct Case {
    const char* name;
    Words words;
    int k;
    int e;
    Words after;
    int eAfter;
  };
  // The number of words dropped is the smaller of k and the count held, and e grows by 32 for each
  // word dropped, not by 32 * k. So {1, 2, 3} with k = 4 adds 96, and k = INT_MAX does too,
  // without overflowing. In the same way {1, 2} with k = 5 and e = INT_MAX - 64 just reaches
  // INT_MAX. A k of 0 or less changes nothing.
  const Case cases[] = {
      {"two zero words", {0, 0, 5}, 2, 10, {5}, 74},
      {"k = 0 does nothing", {0, 0, 5}, 0, 10, {0, 0, 5}, 10},
      {"negative k does nothing", {0, 0, 5}, -1, 10, {0, 0, 5}, 10},
      {"smallest k does nothing", {0, 0, 5}, INT_MIN, INT_MAX, {0, 0, 5}, INT_MAX},
      {"dropped words are not examined", {1, 2, 3}, 1, 0, {2, 3}, 32},
      {"every word", {1, 2, 3}, 3, -5, {}, 91},
      {"k above the count drops every word", {1, 2, 3}, 4, 0, {}, 96},
      {"largest k counts only the words held", {1, 2, 3}, INT_MAX, 0, {}, 96},
      {"no words", {}, 5, 7, {}, 7},
      {"e reaches the largest int", {0, 1}, 1, INT_MAX - 32, {1}, INT_MAX},
      {"k above the count near the top", {1, 2}, 5, INT_MAX - 64, {}, INT_MAX},
      {"from the smallest e", {0, 0, 1}, 2, INT_MIN, {1}, INT_MIN + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two spare words give even the empty case real storage, so the checks on address and capacity
    // show that the shift works in place and keeps its room when no word is left.
    Big x = WithCapacity(c.words, c.words.size() + 2, QELExpSignUndefined);
    const unsigned int* storage = Storage(x);
    int e = c.e;
    EXPECT_EQ(WordsRequested([&] { x.SelfRightBlockShift(c.k, e); }), 0u);
    EXPECT_EQ(WordsOf(x), c.after);
    EXPECT_EQ(e, c.eAfter);
    EXPECT_EQ(x.Sign(), QELExpSignUndefined);
    EXPECT_EQ(Storage(x), storage);
    EXPECT_EQ(Capacity(x), c.words.size() + 2);
  }
  // Dropping zero words divides exactly by 2^(32 k).
  Big x = Oracle::Make({0, 0, 0xDEADBEEF, 7}, QELExpSignNegative);
  const mpz_class before = Oracle::Value(x);
  int e = 0;
  // NumberOfRightZeros returns 2 here, so the shift drops two zero words and sets e to 64;
  // shifting the remaining value left by 64 bits restores the original. Had there been no non-zero
  // word, k would be -1 and the shift would do nothing.
  x.SelfRightBlockShift(x.NumberOfRightZeros(), e);
  EXPECT_EQ(mpz_class(Oracle::Value(x) << static_cast<mp_bitcnt_t>(e)), before);
}

TEST_F(BigIntegerValueTest, SelfRightBlockShiftRefusesAnExponentBeyondInt) {
  struct Case {
    const char* name;
    Words words;
    int k;
    int e;
  };
  // Each case exceeds INT_MAX after the words are counted. With three words and k = 100 the
  // increase is 96, so INT_MAX - 95 lands exactly one past the limit.
  const Case cases[] = {
      {"one past the top", {0, 1}, 1, INT_MAX - 31},
      {"largest e", {0, 0, 1}, 2, INT_MAX},
      {"k above the count still overflows", {1, 2, 3}, 100, INT_MAX - 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Big x = Oracle::Make(c.words, QELExpSignPositive);
    int e = c.e;
    // The error is caught by hand because its message is checked as well as its type. ADD_FAILURE
    // does not throw, so the checks below still run if the call returns normally.
    try {
      x.SelfRightBlockShift(c.k, e);
      ADD_FAILURE() << "no overflow error";
    } catch (const std::overflow_error& error) {
      EXPECT_STREQ(error.what(), "exponent overflow");
    }
    // The overflow must be found before anything is changed: e, the words and the sign are all as
    // they were, and a caller can go on using the value.
    EXPECT_EQ(e, c.e);
    EXPECT_EQ(WordsOf(x), c.words);
    EXPECT_EQ(x.Sign(), QELExpSignPositive);
  }
}

TEST_F(BigIntegerValueTest, VisuPrintsTheWordsLowFirstThenCountAndSign) {
  struct Case {
    const char* name;
    Big x;
    std::string text;
  };
  // Words are printed in lower-case hex without a prefix or leading zeros, then the word count in
  // brackets and the sign in decimal. -(2^32 + 10) has low word 10 and high word 1, hence "a 1 [2]
  // sign -1". Zero words on top are printed too.
  const Case cases[] = {
      {"default", Big(), " Val = [0] sign -2\n"},
      {"zero", Big(0), " Val = [0] sign 0\n"},
      {"-(2^32 + 10)", Big(10u, 1u, QELExpSignNegative), " Val = a 1 [2] sign -1\n"},
      {"smallest int", Big(INT_MIN), " Val = 80000000 [1] sign -1\n"},
      {"zero words, odd sign", Oracle::Make({0, 0xDEADBEEF, 0}, S(5)), " Val = 0 deadbeef 0 [3] sign 5\n"},
      {"moved-from keeps its sign", Oracle::Make({}, QELExpSignPositive), " Val = [0] sign 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dump(c.x), c.text);
  }
}

TEST_F(BigIntegerValueTest, ValuesWithoutWordsNeverTouchTheArena) {
  // An idle arena stays idle: nothing here may even set it up.
  Big zero(0);
  Big undefined;
  Big fromZeroWord(0u, QELExpSignPositive);
  // Two non-zero words are passed, but the zero sign discards them before storage would be needed.
  Big fromZeroSign(5u, 3u, QELExpSignZero);
  Big copy(undefined);
  Big negated = -zero;
  Big negatedUndefined = -undefined;
  Big rawZero = Oracle::Make({}, QELExpSignZero);
  Big negatedRaw = -Oracle::Make({}, QELExpSignZero);
  copy = zero;
  negated.swap(copy);
  // A null block table says more than a count of 0: the arena has not even been prepared for use
  // by the constructions, copies, negations and the swap above.
  EXPECT_EQ(Arena()._blockCount, 0u);
  EXPECT_EQ(Arena()._blockTable, nullptr);
  EXPECT_EQ(negatedUndefined.Sign(), QELExpSignUndefined);
  EXPECT_EQ(fromZeroWord.Sign(), QELExpSignZero);
  EXPECT_EQ(fromZeroSign.size(), 0u);
  EXPECT_EQ(negatedRaw.size(), 0u);
}

}  // namespace
