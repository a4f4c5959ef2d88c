// Dyadic addition, subtraction, comparison and multiplication: the
// representations the operators produce, the storage they request, and their
// two errors (the arena's length error for a too-wide alignment, and the
// exponent overflow error).
#include "RingTestSupport.h"
#include "integer/WordKernels.h"
#include "oracle/WordModel.h"
#include "support/ArenaFixture.h"
#include "support/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Oracle::MakeRing;
using Oracle::Value;
using RingTest::Exponent;
using RingTest::HasRepr;
using RingTest::Hex;
using RingTest::IsCleanAndTrimmed;
using RingTest::Ring;
using RingTest::SameRepr;
using RingTest::Words;

// Sign is stored apart from the words, so a row can give any sign to any word list, including a
// wordless kUndef or a kUndef with digits.
constexpr QELExpSign_t kPos = QELExpSignPositive;
constexpr QELExpSign_t kNeg = QELExpSignNegative;
constexpr QELExpSign_t kZero = QELExpSignZero;
// The sign of a default-constructed Ring, which has no words and exponent 666. As a sign value it
// is -2, so it orders below negative numbers.
constexpr QELExpSign_t kUndef = QELExpSignUndefined;

// Compared character for character with what(), so rewording the message in the allocator breaks
// the alignment tests.
const char kLengthError[] = "Mallocator<T>::allocate() - Integer overflow.";

enum class Op { kAdd, kSubtract, kCompoundAdd, kCompoundSubtract, kMultiply, kCompoundMultiply };

// The switch has no default, so compilers that check enum switches can point out an enumerator
// without a text. The return after it covers values outside the enumeration.
const char* Name(Op op) {
  switch (op) {
    case Op::kAdd: return "a + b";
    case Op::kSubtract: return "a - b";
    case Op::kCompoundAdd: return "a += b";
    case Op::kCompoundSubtract: return "a -= b";
    case Op::kMultiply: return "a * b";
    case Op::kCompoundMultiply: return "a *= b";
  }
  return "?";
}

// The binary forms work on the operands directly. The compound forms run on a local copy, so a
// keeps its representation and both kinds can be compared for the same row.
Ring Apply(Op op, const Ring& a, const Ring& b) {
  switch (op) {
    case Op::kAdd: return a + b;
    case Op::kSubtract: return a - b;
    case Op::kMultiply: return a * b;
    default: break;
  }
  // Reached by the three compound operators. The last branch takes whatever is neither compound
  // add nor compound subtract, so a new enumerator would be multiplied here unless it gets its own
  // case.
  Ring left = a;
  if (op == Op::kCompoundAdd) {
    left += b;
  } else if (op == Op::kCompoundSubtract) {
    left -= b;
  } else {
    left *= b;
  }
  return left;
}

// The exact rational result to hold against Apply. A compound operator shares the case of its
// binary form because both must give the same value.
mpq_class Expected(Op op, const mpq_class& a, const mpq_class& b) {
  switch (op) {
    case Op::kAdd:
    case Op::kCompoundAdd: return a + b;
    case Op::kSubtract:
    case Op::kCompoundSubtract: return a - b;
    case Op::kMultiply:
    case Op::kCompoundMultiply: return a * b;
  }
  return 0;
}

// A number of n random words with non-zero ends, so that its representation
// is clean and trimmed.
Ring LongNumber(std::size_t n, std::uint64_t seed, QELExpSign_t sign, int exponent) {
  // The generator is seeded per call, so the same n and seed give the same words. n must be at
  // least 1, because front() and back() are touched below.
  Oracle::WordSource source(seed);
  std::vector<unsigned int> w = source.Words(n);
  // An odd lowest word cannot be stripped by cleaning, so the exponent passed in stays the
  // exponent of the number.
  w.front() |= 1u;
  // With the top bit set the number is exactly 32 * n bits long. The overflow rows rely on this:
  // 400 words at INT_MAX - 32 * 400 - 5 end 5 bits below INT_MAX.
  w.back() |= 0x80000000u;
  return MakeRing(w, sign, exponent);
}

