// Dyadic number values: the three states, exact construction from doubles,
// the conversions back to double and their bounds, the dump, and the value
// operations (copy, move, swap, cleaning).
#include <QELExpFloatRingExtensionTS.h>

#include "RingTestSupport.h"
#include "oracle/RoundingOracle.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using RingTest::Exponent;
using RingTest::HasRepr;
using RingTest::Hex;
using RingTest::Ring;
using RingTest::SameRepr;
using RingTest::Words;

// Copies the bit pattern unchanged, so the tests can name subnormals, infinities and NaNs with a
// chosen payload.
double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
// Results compared as integers tell -0.0 from 0.0, which == on doubles does not.
std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

class RingValueTest : public ArenaTest {};

// The words are the 52-bit fraction plus, for a non-zero exponent field, the hidden bit 2^52,
// lowest word first. The exponent is the biased field minus 1075. For -3.0 the field is 1024,
// which gives -51, and 0x180000 in the top word is 1.5 x 2^52, so the value is -1.5 x 2^52 x 2^-51
// = -3.
TEST_F(RingValueTest, ConstructionFromDoubleKeepsTheBitFields) {
  struct Case {
    const char* name;
    std::uint64_t bits;
    QELExpSign_t sign;
    std::vector<unsigned int> words;
    int exponent;
  };
  // Subnormals have no hidden bit and share the exponent -1074 with DBL_MIN, whose field is 1. A
  // zero has no words but keeps -1074 as well. An all-ones field gets no special treatment: 2047 -
  // 1075 = 972, so infinity is stored as 2^52 x 2^972 = 2^1024 and a NaN as a larger finite
  // number.
  const Case cases[] = {
      {"1.0", 0x3FF0000000000000, QELExpSignPositive, {0, 0x100000}, -52},
      {"-1.0", 0xBFF0000000000000, QELExpSignNegative, {0, 0x100000}, -52},
      {"2^40 keeps its zero low word", 0x4270000000000000, QELExpSignPositive, {0, 0x100000}, -12},
      {"-3.0", 0xC008000000000000, QELExpSignNegative, {0, 0x180000}, -51},
      {"+0.0", 0x0000000000000000, QELExpSignZero, {}, -1074},
      {"-0.0", 0x8000000000000000, QELExpSignZero, {}, -1074},
      {"smallest subnormal: zero top word", 0x0000000000000001, QELExpSignPositive, {1, 0}, -1074},
      {"negative subnormal, low word only", 0x80000000DEADBEEF, QELExpSignNegative, {0xDEADBEEF, 0}, -1074},
      {"largest subnormal", 0x000FFFFFFFFFFFFF, QELExpSignPositive, {0xFFFFFFFF, 0xFFFFF}, -1074},
      {"DBL_MIN", 0x0010000000000000, QELExpSignPositive, {0, 0x100000}, -1074},
      {"DBL_MAX", 0x7FEFFFFFFFFFFFFF, QELExpSignPositive, {0xFFFFFFFF, 0x1FFFFF}, 971},
      {"+infinity", 0x7FF0000000000000, QELExpSignPositive, {0, 0x100000}, 972},
      {"-infinity", 0xFFF0000000000000, QELExpSignNegative, {0, 0x100000}, 972},
      {"quiet NaN", 0x7FF8000000000000, QELExpSignPositive, {0, 0x180000}, 972},
      {"negative NaN with payload", 0xFFF0000000000123, QELExpSignNegative, {0x123, 0x100000}, 972},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring x;
    // The count covers both the construction and the assignment to x. It equals the word count
    // only if the temporary's words are moved into x: a copying assignment would ask for two more
    // words for each non-zero case.
    const std::uint64_t requested = WordsRequested([&] { x = Ring(FromBits(c.bits)); });
    EXPECT_TRUE(HasRepr(x, c.sign, c.words, c.exponent));
    EXPECT_EQ(requested, c.words.size());
    EXPECT_EQ(x.size(), c.words.size());
    // GetLog2 reports the stored exponent alone, with no share from the words, so 1.0 gives -52
    // and not 0.
    EXPECT_EQ(x.GetLog2(), static_cast<double>(c.exponent));
  }
}

// An all-ones exponent field is stored as a number of magnitude 2^1024 or more. That is above
// DBL_MAX, so the estimate overflows to an infinity, and a NaN comes back as an infinity too, with
// only its sign bit kept.
TEST_F(RingValueTest, InfinityAndNaNEstimateToTheInfinityOfTheirSign) {
  const std::uint64_t patterns[] = {0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0xFFFFFFFFFFFFFFFF,
                                    0x7FF0000000000001};
  for (const std::uint64_t bits : patterns) {
    SCOPED_TRACE(testing::Message() << std::hex << bits);
    const Ring x(FromBits(bits));
    const double expected =
        (bits >> 63) ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    EXPECT_EQ(x.Estimate(), expected);
  }
}

