// Fraction addition, subtraction and comparison: the zero shortcuts, the
// equal-denominator path, cross-multiplication, the representations results
// leave Normalize with, the order by signs, numerators and differences, and the
// errors that pass through (exponent overflow, the arena's length error).
#include "FieldTestSupport.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace FieldTest;
using Oracle::MakeRing;
using Oracle::Value;

class FieldArithmeticTest : public ArenaTest {};

const PartRepr kOne{kPos, {0, 0x100000}, -52};

Field Apply(bool add, const Field& a, const Field& b) { return add ? a + b : a - b; }

// --- zero operands ------------------------------------------------------------------

TEST_F(FieldArithmeticTest, ZeroOperandsGiveNormalisedCopiesOrTheNegation) {
  const Field big(0x1p300);  // not normalised: its copy has other parts
  const Field bigCopy(big);
  const Field zero(0.0);
  // A zero in another representation: only its sign is looked at.
  const Field oddZero = Raw(Ring(0.0), MakeRing({3}, kPos, 77), 0);
  for (const Field* z : {&zero, &oddZero}) {
    SCOPED_TRACE(Hex(*z));
    EXPECT_TRUE(SameRepr(*z + big, bigCopy));
    EXPECT_TRUE(SameRepr(big + *z, bigCopy));
    EXPECT_TRUE(SameRepr(big - *z, bigCopy));
    const Field negated = *z - big;
    EXPECT_TRUE(HasRepr(negated, -1, {kPos, Words(Num(bigCopy)), Exponent(Num(bigCopy))},
                        {kPos, Words(Den(bigCopy)), Exponent(Den(bigCopy))}));
    for (const Field* w : {&zero, &oddZero}) {
      EXPECT_TRUE(IsCanonicalZero(*z + *w));
      EXPECT_TRUE(IsCanonicalZero(*z - *w));
    }
  }
  // Zero minus a negative fraction is positive.
  const Field negative(-2.5);
  EXPECT_TRUE(HasRepr(zero - negative, 1, {kPos, Words(Ring(2.5)), Exponent(Ring(2.5))}, kOne));
}

// --- fractions built from doubles -------------------------------------------------

TEST_F(FieldArithmeticTest, SumsAndDifferencesOfDoubles) {
  struct Case {
    double a;
    bool add;
    double b;
  };
  const Case cases[] = {
      {0.5, true, 0.25}, {0.5, false, 0.75}, {0.5, true, -0.5}, {-2.0, true, 3.0},  {2.0, false, -3.0},
      {-2.0, false, 3.0}, {-2.0, true, -3.0}, {3.0, false, 3.0}, {-3.0, false, -3.0}, {1e300, true, -1e-300},
      {0x1p-1074, false, 0x1p-1073}, {1.0, true, 0x1p-60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << (c.add ? " + " : " - ") << c.b);
    const Field r = Apply(c.add, Field(c.a), Field(c.b));
    const mpq_class expected = c.add ? mpq_class(mpq_class(c.a) + mpq_class(c.b)) : mpq_class(mpq_class(c.a) - mpq_class(c.b));
    EXPECT_EQ(Value(r), expected);
    EXPECT_EQ(r.Sign(), sgn(expected));
    EXPECT_TRUE(IsNormalised(r)) << Hex(r);
  }
}

TEST_F(FieldArithmeticTest, EqualDenominatorResultsKeepTheFirstDenominator) {
  // 0.5 + 0.25: numerator 3 * 2^-2 cleaned, denominator 1.0 as copied.
  EXPECT_TRUE(HasRepr(Field(0.5) + Field(0.25), 1, {kPos, {0x300000}, -22}, kOne));
  // 0.5 - 0.75: the numerator difference is negative; Normalize flips it.
  EXPECT_TRUE(HasRepr(Field(0.5) - Field(0.75), -1, {kPos, {0x80000}, -21}, kOne));
  EXPECT_TRUE(IsCanonicalZero(Field(0.5) + Field(-0.5)));
  const Field a(0x1p300);
  EXPECT_TRUE(IsCanonicalZero(a - a));
  const Field c(a);
  EXPECT_TRUE(IsCanonicalZero(c - c));
  EXPECT_TRUE(IsCanonicalZero(c - a));  // different denominators, exact cancellation
}

TEST_F(FieldArithmeticTest, ResultsAreNormalisedEvenFromDoubles) {
  const Field x(0x1p600);
  const Field r = x + x;
  EXPECT_TRUE(HasRepr(r, 1, {kPos, {0x200}, 162}, {kPos, {0x100}, -438}));
  EXPECT_EQ(r.GetMaxExponent(), 162);
  EXPECT_EQ(Value(r), mpq_class(0x1p601));
}