// Runs f, which must throw E with the given text.
template <class E, class F>
void ExpectThrowWithText(F&& f, const char* text) {
  // E has to be named by the caller, while F is deduced. An exception of an unrelated type is not
  // caught here and leaves the helper, so it fails the test in another way than a wrong text does.
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

class RingArithmeticTest : public ArenaTest {};

// --- alignment shift -----------------------------------------------------------

// The words of x times 2^k as the shipped sums form them where they are
// needed in memory: the k / 32 zero words, then the shift kernel's words and
// its carry on top when the shift has bits, otherwise the words themselves.
std::vector<unsigned int> ShiftedByKernel(const std::vector<unsigned int>& x, std::uint64_t k) {
  const std::size_t w = static_cast<std::size_t>(k / 32);
  const unsigned int s = static_cast<unsigned int>(k % 32);
  std::vector<unsigned int> r(w, 0u);
  r.insert(r.end(), x.begin(), x.end());
  if (s != 0) r.push_back(QELExpDetail::ShiftWordsLeft(r.data() + w, r.data() + w, x.size(), s));
  return r;
}

// The alignment on the model's cases: the model's shifted mantissa keeps its
// top word and asks once, the shift kernel forms the same words, and a sum
// that aligns the number asks for the shifted mantissa first, at the model's
// size (nothing for equal exponents), then for the sum.
TEST_F(RingArithmeticTest, AlignmentShiftKeepsItsTopWordAndAsksOnce) {
  struct Case {
    std::vector<unsigned int> words;
    QELExpSign_t sign;
    std::uint64_t k;
    std::vector<unsigned int> expected;
  };
  const Case cases[] = {
      {{1}, kPos, 1, {2, 0}},
      {{0x80000000}, kNeg, 1, {0, 1}},
      {{0xFFFFFFFF}, kPos, 33, {0, 0xFFFFFFFE, 1}},
      {{5}, kPos, 32, {0, 5}},
      {{}, kUndef, 40, {0, 0}},
      {{0, 5, 0}, kNeg, 0, {0, 5, 0}},
      {{}, kZero, 0, {}},
      {{0x89ABCDEF, 0x01234567}, kPos, 68, {0, 0, 0x9ABCDEF0, 0x12345678, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Hex(MakeRing(c.words, c.sign, 0)) << " << " << c.k);
    const Ring x = MakeRing(c.words, c.sign, 0);
    QELExpBigIntegerTS shifted;
    const std::uint64_t requested = WordsRequested([&] { shifted = Model::ShiftMantissaLeft(x, c.k); });
    const QELExpDigitVector& w = RingTest::BigIntegerAccess::Digits(shifted);
    EXPECT_EQ(std::vector<unsigned int>(w.begin(), w.end()), c.expected);
    EXPECT_EQ(shifted.Sign(), c.sign);
    EXPECT_EQ(requested, c.expected.size());
    if (!c.words.empty()) {
      EXPECT_NE(w.data(), RingTest::Storage(x));
    }
    EXPECT_EQ(ShiftedByKernel(c.words, c.k), c.expected);
    if (c.sign == kPos || c.sign == kNeg) {
      // x 2^k + 1: the shifted operand is x, the other has one word.
      const Ring aligned = MakeRing(c.words, c.sign, static_cast<int>(c.k));
      const Ring unit = MakeRing({1}, kPos, 0);
      const std::uint64_t shift = c.k == 0 ? 0 : c.expected.size();
      const std::uint64_t sum = std::max<std::uint64_t>(c.expected.size(), 1) + 1;
      Ring r;
      EXPECT_EQ(WordsRequested([&] { r = aligned + unit; }), shift + sum);
      EXPECT_EQ(Value(r), Value(aligned) + 1);
    }
  }
}

TEST_F(RingArithmeticTest, AlignmentShiftMultipliesByAPowerOfTwo) {
  Oracle::WordSource source(0x5eed0002);
  for (std::uint64_t k = 0; k < 200; k += 1 + k / 16) {
    for (std::size_t n : {1u, 2u, 7u}) {
      const std::vector<unsigned int> words = source.Words(n);
      const Ring x = MakeRing(words, kPos, 0);
      SCOPED_TRACE(testing::Message() << Hex(x) << " << " << k);
      const mpz_class expected = Oracle::Value(RingTest::RingAccess::Mantissa(x)) << k;
      const QELExpBigIntegerTS shifted = Model::ShiftMantissaLeft(x, k);
      EXPECT_EQ(Oracle::Value(shifted), expected);
      EXPECT_EQ(RingTest::BigIntegerAccess::Size(shifted), n + k / 32 + (k % 32 != 0 ? 1 : 0));
      EXPECT_EQ(Oracle::Value(Oracle::Make(ShiftedByKernel(words, k), kPos)), expected);
    }
  }
}

// The aligned sum as the dyadic number runs it, shift and clean included, by
// every tier that takes the operands, against the model: the shifted mantissa
// formed word by word, the operators' rows, then the zero bottom words
// dropped. The shifted mantissa's storage is requested here, as the alignment
// requests it; the tiers must then make the model's one request for the sum.
TEST_F(RingArithmeticTest, EveryTierOfTheAlignedSumAgreesWithTheWordModel) {
  using Keep = Engine::Keep<true, true>;
  std::mt19937_64 rng(0x5eed0004u +
                      static_cast<unsigned int>(testing::UnitTest::GetInstance()->random_seed()));
  Oracle::WordSource source(rng());
  const QELExpSign_t signs[] = {kPos, kNeg, kUndef};
  for (int i = 0; i < 3000; ++i) {
    const std::vector<unsigned int> x = source.Words(rng() % (i % 3 == 0 ? 40 : 4));
    std::vector<unsigned int> y = source.Words(rng() % (i % 3 == 1 ? 40 : 4));
    const std::uint64_t k = rng() % 3 == 0 ? 32 * (rng() % 4) : rng() % 140;
    if (k % 32 == 0 && rng() % 4 == 0) y = ShiftedByKernel(x, k);  // equal aligned magnitudes
    const std::size_t n = x.size();
    const std::size_t m = y.size();
    const QELExpSign_t sx = signs[rng() % 3];
    const QELExpSign_t sy = signs[rng() % 3];
    const bool shiftedFirst = rng() % 2 == 0;
    const bool subtract = rng() % 2 == 0;
    SCOPED_TRACE(testing::Message() << Hex(MakeRing(x, sx, 0)) << " << " << k << (subtract ? " - " : " + ")
                                    << Hex(MakeRing(y, sy, 0)) << (shiftedFirst ? "" : ", shifted second"));

    const QELExpBigIntegerTS shifted = Model::ShiftMantissaLeft(MakeRing(x, sx, 0), k);
    const QELExpBigIntegerTS other = Oracle::Make(y, sy);
    QELExpBigIntegerTS model;
    const std::uint64_t modelRequest = WordsRequested([&] {
      model = shiftedFirst ? Model::SignedSum(shifted, other, subtract) : Model::SignedSum(other, shifted, subtract);
    });
    std::vector<unsigned int> words = RingTest::Words(RingTest::RingAccess::FromParts(QELExpBigIntegerTS(model), 0));
    const std::size_t top = words.size();
    std::size_t dropped = 0;
    while (dropped < words.size() && words[dropped] == 0) ++dropped;
    words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(dropped));
    const QELExpSign_t sign = words.empty() ? kZero : model.Sign();
    if (words.empty()) dropped = 0;

    const std::size_t shiftedLength = n + k / 32 + (k % 32 != 0 ? 1 : 0);
    const std::size_t request = std::max(shiftedLength, m) + 1;
    std::vector<Engine::SumTier> tiers{Engine::SumTier::kLong, Engine::SumTier::kEntry};
    if (request <= QELExpDetail::kRegisterSumWords) tiers.push_back(Engine::SumTier::kRegisters);
    if (n <= QELExpDetail::kWideWords && m <= QELExpDetail::kWideWords && k < QELExpDetail::kWideShiftBits) {
      tiers.push_back(Engine::SumTier::kWide);
    }
    for (const Engine::SumTier tier : tiers) {
      unsigned int* storage = k != 0 ? QELExpDetail::AllocateWords(shiftedLength) : nullptr;
      const QELExpDetail::SumOperands g{x.data(), n, y.data(), m, k, shiftedFirst, shiftedLength, storage};
      const QELExpDetail::SumSigns rows{shiftedFirst ? sx : sy, shiftedFirst ? sy : sx, subtract};
      Engine::Formed r;
      const std::uint64_t requested = WordsRequested([&] {
        switch (tier) {
          case Engine::SumTier::kWide: {
            const QELExpDetail::WideLimb u = QELExpDetail::LoadWide(x.data(), n) << k;
            const QELExpDetail::WideLimb v = QELExpDetail::LoadWide(y.data(), m);
            r = QELExpDetail::WideSum(shiftedFirst ? u : v, shiftedFirst ? v : u, request, rows, Keep());
            break;
          }
          case Engine::SumTier::kRegisters: r = QELExpDetail::SumInRegisters(g, request, rows, Keep()); break;
          case Engine::SumTier::kLong:
            r = QELExpDetail::LongSum(x.data(), n, y.data(), m, k, shiftedFirst, storage, shiftedLength, rows.first,
                                      rows.second, subtract, Keep());
            break;
          case Engine::SumTier::kEntry: r = QELExpDetail::SignedSum(g, rows, Keep()); break;
        }
      });
      ASSERT_EQ(requested, modelRequest) << Engine::Name(tier);
      ASSERT_EQ(std::vector<unsigned int>(r.words.begin(), r.words.end()), words) << Engine::Name(tier);
      ASSERT_EQ(r.sign, sign) << Engine::Name(tier);
      ASSERT_EQ(r.dropped, dropped) << Engine::Name(tier);
      if (sign != kZero) {
        ASSERT_EQ(r.top, top) << Engine::Name(tier);
      }
    }
  }
}

// --- sums and differences: representations and requests -------------------------

struct SumCase {
  const char* name;
  Ring a;
  Ring b;
  Op op;
  QELExpSign_t sign;
  // Lowest word first. The value is the words read as one integer, times 2 to the exponent, with
  // the sign applied.
  std::vector<unsigned int> words;
  int exponent;
  std::uint64_t requested;  // words asked of the arena by the binary operator
};

TEST_F(RingArithmeticTest, SumsAndDifferencesTakeTheExpectedRepresentation) {
  // Held as {0, 0x100000} with exponent -52: 2^20 * 2^32 * 2^-52 = 1. Cleaning drops the zero low
  // word and adds 32 to the exponent, giving {0x100000} and -20, so the rows can tell a plain copy
  // from a cleaned result.
  const Ring one(1.0);
  const Ring three(3.0);
  const Ring undefined;
  // A request written as a sum is the aligned mantissa plus the result. In the first row b moves
  // up 32 bits into 1 + 1 = 2 words, and the sum asks for max(1, 2) + 1 = 3. A difference that
  // cancels asks for no result words, so just the alignment is left.
  const SumCase cases[] = {
      {"carry-free alignment", MakeRing({1}, kPos, 0), MakeRing({1}, kPos, 32), Op::kAdd, kPos, {1, 1}, 0, 2 + 3},
      {"sum loses its zero low word", MakeRing({2}, kPos, 0), MakeRing({0xFFFFFFFE}, kPos, 0), Op::kAdd, kPos, {1}, 32,
       2},
      {"cancellation keeps the smaller exponent", MakeRing({1}, kPos, 32), MakeRing({0, 1}, kPos, 0), Op::kSubtract,
       kZero, {}, 0, 2},
      {"0 + b is a plain copy", MakeRing({}, kZero, 5), one, Op::kAdd, kPos, {0, 0x100000}, -52, 2},
      {"0 - b cleans the negation", MakeRing({}, kZero, 5), one, Op::kSubtract, kNeg, {0x100000}, -20, 2},
      {"a + 0 is a plain copy", one, Ring(0.0), Op::kAdd, kPos, {0, 0x100000}, -52, 2},
      {"a - 0 is a plain copy", one, MakeRing({}, kZero, 99), Op::kSubtract, kPos, {0, 0x100000}, -52, 2},
      {"0 + 0 copies the second", MakeRing({}, kZero, 5), MakeRing({}, kZero, 9), Op::kAdd, kZero, {}, 9, 0},
      {"0 - default", Ring(0.0), undefined, Op::kSubtract, kZero, {}, 666, 0},
      {"0 + default", Ring(0.0), undefined, Op::kAdd, kUndef, {}, 666, 0},
      // The undefined operand is aligned: 717 bits are 22 words and 13 bits,
      // so 0 + 22 + 1 words, then max(23, 2) + 1.
      {"default + 3", undefined, three, Op::kAdd, kPos, {0x180000}, -19, 23 + 24},
      {"3 + default", three, undefined, Op::kAdd, kPos, {0x180000}, -19, 23 + 24},
      {"3 - default", three, undefined, Op::kSubtract, kPos, {0x180000}, -19, 23 + 24},
      {"default - 3 has sign -2", undefined, three, Op::kSubtract, kUndef, {0x180000}, -19, 23 + 24},
      {"equal exponents", MakeRing({1, 2}, kPos, 0), MakeRing({3}, kPos, 0), Op::kAdd, kPos, {4, 2}, 0, 3},
      {"equal exponents, cancelling", MakeRing({1, 2}, kPos, 7), MakeRing({1, 2}, kNeg, 7), Op::kAdd, kZero, {}, 7, 0},
      {"equal exponents, difference cancels", MakeRing({1, 2}, kNeg, 7), MakeRing({1, 2}, kNeg, 7), Op::kSubtract,
       kZero, {}, 7, 0},
      // Shift by 100 = 3 words and 4 bits: 1 + 3 + 1 words, then max(6, 5) + 1.
      {"shift of the right operand", MakeRing({9, 9, 9, 9, 9, 9}, kPos, 0), MakeRing({1}, kNeg, 100), Op::kAdd, kPos,
       {9, 9, 9, 0xFFFFFFF9, 8, 9}, 0, 5 + 7},
      // Shift by 64 = 2 whole words: 3 + 2 words, then max(5, 2) + 1.
      {"shift of the left operand, whole words", MakeRing({1, 2, 3}, kPos, 64), MakeRing({5, 6}, kPos, 0),
       Op::kSubtract, kPos, {0xFFFFFFFB, 0xFFFFFFF9, 0, 2, 3}, 0, 5 + 6},
      {"different exponents, cancelling", MakeRing({0, 1}, kPos, 0), MakeRing({1}, kPos, 32), Op::kSubtract, kZero, {},
       0, 2},
      // Shift by 32 of two words: 3 words, then max(4, 3) + 1.
      {"uncleaned operands", MakeRing({0, 3, 0, 0}, kNeg, -64), MakeRing({0, 1}, kNeg, -32), Op::kAdd, kNeg, {3, 1},
       -32, 3 + 5},
  };
  for (const SumCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << Hex(c.a) << " " << Name(c.op) << " " << Hex(c.b));
    Ring r;
    // The operands exist already, so the count is that of the operator and of handing its result
    // to r.
    const std::uint64_t requested = WordsRequested([&] { r = Apply(c.op, c.a, c.b); });
    // Stricter than a comparison of values: 1.0 as {0, 0x100000} and as {0x100000} are equal
    // numbers but different representations.
    EXPECT_TRUE(HasRepr(r, c.sign, c.words, c.exponent));
    EXPECT_EQ(requested, c.requested);
    // Rows with an undefined operand are pinned by their representation alone. The result of
    // default - 3, for one, has the digits of 3 under the sign kUndef.
    if (c.a.Sign() != kUndef && c.b.Sign() != kUndef) {
      EXPECT_EQ(Value(r), Expected(c.op, Value(c.a), Value(c.b)));
    }
    // The compound forms give the same representation.
    const Op compound = c.op == Op::kAdd ? Op::kCompoundAdd : Op::kCompoundSubtract;
    // Storage is not compared here, as the table counts the binary operator. Rows must use kAdd or
    // kSubtract, because the choice above turns anything but kAdd into a compound subtraction.
    EXPECT_TRUE(SameRepr(Apply(compound, c.a, c.b), r)) << Name(compound);
  }
}