// Builds the list of finite doubles to round-trip: the named extremes and a
// seeded sample of every biased exponent class.
std::vector<double> FiniteDoubles() {
  // Among the bit patterns are subnormals that fill just one of the two words: 0x80000000 in the
  // low word with the sign set, and 1 in the high word over a zero low word. The two neighbours of
  // 1.0 have a lone lowest bit and an all-ones significand.
  std::vector<double> ds = {1.0,
                            -1.0,
                            0.0,
                            0.5,
                            3.0,
                            -7.25,
                            0x1p40,
                            DBL_MAX,
                            -DBL_MAX,
                            DBL_MIN,
                            -DBL_MIN,
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            FromBits(0x000FFFFFFFFFFFFF),
                            FromBits(0x8000000080000000),
                            FromBits(0x0000000100000000),
                            std::nextafter(1.0, 2.0),
                            std::nextafter(1.0, 0.0)};
  // A fixed seed, so that every run converts the same doubles.
  std::mt19937_64 rng(0x5eed0001);
  for (int i = 0; i < 400; ++i) {
    std::uint64_t bits = rng();
    // Each branch must leave a finite double, since the caller turns the values into mpq_class.
    // Case 1 sets the exponent field to 1 to 4 when i % 8 is 1 and to 2042 to 2046 when it is 5,
    // one short of the infinities. The default branch turns a field of 0x7FF into 0x3FF by
    // flipping its top bit, which gives a magnitude in [1, 2).
    switch (i % 4) {
      case 0:  // subnormal
        bits &= 0x800FFFFFFFFFFFFF;
        break;
      case 1:  // near the bottom or the top of the exponent range
        bits = (bits & 0x800FFFFFFFFFFFFF) | (std::uint64_t{(i % 8 == 1) ? 1u + rng() % 4 : 2042u + rng() % 5} << 52);
        break;
      default:
        if (((bits >> 52) & 0x7FF) == 0x7FF) bits ^= std::uint64_t{1} << 62;
        break;
    }
    ds.push_back(FromBits(bits));
  }
  return ds;
}

