// Fraction values: construction from doubles, conversion back, the sign rules
// and the exponent window of Normalize, the exact effect of ShiftExponents,
// and which of copying, moving, assigning and swapping normalise.
#include "FieldTestSupport.h"
#include "oracle/RoundingOracle.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace FieldTest;
using Oracle::MakeRing;
using Oracle::Value;

// The tests share one hazard: constructing a fraction by copy or move runs Normalize, which can
// change the parts a test wants to see. Raw forms therefore have to be built in place or through
// Raw, and read through references. A by-value loop variable or an extra copy would check a
// different representation.
class FieldValueTest : public ArenaTest {};

// Words run from the lowest to the highest, so {0, 0x100000} is 2^20 * 2^32 = 2^52, and the
// exponent -52 brings it back to 1. This is the denominator a fraction gets when it is built from
// a double.
const PartRepr kOne{kPos, {0, 0x100000}, -52};

// --- construction from a double ---------------------------------------------------

TEST_F(FieldValueTest, ConstructionFromADoubleKeepsItsBitsUnnormalised) {
  struct Case {
    double x;
    int sign;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, 0},    {-0.0, 0},  {-2.5, -1}, {1.0, 1},    {0x1p300, 1}, {-DBL_MAX, -1},
      {DBL_MIN, 1}, {std::numeric_limits<double>::denorm_min(), 1}, {inf, 1}, {-inf, -1},
      {std::numeric_limits<double>::quiet_NaN(), -1},  // neither >= 0 nor == 0
      {-std::numeric_limits<double>::quiet_NaN(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << (std::signbit(c.x) ? " (sign bit set)" : ""));
    const Field f(c.x);
    EXPECT_EQ(f.Sign(), c.sign);
    EXPECT_EQ(f.IsZero(), c.sign == 0);
    EXPECT_EQ(f.IsNegative(), c.sign < 0);
    EXPECT_EQ(f.IsPositive(), c.sign > 0);
    // The numerator is |x| exactly as the dyadic conversion leaves it: no
    // Normalize, so 2^300 keeps its exponent 248 outside the window.
    const Ring magnitude(std::abs(c.x));
    EXPECT_TRUE(PartIs("numerator", Num(f), {magnitude.Sign(), Words(magnitude), Exponent(magnitude)}));
    EXPECT_TRUE(PartIs("denominator", Den(f), kOne));
    // The larger of the two part exponents is reported. For 2^300 it is the numerator's 248; for
    // zero the numerator sits at -1074, so the denominator's -52 wins.
    EXPECT_EQ(f.GetMaxExponent(), std::max(Exponent(magnitude), -52));
    // Infinities and NaNs have no rational value, so the exact comparison through GMP is limited
    // to finite inputs.
    if (std::isfinite(c.x)) {
      EXPECT_EQ(Value(f), mpq_class(c.x));
    }
  }
  // The set sign bit of -0.0 must leave no trace: sign 0, no words, and the exponents of a zero
  // built from +0.0.
  EXPECT_TRUE(IsCanonicalZero(Field(-0.0)));
}

TEST_F(FieldValueTest, EveryFiniteDoubleConvertsBackExactly) {
  // The two bit patterns have a zero exponent field, so they are subnormals: one fills just the
  // low word of the mantissa, the other just the bits above it. A conversion that mishandles the
  // join between the two words shows up here.
  std::vector<double> xs = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.1,
                            -2.5,
                            DBL_MAX,
                            -DBL_MAX,
                            DBL_MIN,
                            std::nextafter(DBL_MIN, 0.0),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::bit_cast<double>(std::uint64_t{0x00000000FFFFFFFF}),
                            std::bit_cast<double>(std::uint64_t{0x000FFFFF00000000}),
                            0x1p300,
                            1e300,
                            1e-300};
  std::mt19937_64 rng(0xf1e1d0001);
  while (xs.size() < 20000) {
    // Random bit patterns spread the samples over the whole exponent range, which random values
    // from an interval would not. About one pattern in 2048 is an infinity or a NaN and is drawn
    // again. The seed is fixed, so the list is the same in each run.
    const double x = std::bit_cast<double>(rng());
    if (std::isfinite(x)) xs.push_back(x);
  }
  for (const double x : xs) {
    const double back = static_cast<double>(Field(x));
    const double expected = x == 0.0 ? 0.0 : x;  // -0.0 comes back as +0.0
    // Comparing bits rather than values tells +0.0 from -0.0, which == treats as equal.
    if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(expected)) {
      ADD_FAILURE() << std::hexfloat << x << " came back as " << back;
    }
  }
}