TEST_F(RingArithmeticTest, SumsInvolvingTheUndefinedValueAgreeWithTheDefinedOperand) {
  const Ring undefined;
  const Ring x = MakeRing({0, 0x12345, 7}, kNeg, -40);
  // Compared by value and not by representation: x has a zero low word, which the sum drops, so
  // {0, 0x12345, 7} at -40 becomes {0x12345, 7} at -8.
  EXPECT_TRUE((undefined + x) == x);
  EXPECT_TRUE((x + undefined) == x);
  EXPECT_TRUE((x - undefined) == x);
  const Ring d = undefined - x;
  EXPECT_EQ(d.Sign(), kUndef);
  // The difference carries the magnitude of x under the undefined sign. Rebuilding it with a
  // positive sign gives that magnitude, which is -x because x is negative.
  EXPECT_EQ(Value(MakeRing(Words(d), kPos, Exponent(d))), -Value(x));
}

TEST_F(RingArithmeticTest, OperatingOnItself) {
  struct Case {
    const char* name;
    Ring x;
  };
  const Case cases[] = {
      {"1.0", Ring(1.0)},
      {"negative, uncleaned", MakeRing({0, 0xFFFFFFFF, 0x80000000}, kNeg, 17)},
      {"subnormal", Ring(0x1p-1074)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << Hex(c.x));
    Ring x = c.x;
    const Ring& self = x;  // through a reference, so compilers do not flag the self-subtraction
    // Both operands are the same object, so the operator must have read the right side before it
    // overwrites the left.
    x -= self;
    // The zero keeps the exponent of the operand, as in the rows with equal exponents that cancel,
    // and does not fall back to the exponent of Ring(0.0).
    EXPECT_TRUE(HasRepr(x, kZero, {}, Exponent(c.x)));

    Ring y = c.x;
    // For the uncleaned row, {0, 0xFFFFFFFF, 0x80000000} at 17 doubles to {0, 0xFFFFFFFE, 1, 1}.
    // Both carries move up a word, and cleaning leaves {0xFFFFFFFE, 1, 1} at 49.
    y += y;
    EXPECT_EQ(Value(y), 2 * Value(c.x));
    EXPECT_TRUE(IsCleanAndTrimmed(y));

    Ring z = c.x;
    // An in-place square must not store product words over digits that later steps still read.
    z *= z;
    EXPECT_EQ(Value(z), Value(c.x) * Value(c.x));
    EXPECT_TRUE(IsCleanAndTrimmed(z));
  }
}