TEST_F(RingValueTest, EveryFiniteDoubleConvertsExactlyAndEstimatesToItself) {
  for (const double d : FiniteDoubles()) {
    SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << Bits(d));
    const Ring x(d);
    // mpq_class takes a finite double without rounding, so this compares exact values.
    EXPECT_EQ(Oracle::Value(x), mpq_class(d)) << Hex(x);
    // Bit-exact, so that a lost sign or a rounded subnormal shows.
    EXPECT_EQ(Bits(x.Estimate()), Bits(d == 0.0 ? 0.0 : d));
    // Start values that no conversion here returns, so an output left unwritten shows.
    double m = 99.0;
    int e = 99;
    x.ConvertToDouble(m, e);
    // A zero gives a positive zero mantissa and passes its stored exponent -1074 through.
    if (d == 0.0) {
      EXPECT_EQ(Bits(m), Bits(0.0));
      EXPECT_EQ(e, -1074);
    } else {
      // The magnitude of m stays below one, and m x 2^e must equal d with no rounding. The scaling
      // is done in GMP because ldexp could itself round for a subnormal d. GMP's shift counts are
      // unsigned, so a negative e becomes a division by 2^-e.
      EXPECT_LT(std::fabs(m), 1.0);
      mpq_class scaled(m);
      if (e >= 0) {
        mpq_mul_2exp(scaled.get_mpq_t(), scaled.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
      } else {
        mpq_div_2exp(scaled.get_mpq_t(), scaled.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
      }
      EXPECT_EQ(scaled, mpq_class(d)) << "m " << m << " e " << e;
    }
  }
}

// The estimate is sign x (top two words) x 2^exponent, rounded to nearest. The count of two
// includes a zero top word, so an untrimmed number can lose bits that its trimmed form would keep.
TEST_F(RingValueTest, EstimateReadsOnlyTheTopTwoWords) {
  struct Case {
    const char* name;
    std::vector<unsigned int> words;
    QELExpSign_t sign;
    int exponent;
    double expected;
  };
  // The range cases use a single non-zero word: {0, 1} at exponent 1000 is 2^1032 and gives
  // infinity, while 1 x 2^-1200 is below half of the smallest subnormal and gives 0.
  const Case cases[] = {
      // The exact value is 2^64 + 2^32 - 1; dropping the low word leaves 2^64.
      {"low word ignored", {0xFFFFFFFF, 0, 1}, QELExpSignPositive, 0, 0x1p64},
      {"one word", {6}, QELExpSignNegative, -1, -3.0},
      {"top pair rounds to nearest", {0xFFFFFFFF, 0xFFFFFFFF}, QELExpSignPositive, 0, 0x1p64},
      // 1 + 2^-52 is a double, but behind a zero top word its low word is not read.
      {"zero top word hides the low word", {1, 0x100000, 0}, QELExpSignPositive, -52, 1.0},
      {"above the range", {0, 1}, QELExpSignPositive, 1000, std::numeric_limits<double>::infinity()},
      {"below the range", {1}, QELExpSignPositive, -1200, 0.0},
      // The stored sign is the factor, so -2 doubles the magnitude.
      {"sign -2 with words", {3}, QELExpSignUndefined, 0, -6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ring x = Oracle::MakeRing(c.words, c.sign, c.exponent);
    EXPECT_EQ(x.Estimate(), c.expected) << Hex(x);
  }
}

TEST_F(RingValueTest, BoundsMoveTheBinaryFractionBy2ToTheMinus50) {
  struct Case {
    const char* name;
    Ring x;
    double lower;
    double upper;
  };
  const Case cases[] = {
      {"1.0", Ring(1.0), 1.0 - 0x1p-49, 1.0 + 0x1p-49},
      {"-1.0", Ring(-1.0), -1.0 - 0x1p-49, -1.0 + 0x1p-49},
      {"3.0", Ring(3.0), 3.0 - 0x1p-48, 3.0 + 0x1p-48},
      {"+0.0", Ring(0.0), 0.0, 0.0},
      {"-0.0", Ring(-0.0), 0.0, 0.0},
      {"default-constructed", Ring(), -0x1p-50, 0x1p-50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.x.LowerBound(), c.lower);
    EXPECT_EQ(c.x.UpperBound(), c.upper);
  }
}

// At the ends of the range the formula's offset is lost to subnormal rounding
// or cannot move an infinity; there the bound is the estimate's neighbour
// outward. Elsewhere, just inside the range, the formula stands.
TEST_F(RingValueTest, BoundsStepOutwardWhereTheFormulaDoesNotMove) {
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Ring x;
    double estimate, lower, upper;
  };
  // Products build the values that no double holds, such as 1.5 x 2^-1074. The formula's offset
  // for 2^-1023 = 0.5 x 2^-1022 is 2^-1072, four units of 2^-1074. For DBL_MAX it is 2^974, eight
  // units of the last place 2^971, so the lower bound's pattern ends in F7 and the upper bound
  // overflows to infinity.
  const Case cases[] = {
      // The example: every value of the formula is 2^-1073 here.
      {"1.5 x 2^-1074", Ring(1.5) * Ring(kTiny), 0x1p-1073, kTiny, 3 * kTiny},
      {"-1.5 x 2^-1074", Ring(-1.5) * Ring(kTiny), -0x1p-1073, -3 * kTiny, -kTiny},
      {"smallest subnormal", Ring(kTiny), kTiny, 0.0, 0x1p-1073},
      {"negative smallest subnormal", Ring(-kTiny), -kTiny, -0x1p-1073, -0.0},
      {"2.5 x 2^-1074 rounds to even", Ring(2.5) * Ring(kTiny), 0x1p-1073, kTiny, 3 * kTiny},
      {"2^-1040", Ring(0x1p-1040), 0x1p-1040, 0x1p-1040 - kTiny, 0x1p-1040 + kTiny},
      // Half a unit: the tie goes back to the estimate's even significand.
      {"2^-1026", Ring(0x1p-1026), 0x1p-1026, 0x1p-1026 - kTiny, 0x1p-1026 + kTiny},
      // From here up the formula stands: the offset is whole units of 2^-1074.
      {"2^-1023", Ring(0x1p-1023), 0x1p-1023, 0x1p-1023 - 4 * kTiny, 0x1p-1023 + 4 * kTiny},
      // (2^53 - 2 -+ 8) x 2^-1075: a subnormal and a normal double.
      {"largest subnormal", Ring(FromBits(0x000FFFFFFFFFFFFF)), FromBits(0x000FFFFFFFFFFFFF),
       FromBits(0x000FFFFFFFFFFFFB), FromBits(0x0010000000000003)},
      {"smallest normal", Ring(DBL_MIN), DBL_MIN, DBL_MIN - 8 * kTiny, DBL_MIN + 8 * kTiny},
      {"2^1030", Ring(0x1p515) * Ring(0x1p515), kInf, DBL_MAX, kInf},
      {"-2^1030", Ring(-0x1p515) * Ring(0x1p515), -kInf, -kInf, -DBL_MAX},
      {"infinity from a double", Ring(kInf), kInf, DBL_MAX, kInf},
      {"largest double", Ring(DBL_MAX), DBL_MAX, FromBits(0x7FEFFFFFFFFFFFF7), kInf},
      {"most negative double", Ring(-DBL_MAX), -DBL_MAX, -kInf, -FromBits(0x7FEFFFFFFFFFFFF7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bits are compared because the sign of a zero counts here: the upper bound of the negative
    // smallest subnormal is -0.0.
    EXPECT_EQ(Bits(c.x.Estimate()), Bits(c.estimate)) << Hex(c.x);
    EXPECT_EQ(Bits(c.x.LowerBound()), Bits(c.lower));
    EXPECT_EQ(Bits(c.x.UpperBound()), Bits(c.upper));
    // They now bound the value as well: these numbers' words all lie in the
    // top two.
    const mpq_class v = Oracle::Value(c.x);
    // mpq_class has no infinity, so an infinite bound must not be converted; it bounds the value
    // trivially.
    if (std::isfinite(c.lower)) {
      EXPECT_LE(mpq_class(c.lower), v);
    }
    if (std::isfinite(c.upper)) {
      EXPECT_GE(mpq_class(c.upper), v);
    }
  }
}

// Numbers of every size from random words and exponents, products of doubles
// that land below the normal range among them: the estimate and the bounds
// against their definitions worked out with GMP (for more than two words, the
// formula widened to the interval the top two words leave), and the bounds
// strictly on either side of the estimate.
std::vector<Ring> NumbersAcrossTheRange(std::uint64_t seed, int count) {
  // The same seed and count give the same list, so a caller with a fixed seed repeats its numbers.
  std::mt19937_64 rng(seed);
  std::vector<Ring> xs;
  for (int i = 0; i < count; ++i) {
    if (i % 3 == 0) {
      // A product of two doubles; the exponents reach far below and above the range.
      const double a = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, static_cast<int>(rng() % 1100) - 600);
      // This factor takes 53 random bits below one, so its leading bits may be zero, unlike the
      // first factor, which lies in [1, 2) before scaling. The product is exact and can need more
      // than two words, so its estimate has to round or drop bits.
      const double b = std::ldexp(static_cast<double>(rng() >> 11) * 0x1p-53, static_cast<int>(rng() % 1100) - 600);
      xs.push_back(Ring(i % 2 ? -a : a) * Ring(b));
      continue;
    }
    // One to four words, so some numbers have words below the pair that the estimate reads. When
    // the top word has its high bit set, a double keeps 53 of the pair's 64 bits and drops 11;
    // 0x400 in those 11 bits is exactly half a unit, where ties-to-even decides.
    std::vector<unsigned int> w(1 + rng() % 4);
    for (auto& x : w) x = static_cast<unsigned int>(rng());
    // Low bits of the top pair that sit exactly at a tie, now and then.
    if (i % 7 == 1 && w.size() >= 2) w[w.size() - 2] = (w[w.size() - 2] & ~0x7FFu) | 0x400u;
    // Keeps the number non-zero and its top word in use.
    if (w.back() == 0) w.back() = 1;
    static constexpr QELExpSign_t kSigns[] = {QELExpSignPositive, QELExpSignNegative, QELExpSignUndefined,
                                              static_cast<QELExpSign_t>(5), static_cast<QELExpSign_t>(-7)};
    // The stored sign is a factor and need not be -1, 0 or 1. One draw in five picks from all five
    // signs, the rest from plus and minus one only.
    const QELExpSign_t sign = kSigns[rng() % (i % 5 == 2 ? 5 : 2)];
    // Exponents run from -1250 to 1049. With up to 128 bits of words the magnitudes reach from
    // 2^-1250 to almost 2^1177, past both ends of the double range.
    const int exponent = static_cast<int>(rng() % 2300) - 1250;
    xs.push_back(Oracle::MakeRing(w, sign, exponent));
  }
  return xs;
}

TEST_F(RingValueTest, EstimateAndBoundsFollowTheirDefinitionsAcrossTheRange) {
  int subnormal = 0, stepped = 0;
  for (const Ring& x : NumbersAcrossTheRange(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()), 3000)) {
    SCOPED_TRACE(Hex(x));
    const double estimate = RoundingOracle::Estimated(Words(x), x.Sign(), Exponent(x));
    ASSERT_EQ(Bits(x.Estimate()), Bits(estimate));
    const double lower = x.LowerBound(), upper = x.UpperBound();
    EXPECT_EQ(Bits(lower), Bits(RoundingOracle::MendedBound(Words(x), x.Sign(), Exponent(x), false)));
    EXPECT_EQ(Bits(upper), Bits(RoundingOracle::MendedBound(Words(x), x.Sign(), Exponent(x), true)));
    if (estimate != 0.0 && std::isfinite(estimate)) {
      EXPECT_LT(lower, estimate);
      EXPECT_GT(upper, estimate);
    }
    if (std::fabs(estimate) < DBL_MIN) ++subnormal;
    if (lower == std::nextafter(estimate, -HUGE_VAL) || upper == std::nextafter(estimate, HUGE_VAL)) ++stepped;
  }
  // The draw reaches the places the step is for.
  EXPECT_GT(subnormal, 50);
  EXPECT_GT(stepped, 20);
}

// Below its top two words a number of n > 2 words holds less than 2^s, s =
// exponent + 32 (n - 2), which the estimate does not read; where the top word
// holds few bits that is far more than the formula's offset. The bounds then
// reach the ends of the interval the top two words T leave, [T, T + 1) 2^s,
// and only where the formula falls short.
TEST_F(RingValueTest, BoundsOfLongNumbersReachTheIntervalTheirTopTwoWordsLeave) {
  struct Case {
    const char* name;
    std::vector<unsigned int> words;
    QELExpSign_t sign;
    int exponent;
    double estimate, lower, upper;
  };
  const Case cases[] = {
      // A sum of doubles: its value is -0x1.ea789fea1b29000000005d146dafdce708p+29,
      // T = 0x3d4f13fd43 (38 bits), s = -8. The formula's lower bound lies
      // above the value; its upper bound stands.
      {"a five-word sum, negative", {0xb5fb9ce1, 0xba28d, 0x65200000, 0x4f13fd43, 0x3d}, QELExpSignNegative, -104,
       -0x1.ea789fea18p+29, -0x1.ea789fea2p+29, -0x1.ea789fea17ff8p+29},
      {"the same, positive", {0xb5fb9ce1, 0xba28d, 0x65200000, 0x4f13fd43, 0x3d}, QELExpSignPositive, -104,
       0x1.ea789fea18p+29, 0x1.ea789fea17ff8p+29, 0x1.ea789fea2p+29},
      // T = 2^32 + 0: the value lies in [1, 1 + 2^-32), far outside 1 + 2^-49.
      {"a one-bit top word", {0xFFFFFFFF, 0, 1}, QELExpSignPositive, -64, 1.0, 1.0 - 0x1p-49, 1.0 + 0x1p-32},
      // T = 2^64 - 1, whose T + 1 needs a 65th bit.
      {"all ones", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, QELExpSignNegative, -96, -1.0, -1.0 - 0x1p-49,
       -1.0 + 0x1p-49},
      // A full top word: the formula's offset covers what the low word adds.
      {"a full top word", {0x12345678, 0x9ABCDEF0, 0x80000000}, QELExpSignPositive, -96, 0x1.000000013579cp-1,
       0x1.0000000135794p-1, 0x1.00000001357a4p-1},
      // T 2^s = 2^1024 - 2^984 is a double, (T + 1) 2^s = 2^1024 is not: the
      // upper bound is infinite although the formula's is not.
      {"the top of the range", {5, 0xFFFFFFFF, 0xFF}, QELExpSignPositive, 952, 0x1.fffffffffep+1023,
       0x1.fffffffffep+1023 - 0x1p+974, std::numeric_limits<double>::infinity()},
      // 3 x 2^-1074 plus 7 x 2^-1138: the formula steps to the neighbours,
      // which the interval's ends, rounded outward, do not pass.
      {"subnormal", {7, 0, 3}, QELExpSignPositive, -1074 - 64, 0x1.8p-1073, 0x1p-1073, 0x1p-1072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ring x = Oracle::MakeRing(c.words, c.sign, c.exponent);
    EXPECT_EQ(Bits(x.Estimate()), Bits(c.estimate));
    EXPECT_EQ(Bits(x.LowerBound()), Bits(c.lower));
    EXPECT_EQ(Bits(x.UpperBound()), Bits(c.upper));
    const mpq_class v = Oracle::Value(x);
    EXPECT_LE(mpq_class(x.LowerBound()), v);
    if (std::isfinite(x.UpperBound())) {
      EXPECT_GE(mpq_class(x.UpperBound()), v);
    }
  }
}

bool NotAbove(double d, const mpq_class& v) { return d == -HUGE_VAL || (std::isfinite(d) && mpq_class(d) <= v); }
bool NotBelow(double d, const mpq_class& v) { return d == HUGE_VAL || (std::isfinite(d) && mpq_class(d) >= v); }

// Every kind of computed number the determinants make: sums of 2 to 50
// doubles of exponents -60 to 60, products of up to eight, differences of
// products; lengths of one to a dozen words. The bounds hold the exact value;
// for numbers of at most two words they are the formula's, and for longer ones
// too wherever the formula bounds the interval their top two words leave.
TEST_F(RingValueTest, BoundsBoundEveryComputedNumber) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  const auto draw = [&rng](int low, int high) {
    const double m = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
    const int e = low + static_cast<int>(rng() % static_cast<std::uint64_t>(high - low + 1));
    return (rng() & 1) != 0 ? -std::ldexp(m, e) : std::ldexp(m, e);
  };
  int longer = 0, mended = 0;
  for (int i = 0; i < 20000; ++i) {
    Ring x(0.0);
    switch (i % 4) {
      case 0:
      case 1: {
        const int terms = 2 + static_cast<int>(rng() % 49);
        for (int k = 0; k < terms; ++k) x += Ring(draw(-60, 60));
        break;
      }
      case 2: {
        x = Ring(draw(-60, 60));
        const int factors = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < factors; ++k) x *= Ring(draw(-120, 120));
        break;
      }
      default:
        x = Ring(draw(-60, 60)) * Ring(draw(-60, 60)) - Ring(draw(-60, 60)) * Ring(draw(-60, 60)) +
            Ring(draw(-1000, 1000));
        break;
    }
    if (x.IsZero()) continue;
    SCOPED_TRACE(Hex(x));
    const mpq_class v = Oracle::Value(x);
    const double lower = x.LowerBound(), upper = x.UpperBound();
    ASSERT_TRUE(NotAbove(lower, v)) << lower;
    ASSERT_TRUE(NotBelow(upper, v)) << upper;
    const double estimate = x.Estimate();
    const double formulaLower = RoundingOracle::Bounded(estimate, false);
    const double formulaUpper = RoundingOracle::Bounded(estimate, true);
    if (x.size() <= 2) {
      ASSERT_EQ(Bits(lower), Bits(formulaLower));
      ASSERT_EQ(Bits(upper), Bits(formulaUpper));
      continue;
    }
    ++longer;
    if (!NotAbove(formulaLower, v) || !NotBelow(formulaUpper, v)) ++mended;
    // Never narrower than the formula, and the formula itself wherever it
    // bounds every value the top two words leave open: the words below them
    // are not read, so the bound cannot know more.
    ASSERT_LE(lower, formulaLower);
    ASSERT_GE(upper, formulaUpper);
    const std::vector<unsigned int> w = Words(x);
    const mpz_class top = (mpz_class(w[w.size() - 1]) << 32) + w[w.size() - 2];
    const long scale = Exponent(x) + 32 * (static_cast<long>(w.size()) - 2);
    const mpq_class nearEnd = RoundingOracle::Scaled(mpq_class(top), scale);
    const mpq_class farEnd = RoundingOracle::Scaled(mpq_class(top + 1), scale);
    const mpq_class low = x.IsNegative() ? mpq_class(-farEnd) : nearEnd;
    const mpq_class high = x.IsNegative() ? mpq_class(-nearEnd) : farEnd;
    if (NotAbove(formulaLower, low)) {
      ASSERT_EQ(Bits(lower), Bits(formulaLower));
    }
    if (NotBelow(formulaUpper, high)) {
      ASSERT_EQ(Bits(upper), Bits(formulaUpper));
    }
  }
  // The draw reaches the numbers the mend is for.
  EXPECT_GT(longer, 10000);
  EXPECT_GT(mended, 2000);
}