TEST_F(FieldValueTest, DefaultConstructedFractionHasSignZeroAndCanBeAssigned) {
  Field f;
  // Left open for the parts (they are placeholders); the fraction's own sign is
  // given 0 so that a stray query reads a defined value.
  EXPECT_EQ(f.Sign(), 0);
  EXPECT_TRUE(f.IsZero());
  EXPECT_EQ(Num(f).Sign(), kUndef);
  EXPECT_EQ(Den(f).Sign(), kUndef);
  const Field three(3.0);
  f = three;
  EXPECT_EQ(Value(f), 3);
  Field g;
  // Here the source is a temporary, so this goes through move assignment, while the assignment
  // from the named fraction above goes through copy assignment. Both must work on a target whose
  // parts are still undefined.
  g = Field(-4.0);
  EXPECT_EQ(Value(g), -4);
}

// --- operator double ------------------------------------------------------------------

TEST_F(FieldValueTest, ConversionUsesMantissaExponentPairs) {
  struct Case {
    const char* name;
    // Each row initialises this member directly from the returned fraction, and the loop reads it
    // by reference. A copy would normalise it and pull 2^2000 towards the window before the
    // conversion is tried.
    Field f;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // In the first row the exponents differ by 10, giving 2^10 = 1024; in the second 3 * 2^10 = 3072
  // takes the sign -1. For huge over tiny the difference is 2^32 - 129. Wrapped to 32 bits it
  // would be -129 and give a small number instead of infinity.
  const Case cases[] = {
      // Each part alone is beyond the double range; their quotient is not.
      {"2^2000 / 2^1990", Raw(MakeRing({1}, kPos, 2000), MakeRing({1}, kPos, 1990), 1), 1024.0},
      {"3*2^-2000 / 2^-2010", Raw(MakeRing({3}, kPos, -2000), MakeRing({1}, kPos, -2010), -1), -3072.0},
      // The exponent difference does not fit 32 bits and must not wrap.
      {"huge over tiny", Raw(MakeRing({1}, kPos, INT_MAX - 64), MakeRing({1}, kPos, INT_MIN + 64), 1), inf},
      {"huge over tiny, negative", Raw(MakeRing({1}, kPos, INT_MAX - 64), MakeRing({1}, kPos, INT_MIN + 64), -1),
       -inf},
      {"tiny over huge", Raw(MakeRing({1}, kPos, INT_MIN + 64), MakeRing({1}, kPos, INT_MAX - 64), 1), 0.0},
      {"canonical zero", Field(-0.0), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": " << Hex(c.f));
    const double got = static_cast<double>(c.f);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected)) << got;
  }
}

// Passes the oracle the stored words, signs and exponents, not the rational value. The expected
// double depends on the representation, since two equal fractions may convert to slightly
// different doubles.
double ConvertedByDefinition(const Field& f) {
  return RoundingOracle::FractionConverted(Words(Num(f)), Num(f).Sign(), Exponent(Num(f)), Words(Den(f)),
                                           Den(f).Sign(), Exponent(Den(f)), f.Sign());
}

