// The arena's std::bad_alloc through the fraction: a refused block inside
// ShiftExponents or Normalize leaves a fraction that can still be assigned,
// and a refused block inside the operators leaves the operands alone.
#include "FieldTestSupport.h"
#include "support/FaultyHeap.h"
#include "support/FaultyHeapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <utility>

namespace {

using namespace FieldTest;
using Oracle::MakeRing;
using Oracle::Value;
using QELExpDetail::kBlockWords;

using FieldHeapFailureTest = FaultyHeapTest;

TEST_F(FieldHeapFailureTest, RefusalInsideShiftExponentsLeavesAnAssignableFraction) {
  // Room for nothing, for the scale only, and for the scale and the
  // numerator's product: the refusal falls on each step in turn.
  const Ring numerator = MakeRing({5, 7, 9}, kPos, 10);
  const Ring denominator = MakeRing({3}, kPos, -4);
  const int shift = -333;
  std::uint64_t numeratorStep = 0;
  {
    numeratorStep = WordsRequested([&] {
      const Ring scale(std::ldexp(1.0, shift));
      const Ring scaled = numerator * scale;
    });
    ASSERT_GT(numeratorStep, 2u);
  }
  for (const std::uint64_t room : {std::uint64_t{0}, std::uint64_t{2}, numeratorStep}) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    Field f = Raw(numerator, denominator, 1);
    EXPECT_TRUE(RefusedWithRoom(room, [&] { f.ShiftExponents(shift); }));
    const Field three(3.0);
    f = three;
    EXPECT_EQ(Value(f), 3);
    f = Field(-0.5);
    EXPECT_EQ(Value(f), mpq_class(-1, 2));
    const Field r = f + three;
    EXPECT_EQ(Value(r), mpq_class(5, 2));
  }
}

TEST_F(FieldHeapFailureTest, RefusalInsideNormalizeLeavesAnAssignableFraction) {
  struct Case {
    const char* name;
    Ring numerator;
    Ring denominator;
  };
  const Case cases[] = {
      {"zero reset", Ring(0.0), MakeRing({3}, kPos, 0)},
      {"window shift", MakeRing({5}, kPos, 600), MakeRing({3}, kPos, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f = Raw(c.numerator, c.denominator, 1);
    EXPECT_TRUE(RefusedWithRoom(0, [&] { f.Normalize(); }));
    const Field two(2.0);
    f = two;
    EXPECT_EQ(Value(f), 2);
    EXPECT_TRUE(IsNormalised(f));
  }
}

TEST_F(FieldHeapFailureTest, RefusalInsideTheOperatorsLeavesTheOperandsAlone) {
  const Field source(0x1p300);
  const Field a(source);  // denominator 2^-98: cross-multiplied with b
  const Field b(-3.0);
  const Field c(5.0);  // equal denominators with b
  const Field aBefore = Raw(Num(a), Den(a), a.Sign());
  const Field bBefore = Raw(Num(b), Den(b), b.Sign());
  const Field cBefore = Raw(Num(c), Den(c), c.Sign());
  const Field aSameSign(Field(7.0) + Field(0x1p-200));
  const Field zero(0.0);
  const Field five(5.0);
  const std::function<void()> calls[] = {
      [&] { (void)(a + b); },          [&] { (void)(a - b); },   [&] { (void)(b + c); },
      [&] { (void)(b - c); },          [&] { (void)(zero - a); }, [&] { (void)(a + zero); },
      [&] { (void)a.compare(aSameSign); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i);
    EXPECT_TRUE(RefusedWithRoom(0, calls[i]));
    EXPECT_TRUE(SameRepr(a, aBefore));
    EXPECT_TRUE(SameRepr(b, bBefore));
    EXPECT_TRUE(SameRepr(c, cBefore));
  }
  // What needs no words still answers while the heap refuses everything.
  EXPECT_FALSE(RefusedWithRoom(0, [&] {
    EXPECT_EQ(a.compare(b), 1);
    EXPECT_EQ(b.compare(c), -1);
    EXPECT_EQ(c.compare(five), 0);
    EXPECT_EQ(zero.compare(a), -1);
  }));
}

}  // namespace