// Hosts that run interval filters call with upward rounding: the conversions
// give the same bits in every mode as in round-to-nearest, which the previous
// test ties to the definitions.
TEST_F(RingValueTest, ConversionsGiveTheSameBitsInEveryRoundingMode) {
  // The numbers added below sit where a directed mode would differ. The low 11 bits 0x3FF are just
  // under half a unit and round down to nearest; 0x400 under an all-ones significand is a tie that
  // goes up to 2^64. For 2^-1074 the bounds' offset is lost entirely, and 1.5 x DBL_MAX overflows,
  // which rounding toward zero would turn into DBL_MAX.
  std::vector<Ring> xs = NumbersAcrossTheRange(0x5eed0002, 1500);
  xs.push_back(Oracle::MakeRing({0xFFFFFBFF, 0xFFFFFFFF}, QELExpSignPositive, 0));
  xs.push_back(Oracle::MakeRing({0xFFFFFC00, 0xFFFFFFFF}, QELExpSignNegative, -1100));
  xs.push_back(Ring(0x1p-1074));
  xs.push_back(Ring(DBL_MAX) * Ring(1.5));
  for (const Ring& x : xs) {
    SCOPED_TRACE(Hex(x));
    double m0 = 0;
    int e0 = 0;
    x.ConvertToDouble(m0, e0);
    // The reference bits, taken before any mode is changed.
    const std::uint64_t nearest[] = {Bits(x.Estimate()), Bits(x.LowerBound()), Bits(x.UpperBound()), Bits(m0)};
    // The mantissa of ConvertToDouble is tied to its definition here, since the test before this
    // one covers only the estimate and the bounds.
    ASSERT_EQ(nearest[3], Bits(RoundingOracle::ConvertedMantissa(Words(x), x.Sign())));
    for (const RoundingOracle::Mode& mode : RoundingOracle::kModes) {
      SCOPED_TRACE(mode.name);
      std::uint64_t got[4];
      double m = 0;
      int e = 0;
      {
        // Only the conversions run inside this block. The comparisons and their messages come
        // after it, once the scope object is gone.
        const RoundingOracle::ScopedRoundingMode scope(mode.mode);
        got[0] = Bits(x.Estimate());
        got[1] = Bits(x.LowerBound());
        got[2] = Bits(x.UpperBound());
        x.ConvertToDouble(m, e);
      }
      got[3] = Bits(m);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], nearest[k]) << "conversion " << k;
      // The exponent must not move either: a mantissa rounded up to the next power of two would
      // shift it.
      EXPECT_EQ(e, e0);
    }
  }
}