// --- comparison ----------------------------------------------------------------

TEST_F(RingArithmeticTest, CompareOrdersBySignThenByExactValue) {
  struct Case {
    const char* name;
    Ring a;
    Ring b;
    int expected;
    // Words asked by one compare call, since a comparison may need temporary storage for the
    // alignment.
    std::uint64_t requested;
  };
  // Different signs decide at once, and equal exponents need no storage. Otherwise the result is
  // the sign of an aligned subtraction: {3} at 0 against {1} at 1 shifts by one bit into 2 words,
  // then asks for max(1, 2) + 1 = 3. Equal values stop after the alignment.
  const Case cases[] = {
      {"one in two representations", Ring(1.0), MakeRing({0x100000}, kPos, -20), 0, 2},
      {"signs decide", MakeRing({5}, kPos, 0), MakeRing({7}, kNeg, 100), 1, 0},
      {"undefined below negative", Ring(), Ring(-1.0), -1, 0},
      {"zero above undefined", Ring(0.0), Ring(), 1, 0},
      {"equal exponents", MakeRing({1, 2}, kPos, 3), MakeRing({2, 1}, kPos, 3), 1, 0},
      {"equal exponents, negative", MakeRing({1, 2}, kNeg, 3), MakeRing({2, 1}, kNeg, 3), -1, 0},
      {"zeros with different exponents", MakeRing({}, kZero, 5), MakeRing({}, kZero, 9), 0, 0},
      {"different exponents", MakeRing({3}, kPos, 0), MakeRing({1}, kPos, 1), 1, 2 + 3},
      {"different exponents, negative", MakeRing({3}, kNeg, 0), MakeRing({1}, kNeg, 1), -1, 2 + 3},
      {"two defaults", Ring(), Ring(), 0, 0},
      {"undefined, equal exponents: larger magnitude is smaller", MakeRing({5}, kUndef, 0), MakeRing({3}, kUndef, 0),
       -1, 0},
      {"undefined, different exponents, equal value", MakeRing({6}, kUndef, 0), MakeRing({3}, kUndef, 1), 0, 2},
      // Sign -2 is kept by either branch of the subtraction, so both orders give -2.
      {"undefined, different exponents", MakeRing({5}, kUndef, 0), MakeRing({3}, kUndef, 1), -2, 2 + 3},
      {"undefined, different exponents, reversed", MakeRing({3}, kUndef, 1), MakeRing({5}, kUndef, 0), -2, 2 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << Hex(c.a) << " vs " << Hex(c.b));
    // A value that no row expects, so it cannot pass for an answer of compare.
    int result = 99;
    const std::uint64_t requested = WordsRequested([&] { result = c.a.compare(c.b); });
    // Checked as an exact number, because two rows expect -2. The relational operators below are
    // held only against the sign of the result, where -2 counts as less.
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(requested, c.requested);
    EXPECT_EQ(c.a == c.b, c.expected == 0);
    EXPECT_EQ(c.a != c.b, c.expected != 0);
    EXPECT_EQ(c.a < c.b, c.expected < 0);
    EXPECT_EQ(c.a > c.b, c.expected > 0);
  }
}