TEST_F(FieldValueTest, OperatorDoubleGivesTheSameBitsInEveryRoundingMode) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  std::vector<Field> fs;
  // Builds one to four random words. Setting one random bit in the last word keeps the top word
  // non-zero, so the mantissa really has the length that was drawn.
  const auto words = [&rng] {
    std::vector<unsigned int> w(1 + rng() % 4);
    for (auto& x : w) x = static_cast<unsigned int>(rng());
    w.back() |= 1u << (rng() % 32);
    return w;
  };
  for (int i = 0; i < 1500; ++i) {
    // Exponent differences that put the quotient anywhere from below the
    // subnormals to above the largest double.
    const int en = static_cast<int>(rng() % 2400) - 1200, ed = static_cast<int>(rng() % 200) - 100;
    // Moving into the vector normalises the fraction, and growth of the vector may do so again.
    // What is converted later is thus a normalised form of the same value, and its quotient
    // exponent still ranges from -1299 to 1299 before the mantissas count.
    fs.push_back(Raw(MakeRing(words(), kPos, en), MakeRing(words(), kPos, ed), i % 2 ? 1 : -1));
  }
  // Normalised results of the arithmetic, spread over three words and more.
  for (int i = 0; i < 300; ++i) {
    // Dropping 11 of 64 bits leaves an integer of at most 53 bits, which a double holds exactly.
    // Scaling by 2^-300 to 2^299 stays within the normal range, so the operands carry no rounding
    // of their own.
    const double a = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 600) - 300);
    const double b = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 600) - 300);
    fs.push_back(Field(a) - Field(b) + Field(1e-300));
  }
  for (const Field& f : fs) {
    SCOPED_TRACE(Hex(f));
    // Taken before a mode is switched, this is the reference for the loop below. It is first
    // checked against the oracle, so a later mismatch points at the rounding mode and not at the
    // conversion itself.
    const double nearest = static_cast<double>(f);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(nearest), std::bit_cast<std::uint64_t>(ConvertedByDefinition(f)));
    for (const RoundingOracle::Mode& mode : RoundingOracle::kModes) {
      SCOPED_TRACE(mode.name);
      double got = 0;
      {
        // The inner block limits the changed mode to the conversion, so the comparison and its
        // failure text run outside it.
        const RoundingOracle::ScopedRoundingMode scope(mode.mode);
        got = static_cast<double>(f);
      }
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(nearest));
    }
  }
}

TEST_F(FieldValueTest, CopyChainOfTwoToThe300) {
  const Field f(0x1p300);
  EXPECT_TRUE(HasRepr(f, 1, {kPos, {0, 0x100000}, 248}, kOne));
  EXPECT_EQ(f.GetMaxExponent(), 248);

  const Field c1(f);  // ShiftExponents(-98)
  // The shift is 150 - 248 = -98, applied as a factor with mantissa 2^52 and exponent -150. The
  // numerator becomes 2^104 at exponent 98; dropping three zero words leaves 2^8 at 98 + 96 = 194.
  // The trimming lifts the exponent out of the window again.
  EXPECT_TRUE(HasRepr(c1, 1, {kPos, {0x100}, 194}, {kPos, {0x100}, -106}));
  EXPECT_EQ(c1.GetMaxExponent(), 194);

  const Field c2(c1);  // ShiftExponents(-44)
  // Since 194 is above 150, another copy shifts by 150 - 194 = -44. The product 2^60 at exponent
  // 98 loses one zero word and becomes 2^28 at 130.
  EXPECT_TRUE(HasRepr(c2, 1, {kPos, {0x10000000}, 130}, {kPos, {0x10000000}, -170}));
  EXPECT_EQ(c2.GetMaxExponent(), 130);

  const Field c3(c2);
  // With the exponent at 130 the fraction lies inside the window, so the chain has settled and a
  // further copy changes nothing.
  EXPECT_TRUE(SameRepr(c3, c2));
  for (const Field* x : {&f, &c1, &c2, &c3}) {
    SCOPED_TRACE(Hex(*x));
    EXPECT_EQ(static_cast<double>(*x), 0x1p300);
    EXPECT_EQ(Value(*x), mpq_class(0x1p300));
  }
}

TEST_F(FieldValueTest, NormalisedCopyOfOneE300ReadsOnlyTheTopWords) {
  const Field source(1e300);
  const Field c(source);
  // The 53-bit mantissa times 2^52 has 105 bits. Its lowest word is zero and is dropped, which
  // leaves 73 bits in three words with 9 bits in the top one.
  EXPECT_EQ(Words(Num(c)).size(), 3u);
  EXPECT_EQ(Exponent(Num(c)), 130);
  EXPECT_TRUE(PartIs("denominator", Den(c), {kPos, {0x100}, -802}));
  EXPECT_EQ(Value(c), mpq_class(1e300));  // exact, although the estimate is not
  // The two upper words hold 41 of the 73 bits, and the result falls short by about 2 parts in
  // 10^13, which fits an estimate made without the lowest word. Normalising can therefore cost
  // precision in the conversion, although the stored value is exact.
  EXPECT_EQ(static_cast<double>(c), 9.999999999997865e+299);
}

// --- Normalize: signs and zero ------------------------------------------------------