// The undefined sign is -2, which is why such a number counts as negative although it has no words
// and estimates to +0.0. Starting from 0.0 makes the assignment replace a sign and an exponent
// that both differ.
TEST_F(RingValueTest, DefaultConstructedIsUndefined) {
  Ring x(0.0);
  EXPECT_EQ(WordsRequested([&] { x = Ring(); }), 0u);
  EXPECT_TRUE(HasRepr(x, QELExpSignUndefined, {}, 666));
  EXPECT_TRUE(x.IsNegative());
  EXPECT_FALSE(x.IsZero());
  EXPECT_FALSE(x.IsPositive());
  EXPECT_EQ(x.size(), 0u);
  EXPECT_EQ(Bits(x.Estimate()), Bits(0.0));
  EXPECT_EQ(x.GetLog2(), 666.0);
  // Flipping leaves the undefined sign alone; plain negation would turn -2 into 2.
  x.FlipSign();
  EXPECT_EQ(x.Sign(), QELExpSignUndefined);
}

// FlipSign may touch only the sign, so the words are saved first and the exponent is compared with
// that of a fresh number. A zero stays zero.
TEST_F(RingValueTest, QueriesAndFlipSign) {
  struct Case {
    double d;
    bool negative, zero, positive;
    QELExpSign_t flipped;
  };
  const Case cases[] = {
      {2.5, false, false, true, QELExpSignNegative},
      {-2.5, true, false, false, QELExpSignPositive},
      {0.0, false, true, false, QELExpSignZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    Ring x(c.d);
    EXPECT_EQ(x.IsNegative(), c.negative);
    EXPECT_EQ(x.IsZero(), c.zero);
    EXPECT_EQ(x.IsPositive(), c.positive);
    const std::vector<unsigned int> words = Words(x);
    x.FlipSign();
    EXPECT_TRUE(HasRepr(x, c.flipped, words, Exponent(Ring(c.d))));
  }
}

// The words print in hex without padding, lowest first, then their count in brackets and the sign
// as a number. With no words, the count follows the equals sign directly.
TEST_F(RingValueTest, VisuPrintsTheMantissaLineThenTheExponentLine) {
  struct Case {
    const char* name;
    Ring x;
    std::string expected;
  };
  const Case cases[] = {
      {"1.0", Ring(1.0), " Val = 0 100000 [2] sign 1\n\tExponent: -52\n"},
      {"default", Ring(), " Val = [0] sign -2\n\tExponent: 666\n"},
      {"-0.0", Ring(-0.0), " Val = [0] sign 0\n\tExponent: -1074\n"},
      {"raw", Oracle::MakeRing({0xabcdef01, 7}, QELExpSignNegative, -3),
       " Val = abcdef01 7 [2] sign -1\n\tExponent: -3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text still buffered in stdout when the capture starts would be flushed into the captured
    // string, so it is written out first.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    c.x.Visu();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
  }
}

// The source has a zero word at each end. All three words must be copied, because a plain copy
// neither cleans nor trims.
TEST_F(RingValueTest, CopiesTakeFreshStorageOfTheExactLength) {
  const Ring source = Oracle::MakeRing({0, 5, 0}, QELExpSignNegative, 7);
  Ring copy;
  EXPECT_EQ(WordsRequested([&] { copy = Ring(source); }), 3u);
  EXPECT_TRUE(SameRepr(copy, source));
  EXPECT_NE(RingTest::Storage(copy), RingTest::Storage(source));

  Ring target(1.0);
  target = source;
  EXPECT_TRUE(SameRepr(target, source));

  // Self-assignment through a reference must request no storage and keep the words.
  Ring& alias = target;
  EXPECT_EQ(WordsRequested([&] { target = alias; }), 0u);
  EXPECT_TRUE(SameRepr(target, source));
}

TEST_F(RingValueTest, MovesTransferTheWordsAndLeaveSignAndExponent) {
  Ring source(1.0);
  // The address is taken before the move, to show later that the same storage changed owner.
  const unsigned int* words = RingTest::Storage(source);

  Ring moved(0.0);
  EXPECT_EQ(WordsRequested([&] { moved = Ring(std::move(source)); }), 0u);
  EXPECT_TRUE(HasRepr(moved, QELExpSignPositive, {0, 0x100000}, -52));
  EXPECT_EQ(RingTest::Storage(moved), words);
  // A moved-from number is not a zero: it has no words but still reports a positive sign and
  // exponent -52.
  EXPECT_TRUE(HasRepr(source, QELExpSignPositive, {}, -52));

  Ring target(-3.0);
  target = std::move(moved);
  EXPECT_TRUE(HasRepr(target, QELExpSignPositive, {0, 0x100000}, -52));
  EXPECT_TRUE(HasRepr(moved, QELExpSignPositive, {}, -52));

  // A self-move must keep the words; a move that cleared its target before taking them would lose
  // them.
  Ring& alias = target;
  target = std::move(alias);
  EXPECT_TRUE(HasRepr(target, QELExpSignPositive, {0, 0x100000}, -52));
}

TEST_F(RingValueTest, SwapExchangesEverythingAndRequestsNothing) {
  Ring a = Oracle::MakeRing({1, 2, 3}, QELExpSignNegative, 40);
  Ring b(0.0);
  EXPECT_EQ(WordsRequested([&] { a.swap(b); }), 0u);
  EXPECT_TRUE(HasRepr(a, QELExpSignZero, {}, -1074));
  EXPECT_TRUE(HasRepr(b, QELExpSignNegative, {1, 2, 3}, 40));
  // Swapping a number with itself must leave it as it was.
  b.swap(b);
  EXPECT_TRUE(HasRepr(b, QELExpSignNegative, {1, 2, 3}, 40));
}

// Each zero word removed from the bottom adds 32 to the exponent: {0, 0, 5} with exponent 3
// becomes {5} with 3 + 64 = 67, the same value. If no non-zero word exists, the sign becomes zero
// and the exponent stays as given, even for an undefined mantissa.
TEST_F(RingValueTest, PrivateConstructorCleansTheBottomOnly) {
  struct Case {
    const char* name;
    std::vector<unsigned int> words;
    QELExpSign_t sign;
    int exponent;
    QELExpSign_t cleanSign;
    std::vector<unsigned int> cleanWords;
    int cleanExponent;
  };
  const Case cases[] = {
      {"two zero words move into the exponent", {0, 0, 5}, QELExpSignPositive, 3, QELExpSignPositive, {5}, 67},
      {"zero top word stays", {5, 0}, QELExpSignPositive, 1, QELExpSignPositive, {5, 0}, 1},
      {"negative, both ends", {0, 7, 0}, QELExpSignNegative, -40, QELExpSignNegative, {7, 0}, -8},
      {"all words zero becomes zero", {0, 0}, QELExpSignPositive, 9, QELExpSignZero, {}, 9},
      {"zero is left alone", {}, QELExpSignZero, 4, QELExpSignZero, {}, 4},
      {"undefined becomes zero", {}, QELExpSignUndefined, 666, QELExpSignZero, {}, 666},
      {"clean already", {1, 2}, QELExpSignNegative, INT_MIN, QELExpSignNegative, {1, 2}, INT_MIN},
      {"up to the top of the range", {0, 5}, QELExpSignPositive, INT_MAX - 64, QELExpSignPositive, {5}, INT_MAX - 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QELExpBigIntegerTS mantissa = Oracle::Make(c.words, c.sign);
    // Taken before the mantissa is moved from, for the storage check at the end.
    const unsigned int* storage = RingTest::BigIntegerAccess::Digits(mantissa).data();
    Ring x;
    EXPECT_EQ(WordsRequested([&] { x = RingTest::RingAccess::Make(std::move(mantissa), c.exponent); }), 0u);
    EXPECT_TRUE(HasRepr(x, c.cleanSign, c.cleanWords, c.cleanExponent));
    // The argument is left like a moved-from number: no words, its sign kept.
    EXPECT_TRUE(RingTest::BigIntegerAccess::Digits(mantissa).empty());
    EXPECT_EQ(mantissa.Sign(), c.sign);
    // The words move down in place: the storage is the mantissa's own.
    if (!c.cleanWords.empty()) {
      // Checked only when words remain, since an empty vector's data pointer says nothing about
      // where words live.
      EXPECT_EQ(RingTest::Storage(x), storage);
    }
  }
}

// The limit applies to exponent + 32 x words, the position just above the top word, and not to the
// exponent alone. {0, 5} at INT_MAX - 63 reaches INT_MAX + 1 and is refused, while INT_MAX - 64 in
// the test above lands exactly on INT_MAX and is accepted. A number with nothing to clean is
// checked as well.
TEST_F(RingValueTest, PrivateConstructorRejectsAnExponentThatLeavesTheRange) {
  struct Case {
    const char* name;
    std::vector<unsigned int> words;
    int exponent;
  };
  // Cleaning keeps exponent + 32 x words; each of these puts it past INT_MAX.
  const Case cases[] = {
      {"clean shift", {0, 0, 5}, INT_MAX - 70},
      {"one word over", {0, 5}, INT_MAX - 63},
      {"already clean", {5}, INT_MAX - 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QELExpBigIntegerTS mantissa = Oracle::Make(c.words, QELExpSignPositive);
    // Written as try and catch, and not as EXPECT_THROW, because the message is checked too.
    try {
      (void)RingTest::RingAccess::Make(std::move(mantissa), c.exponent);
      ADD_FAILURE() << "no exception";
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), "exponent overflow");
    }
  }
}

}  // namespace