// --- the length error of a too-wide alignment -----------------------------------

TEST_F(RingArithmeticTest, AlignmentWiderThanOneBlockThrowsTheLengthError) {
  struct Case {
    const char* name;
    Ring a;
    Ring b;
    bool compareThrows;
    // Read only where compareThrows is false; the other rows carry a 0 that means nothing.
    int compareResult;
  };
  const int kWide = 1 << 27;  // 0x400000 words of 32 bits
  // One word shifted by 2^27 bits needs 0x400001 words and fails in the alignment itself. Shifted
  // by 2^27 - 32 bits it needs 0x400000, which fits, but the sum asks for one word more and fails
  // there.
  const Case cases[] = {
      {"2^27 bits apart", MakeRing({1}, kPos, kWide), MakeRing({1}, kPos, 0), true, 0},
      {"2^27 bits apart, reversed", MakeRing({1}, kNeg, 0), MakeRing({1}, kNeg, kWide), true, 0},
      {"the sum no longer fits", MakeRing({1}, kPos, kWide - 32), MakeRing({1}, kPos, 0), true, 0},
      {"signs differ: compare answers from them", MakeRing({1}, kPos, kWide), MakeRing({1}, kNeg, 0), false, 1},
      // 2^32 - 33 apart: in 32 bits the difference would wrap to -33.
      {"more than 2^31 apart", MakeRing({1}, kPos, INT_MAX - 32), MakeRing({1}, kPos, INT_MIN), true, 0},
      {"more than 2^31 apart, reversed", MakeRing({1}, kPos, INT_MIN), MakeRing({1}, kPos, INT_MAX - 32), true, 0},
      {"more than 2^31 apart, signs differ", MakeRing({1}, kNeg, INT_MIN), MakeRing({1}, kPos, INT_MAX - 32), false,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << Hex(c.a) << ", " << Hex(c.b));
    for (const Op op : {Op::kAdd, Op::kSubtract, Op::kCompoundAdd, Op::kCompoundSubtract}) {
      SCOPED_TRACE(Name(op));
      // A fresh copy for each operator, as the compound forms write to it.
      Ring left = c.a;
      ExpectThrowWithText<std::length_error>(
          [&] {
            // The operators are written out instead of calling Apply, which works on a copy of its
            // own. Here left has to be still in reach after the exception.
            switch (op) {
              case Op::kAdd: (void)(left + c.b); break;
              case Op::kSubtract: (void)(left - c.b); break;
              case Op::kCompoundAdd: left += c.b; break;
              default: left -= c.b; break;
            }
          },
          kLengthError);
      // A compound operator that throws must leave its left operand as it was, down to words and
      // exponent.
      EXPECT_TRUE(SameRepr(left, c.a));
    }
    if (c.compareThrows) {
      ExpectThrowWithText<std::length_error>([&] { (void)c.a.compare(c.b); }, kLengthError);
    } else {
      // With different signs compare never aligns, so it answers without asking for a word even
      // where the exponents are too far apart.
      EXPECT_EQ(WordsRequested([&] { EXPECT_EQ(c.a.compare(c.b), c.compareResult); }), 0u);
    }
  }
}