TEST_F(FieldArithmeticTest, ExactAcrossDifferentDenominators) {
  const Field source(0x1p300);
  const Field a(source);  // denominator 2^-98
  const Field b(1.0);
  ASSERT_NE(Den(a).compare(Den(b)), 0);
  const Field sum = a + b;
  EXPECT_EQ(static_cast<double>(sum), static_cast<double>(a));  // the estimate cannot tell them apart
  EXPECT_EQ(Value(sum), Value(a) + 1);
  const Field back = sum - a;
  EXPECT_EQ(back.compare(b), 0);
  EXPECT_TRUE(back == b);
  EXPECT_EQ(Value(back), 1);
  EXPECT_EQ(sum.compare(a), 1);
  EXPECT_EQ(a.compare(sum), -1);
  EXPECT_TRUE(IsNormalised(back)) << Hex(back);
}

// --- compare -----------------------------------------------------------------------------

TEST_F(FieldArithmeticTest, SignsDecideWithoutArithmetic) {
  struct Case {
    double a;
    double b;
    int expected;
  };
  const Case cases[] = {
      {-1e-300, 0.0, -1}, {-1e-300, 1e-300, -1}, {-DBL_MAX, 0x1p-1074, -1}, {0.0, 1e-300, -1},
      {0.0, -DBL_MAX, 1},  {1e-300, -1e300, 1},   {0.0, -0.0, 0},           {-0.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    // Normalised copies have different denominators: only the signs may be read.
    const Field a0(c.a);
    const Field b0(c.b);
    const Field a(a0);
    const Field b(b0);
    int got = 2;
    EXPECT_EQ(WordsRequested([&] { got = a.compare(b); }), 0u);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(b.compare(a), -c.expected);
  }
  // Zeros in any representation are equal.
  const Field oddZero = Raw(Ring(0.0), MakeRing({3}, kPos, 77), 0);
  EXPECT_EQ(oddZero.compare(Field(0.0)), 0);
  EXPECT_TRUE(oddZero == Field(-0.0));
}

TEST_F(FieldArithmeticTest, EqualDenominatorsCompareTheNumerators) {
  struct Case {
    double a;
    double b;
    int expected;
  };
  const Case cases[] = {
      {-2.0, -3.0, 1}, {-3.0, -2.0, -1}, {-2.0, -2.0, 0}, {2.0, 3.0, -1}, {3.0, 2.0, 1}, {2.0, 2.0, 0},
      {-0x1p-1074, -0x1p-1073, 1}, {DBL_MAX, std::nextafter(DBL_MAX, 0.0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    const Field a(c.a);
    const Field b(c.b);
    int got = 2;
    // A numerator comparison alone: no words.
    EXPECT_EQ(WordsRequested([&] { got = a.compare(b); }), 0u);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(FieldArithmeticTest, OrderAgreesWithGmpAcrossRepresentations) {
  // Every value in several representations: as built from a double, its
  // normalised copy, shifted both ways, and with both parts times 3.
  std::vector<Field> fractions;
  for (const double x : {-1e300, -2.5, -2.0, -0x1p-1074, 0.0, 0x1p-1074, 1e-300, 0.75, 1.0, 2.0, 0x1p300, DBL_MAX}) {
    fractions.emplace_back(x);
    const Field source(x);
    fractions.push_back(source);
    Field down(x);
    down.ShiftExponents(-777);
    fractions.push_back(std::move(down));
    Field up(x);
    up.ShiftExponents(1000);
    fractions.push_back(std::move(up));
    if (x != 0.0) {
      const Ring three(3.0);
      fractions.push_back(Raw(Num(source) * three, Den(source) * three, source.Sign()));
    }
  }
  for (const Field& a : fractions) {
    for (const Field& b : fractions) {
      const int expected = sgn(mpq_class(Value(a) - Value(b)));
      const int k = a.compare(b);
      if (k != expected) {
        ADD_FAILURE() << Hex(a) << " compared with " << Hex(b) << " gave " << k << ", expected " << expected;
        continue;
      }
      EXPECT_EQ(a == b, k == 0);
      EXPECT_EQ(a != b, k != 0);
      EXPECT_EQ(a < b, k < 0);
      EXPECT_EQ(a > b, k > 0);
    }
  }
}

// --- errors that pass through --------------------------------------------------------------

TEST_F(FieldArithmeticTest, ExponentOverflowPassesThroughAndLeavesOperandsAlone) {
  // Cross-multiplication: each denominator fits, their product's exponent
  // does not.
  const int low = INT_MIN / 2 - 10;
  const Field a = Raw(MakeRing({5}, kPos, 0), MakeRing({3}, kPos, low), 1);
  const Field b = Raw(MakeRing({7}, kPos, 0), MakeRing({5}, kPos, low), -1);
  const Field aBefore = Raw(Num(a), Den(a), a.Sign());
  const Field bBefore = Raw(Num(b), Den(b), b.Sign());
  const Field c = Raw(MakeRing({7}, kPos, 0), MakeRing({5}, kPos, low), 1);  // a's sign
  const std::function<void()> calls[] = {
      [&] { (void)(a + b); },     [&] { (void)(a - b); },  [&] { (void)(b - a); },  [&] { (void)(a + c); },
      [&] { (void)a.compare(c); }, [&] { (void)(a == c); }, [&] { (void)(c < a); },
  };
  for (const auto& call : calls) {
    ExpectThrowWithText<std::overflow_error>(call, "exponent overflow");
    EXPECT_TRUE(SameRepr(a, aBefore));
    EXPECT_TRUE(SameRepr(b, bBefore));
  }
  // Signs alone decide without a product.
  EXPECT_EQ(a.compare(b), 1);
  EXPECT_TRUE(b < a);
}

TEST_F(FieldArithmeticTest, ExponentOverflowInsideTheWindowStepLeavesAnAssignableFraction) {
  struct Case {
    const char* name;
    std::function<void(Field&)> fail;
  };
  const Case cases[] = {
      // The numerator's product is the first to overflow.
      {"ShiftExponents(1000), numerator", [](Field& f) {
         FieldAccess::SetParts(f, MakeRing({5}, kPos, INT_MAX - 500), MakeRing({3}, kPos, 0), 1);
         f.ShiftExponents(1000);
       }},
      // The numerator is already scaled when the denominator's product fails.
      {"ShiftExponents(1000), denominator", [](Field& f) {
         FieldAccess::SetParts(f, MakeRing({5}, kPos, 0), MakeRing({3}, kPos, INT_MAX - 500), 1);
         f.ShiftExponents(1000);
       }},
      {"Normalize", [](Field& f) {
         FieldAccess::SetParts(f, MakeRing({5}, kPos, 2000), MakeRing({3}, kPos, INT_MIN + 10), 1);
         f.Normalize();
       }},
      {"copy assignment", [](Field& f) {
         const Field source = Raw(MakeRing({5}, kPos, 2000), MakeRing({3}, kPos, INT_MIN + 10), 1);
         f = source;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(1.0);
    ExpectThrowWithText<std::overflow_error>([&] { c.fail(f); }, "exponent overflow");
    const Field three(3.0);
    f = three;
    EXPECT_EQ(Value(f), 3);
    EXPECT_TRUE(IsNormalised(f));
    ExpectThrowWithText<std::overflow_error>([&] { c.fail(f); }, "exponent overflow");
    f = Field(-0.25);
    EXPECT_EQ(Value(f), mpq_class(-1, 4));
  }
  // The copy constructor and the private constructors normalise and fail the same way.
  const Field source = Raw(MakeRing({5}, kPos, 2000), MakeRing({3}, kPos, INT_MIN + 10), 1);
  ExpectThrowWithText<std::overflow_error>([&] { const Field copy(source); }, "exponent overflow");
  ExpectThrowWithText<std::overflow_error>(
      [&] { (void)FieldAccess::MakeCopy(Num(source), Den(source), 1); }, "exponent overflow");
}

TEST_F(FieldArithmeticTest, ArenaLengthErrorPassesThrough) {
  // Equal denominators, numerators 2^27 bits apart: aligning them asks the
  // arena for more than one block.
  const Field a = Raw(MakeRing({1}, kPos, 1 << 27), Ring(1.0), 1);
  const Field b(1.0);
  const Field aBefore = Raw(Num(a), Den(a), a.Sign());
  const std::function<void()> calls[] = {
      [&] { (void)(a + b); }, [&] { (void)(a - b); }, [&] { (void)(b + a); }, [&] { (void)(b - a); },
      [&] { (void)a.compare(b); }, [&] { (void)(b < a); },
  };
  for (const auto& call : calls) {
    ExpectThrowWithText<std::length_error>(call, kLengthError);
    EXPECT_TRUE(SameRepr(a, aBefore));
    EXPECT_TRUE(HasRepr(b, 1, kOne, kOne));
  }
}

}  // namespace