TEST_F(FieldValueTest, NormalizeMovesPartSignsIntoTheFractionSign) {
  struct Case {
    QELExpSign_t numSign;
    QELExpSign_t denSign;
    int sign;
    QELExpSign_t expectedNumSign;
    QELExpSign_t expectedDenSign;
    int expectedSign;
  };
  // Each negative part flips the fraction's sign once. One negative part with sign -1 gives +1,
  // and two negative parts cancel, so the sign stays as it was.
  const Case cases[] = {
      {kNeg, kPos, 1, kPos, kPos, -1},   {kPos, kNeg, 1, kPos, kPos, -1},   {kNeg, kPos, -1, kPos, kPos, 1},
      {kNeg, kNeg, 1, kPos, kPos, 1},    {kNeg, kNeg, -1, kPos, kPos, -1},  {kPos, kPos, -1, kPos, kPos, -1},
      // An undefined part counts as negative but FlipSign leaves it as it is.
      {kUndef, kPos, 1, kUndef, kPos, -1}, {kPos, kUndef, -1, kPos, kUndef, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parts " << c.numSign << ", " << c.denSign << ", sign " << c.sign);
    // Both exponents are 0, inside the window, so no shift takes place and the words and exponents
    // must come through unchanged.
    Field f = Raw(MakeRing({3}, c.numSign, 0), MakeRing({1}, c.denSign, 0), c.sign);
    f.Normalize();
    EXPECT_TRUE(HasRepr(f, c.expectedSign, {c.expectedNumSign, {3}, 0}, {c.expectedDenSign, {1}, 0}));
  }
}

TEST_F(FieldValueTest, NormalizeOfAZeroNumeratorGivesTheCanonicalZero) {
  struct Case {
    const char* name;
    Ring numerator;
    Ring denominator;
    int sign;
  };
  // The numerator's sign alone makes the fraction zero. Stray words, an undefined or zero
  // denominator and exponents far outside the window must all be replaced by the parts of a fresh
  // 0.0, not shifted or divided.
  const Case cases[] = {
      {"zero over one, sign +1", Ring(0.0), Ring(1.0), 1},
      {"zero over negative, sign -1", Ring(0.0), MakeRing({7}, kNeg, 5000), -1},
      {"zero over zero", Ring(0.0), Ring(0.0), 1},
      {"zero over undefined", Ring(0.0), Ring(), -1},
      {"zero with a stray word and exponent", MakeRing({1}, kZero, 123), MakeRing({9, 9}, kPos, -3000), 1},
      {"zero with sign 0 already, far outside the window", MakeRing({}, kZero, 900000), MakeRing({1}, kPos, 900000),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f = Raw(c.numerator, c.denominator, c.sign);
    f.Normalize();
    EXPECT_TRUE(IsCanonicalZero(f));
    EXPECT_EQ(f.GetMaxExponent(), -52);
  }
}

// --- Normalize: the window --------------------------------------------------------------

// Single odd words (no trailing zero bits) move by exactly shift - 20 under
// ShiftExponents: the product with 2^52 (two words, the lower one zero) is
// cleaned of one whole zero word.
Field OddWords(int numExponent, int denExponent) {
  return Raw(MakeRing({5}, kPos, numExponent), MakeRing({3}, kPos, denExponent), 1);
}

::testing::AssertionResult ShiftedBy(const Field& f, int shift, int numExponent, int denExponent) {
  // No shift is a case of its own and not the formula with 0 put in: without a multiplication the
  // mantissas stay 5 and 3, whereas the formula would expect 5 << 20 with the exponent 20 lower.
  if (shift == 0) return HasRepr(f, 1, {kPos, {5}, numExponent}, {kPos, {3}, denExponent});
  return HasRepr(f, 1, {kPos, {5u << 20}, numExponent + shift - 20}, {kPos, {3u << 20}, denExponent + shift - 20});
}

TEST_F(FieldValueTest, WindowEdgesByTheLargerExponent) {
  struct Case {
    int larger;
    int shift;  // applied; 0 = none
  };
  // Exponents from -120 to 150 are left alone. Outside that range the shift is 150 minus the
  // exponent, up to 1000 from below and no further than -850 from above. Below -1000000 nothing is
  // shifted. One pass need not reach the window: 250000 ends at 250000 - 850 - 20 = 249130.
  const Case cases[] = {
      {0, 0},
      {-120, 0},
      {150, 0},
      {151, -1},
      {-121, 271},
      {-850, 1000},
      {-851, 1000},  // 1001 requested
      {-1000, 1000},
      {1000, -850},
      {1001, -850},
      {250000, -850},
      {INT_MAX - 64, -850},
      {-1000000, 1000},
      {-1000001, 0},
      {INT_MIN + 100, 0},
  };
  for (const Case& c : cases) {
    for (const bool denominatorLarger : {false, true}) {
      SCOPED_TRACE(testing::Message() << "larger exponent " << c.larger << (denominatorLarger ? " (denominator)" : ""));
      // A gap of 7 makes it clear which part has the larger exponent, and the lowest row, INT_MIN
      // + 100, still leaves room to subtract it.
      const int other = c.larger - 7;
      const int numExponent = denominatorLarger ? other : c.larger;
      const int denExponent = denominatorLarger ? c.larger : other;
      Field f = OddWords(numExponent, denExponent);
      ASSERT_EQ(f.GetMaxExponent(), c.larger);
      f.Normalize();
      EXPECT_TRUE(ShiftedBy(f, c.shift, numExponent, denExponent));
      if (std::abs(c.larger) < 100000) {  // GMP would need 2^31-bit numbers beyond that
        EXPECT_EQ(Value(f), Value(OddWords(numExponent, denExponent)));
      }
    }
  }
}

TEST_F(FieldValueTest, ShiftedLargerPartEndsAt98Plus32W) {
  // A part with t trailing zero bits ends at exponent 98 + 32 w with
  // w = (t + 52) / 32 after the shift of 150 - e, its mantissa times
  // 2^(52 - 32 w): 130, 162 or 194, not 150.
  struct Case {
    std::vector<unsigned int> words;
    int trailingZeros;
    int expectedExponent;
  };
  const Case cases[] = {
      {{0x12345}, 0, 130}, {{0xFFFFFFFF, 0xFFFFFFFF}, 0, 130}, {{0x800}, 11, 130},      {{0x1000}, 12, 162},
      {{0x80000000}, 31, 162}, {{0, 1}, 32, 162},               {{0, 0x100000}, 52, 194}, {{0, 0x1FFFFF}, 32, 162},
  };
  for (const Case& c : cases) {
    // These exponents lie outside the window but need no clamped shift, so the full 150 - e is
    // applied. For -500 that is 650.
    for (const int larger : {500, -500, 151, 1000}) {
      for (const bool denominatorLarger : {false, true}) {
        SCOPED_TRACE(testing::Message() << Oracle::Hex(Oracle::Make(c.words, kPos)) << " at " << larger
                                        << (denominatorLarger ? " in the denominator" : " in the numerator"));
        const Ring big = MakeRing(c.words, kPos, larger);
        // The small part has no trailing zero bits and loses just one zero word, ending at 98 + 32
        // - 40 = 90. It stays below the larger part, which ends at 130 or more, so GetMaxExponent
        // still reports the part under test.
        const Ring small = MakeRing({7}, kPos, larger - 40);
        Field f = denominatorLarger ? Raw(small, big, 1) : Raw(big, small, 1);
        const mpq_class before = Value(f);
        f.Normalize();
        const int w = (c.trailingZeros + 52) / 32;
        ASSERT_EQ(98 + 32 * w, c.expectedExponent);
        mpz_class m = Oracle::Magnitude(Oracle::Make(c.words, kPos));
        // With 12 trailing zeros w is 2 and the scale is -12, so 0x1000 becomes 1. With 11 zeros w
        // is 1 and the scale is 20, so 0x800 becomes 0x80000000. A right shift loses no set bit,
        // because 32 w - 52 is at most the number of trailing zeros.
        const int scale = 52 - 32 * w;
        m = scale >= 0 ? mpz_class(m << static_cast<unsigned>(scale)) : mpz_class(m >> static_cast<unsigned>(-scale));
        const Ring& shifted = denominatorLarger ? Den(f) : Num(f);
        EXPECT_TRUE(PartIs("larger part", shifted, {kPos, Oracle::Words(m), c.expectedExponent}));
        EXPECT_EQ(f.GetMaxExponent(), c.expectedExponent);
        EXPECT_EQ(Value(f), before);
      }
    }
  }
}

// --- ShiftExponents --------------------------------------------------------------------------

TEST_F(FieldValueTest, ShiftExponentsZeroChangesAndRequestsNothing) {
  const Field big(1e300);
  // The first entry is built in place and stays outside the window, while the second is a copy and
  // thus normalised. A shift of 0 must leave both alone, which shows that ShiftExponents does not
  // normalise by itself.
  Field fractions[] = {Field(0x1p300), Field(big), OddWords(-5000, 9000), Field(0.0)};
  for (Field& f : fractions) {
    SCOPED_TRACE(Hex(f));
    // The snapshot goes through Raw because a plain copy would normalise and differ from f before
    // the call.
    const Field before = Raw(Num(f), Den(f), f.Sign());
    EXPECT_EQ(WordsRequested([&] { f.ShiftExponents(0); }), 0u);
    EXPECT_TRUE(SameRepr(f, before));
  }
}

TEST_F(FieldValueTest, ShiftExponentsScalesExactlyAndClampsAtOneThousand) {
  struct Case {
    int request;
    int applied;
  };
  // Requests beyond 1000 in size are cut to 1000 with their sign kept. For 5000 the numerator goes
  // from exponent -17 to -17 + 1000 - 20 = 963. INT_MIN is included because its absolute value
  // does not fit an int.
  const Case cases[] = {
      {1, 1},          {-1, -1},          {29, 29},         {30, 30},       {31, 31},     {-850, -850},
      {1000, 1000},    {-1000, -1000},    {1001, 1000},     {5000, 1000},   {INT_MAX, 1000},
      {-1001, -1000},  {-123456, -1000},  {INT_MIN, -1000}, {617, 617},     {-999, -999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ShiftExponents(" << c.request << ")");
    Field f = OddWords(-17, 40);
    const mpq_class before = Value(f);
    f.ShiftExponents(c.request);
    EXPECT_TRUE(ShiftedBy(f, c.applied, -17, 40));
    EXPECT_EQ(Value(f), before);
    EXPECT_EQ(f.Sign(), 1);
  }
}

TEST_F(FieldValueTest, ShiftExponentsKeepsSignAndOrder) {
  for (const double x : {-3.75, 1e-300, -1e300, 0x1p-1074}) {
    SCOPED_TRACE(x);
    const Field original(x);
    for (const int shift : {-1000, -850, -1, 1, 271, 1000}) {
      // Built afresh from x and not copied from original, so the requested shift is the one change
      // to the parts. The comparison must then find two different representations equal.
      Field f(x);
      f.ShiftExponents(shift);
      EXPECT_EQ(f.Sign(), original.Sign());
      EXPECT_EQ(f.compare(original), 0);
      EXPECT_EQ(Value(f), Value(original));
    }
  }
}

// --- construction, assignment, swap, FlipSign ---------------------------------------

// The fraction built from 2^300 and what one Normalize makes of it.
const PartRepr kBigNum{kPos, {0, 0x100000}, 248};
const PartRepr kBigNumNormalised{kPos, {0x100}, 194};
const PartRepr kBigDenNormalised{kPos, {0x100}, -106};

TEST_F(FieldValueTest, CopyAndMoveConstructionNormalise) {
  Field source(0x1p300);
  const Field copy(source);
  EXPECT_TRUE(HasRepr(copy, 1, kBigNumNormalised, kBigDenNormalised));
  EXPECT_TRUE(HasRepr(source, 1, kBigNum, kOne));
  const Field moved(std::move(source));
  EXPECT_TRUE(HasRepr(moved, 1, kBigNumNormalised, kBigDenNormalised));
}

TEST_F(FieldValueTest, CopyAssignmentNormalisesExceptIntoItself) {
  Field f(0x1p300);
  Field& alias = f;
  f = alias;
  // Self-assignment leaves the exponent at 248, while the assignment to another target below
  // brings it to 194.
  EXPECT_TRUE(HasRepr(f, 1, kBigNum, kOne));

  Field target(-7.0);
  target = f;
  EXPECT_TRUE(HasRepr(target, 1, kBigNumNormalised, kBigDenNormalised));
  EXPECT_TRUE(HasRepr(f, 1, kBigNum, kOne));

  // Signs of the parts too: a target handed negative parts is repaired.
  Field negative = Raw(MakeRing({3}, kNeg, 0), Ring(1.0), 1);
  Field repaired(2.0);
  repaired = negative;
  // The exponents 0 and -52 need no shift, so the repair shows alone: the numerator -3 becomes 3
  // and the fraction's sign turns to -1.
  EXPECT_TRUE(HasRepr(repaired, -1, {kPos, {3}, 0}, kOne));
}

TEST_F(FieldValueTest, MoveAssignmentHandsOverTheRepresentation) {
  Field target(-7.0);
  Field source(0x1p300);
  target = std::move(source);
  EXPECT_TRUE(HasRepr(target, 1, kBigNum, kOne));

  Field& alias = target;
  target = std::move(alias);
  EXPECT_TRUE(HasRepr(target, 1, kBigNum, kOne));

  Field unclean = Raw(MakeRing({3}, kNeg, 0), Ring(1.0), 1);
  target = std::move(unclean);
  // The numerator is still negative and the fraction's sign still +1, so Sign() says positive for
  // a value of -3. Move assignment, unlike move construction, leaves it to a later Normalize to
  // settle this.
  EXPECT_TRUE(HasRepr(target, 1, {kNeg, {3}, 0}, kOne));
}

TEST_F(FieldValueTest, SwapExchangesEverythingAndSelfSwapIsHarmless) {
  Field a(0x1p300);
  Field b = Raw(MakeRing({3}, kNeg, 5), MakeRing({9}, kPos, -2), -1);
  a.swap(b);
  EXPECT_TRUE(HasRepr(a, -1, {kNeg, {3}, 5}, {kPos, {9}, -2}));
  EXPECT_TRUE(HasRepr(b, 1, kBigNum, kOne));
  b.swap(b);
  EXPECT_TRUE(HasRepr(b, 1, kBigNum, kOne));
}

TEST_F(FieldValueTest, FlipSignTouchesOnlyTheFractionSign) {
  Field zero(0.0);
  zero.FlipSign();
  // The sign 0 has no opposite, so flipping a zero must give the same canonical zero.
  EXPECT_TRUE(IsCanonicalZero(zero));

  Field f(0x1p300);
  f.FlipSign();
  EXPECT_TRUE(HasRepr(f, -1, kBigNum, kOne));
  EXPECT_TRUE(f.IsNegative());
  EXPECT_EQ(static_cast<double>(f), -0x1p300);
  f.FlipSign();
  EXPECT_TRUE(HasRepr(f, 1, kBigNum, kOne));
}

TEST_F(FieldValueTest, SignQueriesReadOnlyTheFractionSign) {
  // Parts whose signs disagree with the fraction's own: the queries must not
  // look at them.
  const Field f = Raw(MakeRing({3}, kNeg, 0), MakeRing({1}, kNeg, 0), 1);
  EXPECT_TRUE(f.IsPositive());
  EXPECT_FALSE(f.IsNegative());
  EXPECT_EQ(f.Sign(), 1);
  const Field z = Raw(MakeRing({3}, kPos, 0), MakeRing({1}, kPos, 0), 0);
  EXPECT_TRUE(z.IsZero());
}

TEST_F(FieldValueTest, PrivateConstructorsNormaliseAndTheMovingOneTakesTheWords) {
  Ring n = MakeRing({3, 1}, kNeg, 0);
  Ring d = MakeRing({5}, kPos, -40);
  const Field copied = FieldAccess::MakeCopy(n, d, 1);
  EXPECT_TRUE(HasRepr(copied, -1, {kPos, {3, 1}, 0}, {kPos, {5}, -40}));
  EXPECT_EQ(n.Sign(), kNeg);  // the arguments are untouched

  // Two words for n and one for d. Moving the sign and testing the window request nothing, as the
  // exponents 0 and -40 need no shift. This has to run before n and d are moved from below.
  EXPECT_EQ(WordsRequested([&] { (void)FieldAccess::MakeCopy(n, d, 1); }), 3u);
  const std::uint64_t requested = WordsRequested([&] {
    const Field taken = FieldAccess::Make(std::move(n), std::move(d), 1);
    EXPECT_TRUE(HasRepr(taken, -1, {kPos, {3, 1}, 0}, {kPos, {5}, -40}));
  });
  EXPECT_EQ(requested, 0u);
  EXPECT_TRUE(Words(n).empty());
  EXPECT_TRUE(Words(d).empty());

  // Outside the window both constructors shift.
  const Field far = FieldAccess::MakeCopy(MakeRing({5}, kPos, 400), MakeRing({3}, kPos, 393), 1);
  // The shift is 150 - 400 = -250, taken from the numerator's exponent because it is the larger.
  EXPECT_TRUE(ShiftedBy(far, -250, 400, 393));
}

}  // namespace