TEST_F(RingArithmeticTest, AlignmentThatJustFitsOneBlockIsExact) {
  // 2^27 - 64 bits: the shifted mantissa has 0x3FFFFF words, the sum 0x400000.
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    const Ring a = MakeRing({1}, kPos, (1 << 27) - 64);
    const Ring b = MakeRing({3}, kPos, 0);
    const Ring r = a + b;
    const std::vector<unsigned int> w = Words(r);
    // The sum asks for 0x400000 words, but its top one stays zero and is trimmed: bit 2^27 - 64
    // lies in word 0x3FFFFE, so 0x3FFFFF words are left. A wrong size ends the test before front()
    // and back() are used.
    ASSERT_EQ(w.size(), 0x3FFFFFu);
    EXPECT_EQ(w.front(), 3u);
    EXPECT_EQ(w.back(), 1u);
    EXPECT_EQ(Exponent(r), 0);
    EXPECT_EQ(Value(r), Value(a) + Value(b));
  }
  // The braces end the life of a, b and r first. Once the last reference is released, the arena
  // may free the words they refer to.
  QELExpSThreadAllocatorLifeCycle_Release();
}

// --- exponent overflow ------------------------------------------------------------

struct OverflowCase {
  const char* name;
  Ring a;
  Ring b;
  // Given as the binary form; the test derives the compound one from it, so a row covers both.
  Op op;
};

TEST_F(RingArithmeticTest, ExponentOverflowThrowsAndChangesNothing) {
  // The exponent plus 32 times the number of words must not pass INT_MAX, and the cleaned result
  // is what counts. In the row whose exponent sum fits, {0, 0x10} cleans to {0x10} and lifts the
  // exponent to INT_MAX - 8, and another 32 is too much.
  const OverflowCase cases[] = {
      // [0xFFFFFFFE, 1] needs two words, so its exponent + 64 passes INT_MAX.
      {"sum grows a word", MakeRing({0xFFFFFFFF}, kPos, INT_MAX - 32), MakeRing({0xFFFFFFFF}, kPos, INT_MAX - 32),
       Op::kAdd},
      {"difference grows a word", MakeRing({0xFFFFFFFF}, kPos, INT_MAX - 32),
       MakeRing({0xFFFFFFFF}, kNeg, INT_MAX - 32), Op::kSubtract},
      // Aligning on the smaller exponent shifts a's top bit into a new word;
      // the difference needs it too.
      {"alignment spills a word", MakeRing({0xFFFFFFFF}, kPos, INT_MAX - 32), MakeRing({1}, kPos, INT_MAX - 33),
       Op::kSubtract},
      {"exponent sum above INT_MAX", MakeRing({1}, kPos, INT_MAX - 100), MakeRing({1}, kPos, 200), Op::kMultiply},
      {"exponent sum below INT_MIN", MakeRing({1}, kNeg, INT_MIN + 5), MakeRing({1}, kPos, -10), Op::kMultiply},
      {"exponent sum fits, product's top does not", MakeRing({1}, kPos, INT_MAX - 40), MakeRing({0, 0x10}, kPos, 0),
       Op::kMultiply},
      {"split product's top passes INT_MAX", LongNumber(400, 11, kPos, INT_MAX - 32 * 400 - 5),
       LongNumber(400, 12, kNeg, 0), Op::kMultiply},
      {"split product's exponent sum below INT_MIN", LongNumber(400, 13, kNeg, INT_MIN + 10),
       LongNumber(401, 14, kNeg, -20), Op::kMultiply},
  };
  for (const OverflowCase& c : cases) {
    for (const bool compound : {false, true}) {
      Op op = c.op;
      if (compound) {
        // Maps a binary operator to its compound form; what is neither add nor subtract is taken
        // as a multiplication.
        op = op == Op::kAdd ? Op::kCompoundAdd : op == Op::kSubtract ? Op::kCompoundSubtract : Op::kCompoundMultiply;
      }
      SCOPED_TRACE(testing::Message() << c.name << ": " << Name(op));
      const Ring a = c.a;
      const Ring b = c.b;
      // The target of the compound forms. The binary forms use a and b, and afterwards all three
      // are compared with the row, so a failed call of either kind must have changed nothing.
      Ring left = c.a;
      ExpectThrowWithText<std::overflow_error>(
          [&] {
            switch (op) {
              case Op::kAdd: (void)(a + b); break;
              case Op::kSubtract: (void)(a - b); break;
              case Op::kMultiply: (void)(a * b); break;
              case Op::kCompoundAdd: left += b; break;
              case Op::kCompoundSubtract: left -= b; break;
              case Op::kCompoundMultiply: left *= b; break;
            }
          },
          "exponent overflow");
      EXPECT_TRUE(SameRepr(a, c.a));
      EXPECT_TRUE(SameRepr(b, c.b));
      EXPECT_TRUE(SameRepr(left, c.a));
    }
  }
}

TEST_F(RingArithmeticTest, ResultsAtTheEdgeOfTheExponentRangeAreExact) {
  struct Case {
    const char* name;
    Ring a;
    Ring b;
    Op op;
    QELExpSign_t sign;
    std::vector<unsigned int> words;
    int exponent;
  };
  // These rows stop exactly at the limits: one word at INT_MAX - 32 ends at INT_MAX, and the
  // exponents INT_MIN + 10 and -10 add up to INT_MIN. In the last row the sum is INT_MAX - 64, and
  // dropping a zero low word lifts it by 32.
  const Case cases[] = {
      {"sum in one word", MakeRing({1}, kPos, INT_MAX - 32), MakeRing({1}, kPos, INT_MAX - 32), Op::kAdd, kPos, {2},
       INT_MAX - 32},
      {"product at the top", MakeRing({1}, kPos, INT_MAX - 100), MakeRing({1}, kNeg, 68), Op::kMultiply, kNeg, {1},
       INT_MAX - 32},
      {"product at the bottom", MakeRing({3}, kNeg, INT_MIN + 10), MakeRing({5}, kNeg, -10), Op::kMultiply, kPos,
       {15}, INT_MIN},
      {"cleaning lifts the exponent to the top", MakeRing({0, 1}, kPos, INT_MAX - 100), MakeRing({1}, kPos, 36),
       Op::kMultiply, kPos, {1}, INT_MAX - 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << Hex(c.a) << " " << Name(c.op) << " " << Hex(c.b));
    EXPECT_TRUE(HasRepr(Apply(c.op, c.a, c.b), c.sign, c.words, c.exponent));
  }
}

// --- multiplication ------------------------------------------------------------------

TEST_F(RingArithmeticTest, ZeroTimesAnythingIsTheZeroOfADouble) {
  struct Case {
    const char* name;
    Ring a;
    Ring b;
  };
  const Case cases[] = {
      {"0 x default", Ring(0.0), Ring()},
      {"default x 0", Ring(), Ring(-0.0)},
      {"0 x 1", MakeRing({}, kZero, 12), Ring(1.0)},
      {"-3 x 0", Ring(-3.0), MakeRing({}, kZero, 40)},
      {"0 x 0", MakeRing({}, kZero, 12), MakeRing({}, kZero, 40)},
      {"0 x long", Ring(0.0), LongNumber(500, 21, kNeg, 3)},
      // The zero test comes first, so the exponents are never added.
      {"0 x top of the range", MakeRing({}, kZero, INT_MAX), MakeRing({1}, kPos, INT_MAX - 32)},
      {"bottom of the range x 0", MakeRing({1}, kNeg, INT_MIN), MakeRing({}, kZero, INT_MIN)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Op op : {Op::kMultiply, Op::kCompoundMultiply}) {
      SCOPED_TRACE(Name(op));
      // Starts as the left operand, so the compound form also has to replace an old exponent such
      // as 12, not just the words.
      Ring r = c.a;
      const std::uint64_t requested = WordsRequested([&] {
        if (op == Op::kMultiply) {
          r = c.a * c.b;
        } else {
          r *= c.b;
        }
      });
      // The exponent is fixed at -1074 and not derived from the operands: zeros at 12 and 40 do
      // not give 52.
      EXPECT_TRUE(HasRepr(r, kZero, {}, -1074));
      EXPECT_EQ(requested, 0u);
    }
  }
}

TEST_F(RingArithmeticTest, ShortProductsAreCleanedSchoolbookProducts) {
  struct Case {
    const char* name;
    Ring a;
    Ring b;
    QELExpSign_t sign;
    std::vector<unsigned int> words;
    int exponent;
    std::uint64_t requested;
  };
  // A product asks for as many words as both operands have together, zero words included: {3, 0,
  // 0} times {0, 5, 0} asks for 6 although one word remains. A default operand adds no words but
  // does add its exponent, hence 666 - 52.
  const Case cases[] = {
      // Four product words, the three low ones zero.
      {"1.0 x 1.0", Ring(1.0), Ring(1.0), kPos, {0x100}, -8, 4},
      // 15 x 2^101 x 2^-101: the word 0x1E0 three words up.
      {"-3 x 5", Ring(-3.0), Ring(5.0), kNeg, {0x1E0}, -5, 4},
      {"-3 x -5", Ring(-3.0), Ring(-5.0), kPos, {0x1E0}, -5, 4},
      {"carry into the top word", MakeRing({0xFFFFFFFF}, kPos, 1), MakeRing({0xFFFFFFFF}, kNeg, 2), kNeg,
       {1, 0xFFFFFFFE}, 3, 2},
      {"zero top words vanish", MakeRing({3, 0, 0}, kPos, 0), MakeRing({0, 5, 0}, kPos, 0), kPos, {15}, 32, 6},
      // The mantissa product has no words, so cleaning turns it into zero.
      {"default x 1.0", Ring(), Ring(1.0), kZero, {}, 666 - 52, 2},
      {"1.0 x default", Ring(1.0), Ring(), kZero, {}, 666 - 52, 2},
      {"default x default", Ring(), Ring(), kZero, {}, 1332, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << Hex(c.a) << " * " << Hex(c.b));
    Ring r;
    const std::uint64_t requested = WordsRequested([&] { r = c.a * c.b; });
    EXPECT_TRUE(HasRepr(r, c.sign, c.words, c.exponent));
    EXPECT_EQ(requested, c.requested);
    // A default operand gives a product of sign zero, which is checked through its representation
    // alone.
    if (c.a.Sign() != kUndef && c.b.Sign() != kUndef) {
      EXPECT_EQ(Value(r), Value(c.a) * Value(c.b));
    }
    EXPECT_TRUE(SameRepr(Apply(Op::kCompoundMultiply, c.a, c.b), r));
  }
}

TEST_F(RingArithmeticTest, LongNumberTimesItself) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    // Both end words are non-zero and the lowest is odd, so the square fills 1800 words with
    // nothing to strip, and its exponent is -77 - 77 = -154.
    const Ring x = LongNumber(900, 31, kNeg, -77);
    // The square is taken on a copy, so x remains for the GMP value and for x * x below.
    Ring y = x;
    y *= y;
    EXPECT_EQ(Value(y), Value(x) * Value(x)) << Hex(x);
    EXPECT_EQ(y.Sign(), kPos);
    EXPECT_TRUE(IsCleanAndTrimmed(y));
    // The in-place square and the binary product, which is also given the same object twice, must
    // agree word for word.
    EXPECT_TRUE(SameRepr(y, x * x));
  }
  // As above, x and y are gone before the reference is given back.
  QELExpSThreadAllocatorLifeCycle_Release();
}

}  // namespace
