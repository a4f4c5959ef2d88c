// Long products: the three-product split must give exactly the representation
// of the schoolbook product (the clean, trimmed form is unique), for lengths
// around the threshold and well above it.
#include "RingTestSupport.h"
#include "integer/Thresholds.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

using Oracle::Value;
using QELExpDetail::kSplitThresholdWords;
using RingTest::Brief;
using RingTest::Exponent;
using RingTest::IsCleanAndTrimmed;
using RingTest::Ring;
using RingTest::RingAccess;
using RingTest::SameRepr;

class RingSplitTest : public ArenaTest {};

enum Shape : unsigned {
  kRandom = 0,
  kLowHalfZero = 1,   // the lowest c words are zero, so that half is zero
  kHighHalfZero = 2,  // every word from c up is zero, so that half is zero
  kZeroTop = 4,       // a few zero words on top, counted in the length
};

struct Operand {
  std::size_t words;
  unsigned shape;
  QELExpSign_t sign;
  int exponent;
};

Ring Build(const Operand& o, std::size_t c, Oracle::WordSource& source) {
  std::vector<unsigned int> w = source.Words(o.words);
  // Keep the value non-zero whatever the words drew.
  w[std::min(c, o.words - 1)] |= 1u;
  if (o.shape & kLowHalfZero) std::fill(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(c), 0u);
  if (o.shape & kHighHalfZero) {
    std::fill(w.begin() + static_cast<std::ptrdiff_t>(c), w.end(), 0u);
    w[c - 1] |= 0x80000000u;
  }
  if (o.shape & kZeroTop) std::fill(w.end() - 37, w.end(), 0u);
  if (!(o.shape & (kZeroTop | kHighHalfZero))) w.back() |= 0x80000000u;
  return Oracle::MakeRing(w, o.sign, o.exponent);
}

TEST_F(RingSplitTest, SplitProductEqualsTheCleanedSchoolbookProduct) {
  constexpr QELExpSign_t P = QELExpSignPositive;
  constexpr QELExpSign_t N = QELExpSignNegative;
  struct Case {
    Operand a;
    Operand b;
  };
  const Case cases[] = {
      {{399, kRandom, P, 0}, {400, kRandom, P, 0}},
      {{400, kRandom, N, 7}, {399, kRandom, P, -3}},
      {{399, kRandom, N, 1}, {20000, kRandom, N, -64}},
      {{400, kRandom, P, 0}, {400, kRandom, P, 0}},
      {{400, kRandom, N, -100}, {401, kRandom, P, 33}},
      {{401, kRandom, N, 5}, {400, kRandom, N, -5}},
      {{400, kRandom, P, -1074}, {1000, kRandom, N, 971}},
      {{1000, kRandom, N, 31}, {400, kRandom, N, 1}},
      {{5000, kRandom, P, -12345}, {800, kRandom, N, 2}},
      {{2048, kRandom, N, 0}, {2048, kRandom, P, 64}},
      {{3000, kRandom, P, 3}, {401, kRandom, P, -1}},
      {{401, kRandom, N, -7}, {3000, kRandom, P, 1000}},
      {{800, kLowHalfZero, P, 0}, {800, kRandom, N, 0}},
      {{800, kLowHalfZero, N, 9}, {1200, kLowHalfZero, N, -9}},
      {{1600, kRandom, P, 0}, {1600, kLowHalfZero, P, 0}},
      {{400, kHighHalfZero, P, 0}, {400, kRandom, N, 0}},
      {{800, kHighHalfZero, N, 0}, {800, kHighHalfZero, P, 0}},
      {{1000, kZeroTop, P, 2}, {600, kRandom, N, 0}},
      {{420, kZeroTop, N, 0}, {430, kZeroTop, N, 0}},  // still split, counted with their zero tops
      {{1500, kZeroTop | kLowHalfZero, P, -40}, {900, kZeroTop, P, 40}},
  };
  Oracle::WordSource source(0x5eed0003);
  for (const Case& c : cases) {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const std::size_t half = std::min(c.a.words, c.b.words) / 2;
      const Ring a = Build(c.a, half, source);
      const Ring b = Build(c.b, half, source);
      SCOPED_TRACE(testing::Message() << c.a.words << " x " << c.b.words << " words, shapes " << c.a.shape << "/"
                                      << c.b.shape << "\na = " << Brief(a) << "\nb = " << Brief(b));
      const bool split = c.a.words >= kSplitThresholdWords && c.b.words >= kSplitThresholdWords;

      Ring product;
      const std::uint64_t requested = WordsRequested([&] { product = a * b; });
      // The schoolbook product asks for exactly na + nb words; the split gives
      // its intermediates back and keeps only its recombination's sums.
      if (split) {
        EXPECT_LE(requested, 5 * (c.a.words + c.b.words));
      } else {
        EXPECT_EQ(requested, c.a.words + c.b.words);
      }

      const std::int64_t s = std::int64_t{Exponent(a)} + Exponent(b);
      const Ring schoolbook = RingAccess::Make(RingAccess::Mantissa(a) * RingAccess::Mantissa(b), static_cast<int>(s));
      EXPECT_TRUE(SameRepr(product, schoolbook));
      EXPECT_TRUE(SameRepr(b * a, schoolbook));
      EXPECT_TRUE(IsCleanAndTrimmed(product));
      EXPECT_EQ(product.Sign(), a.Sign() * b.Sign());
      EXPECT_EQ(((Exponent(product) - s) % 32 + 32) % 32, 0);
      EXPECT_EQ(Value(product), Value(a) * Value(b));
    }
    QELExpSThreadAllocatorLifeCycle_Release();
  }
}

// Near the ends of the exponent range the split must still give the product
// it gives in the middle of the range, moved by the exponent: a zero partial
// product (from a zero half) carries an exponent of no meaning that must not
// be the one to overflow.
TEST_F(RingSplitTest, SplitProductsAtTheEdgesOfTheExponentRange) {
  constexpr QELExpSign_t P = QELExpSignPositive;
  constexpr QELExpSign_t N = QELExpSignNegative;
  struct Case {
    const char* name;
    Operand a;  // its exponent is the one moved to the edge
    Operand b;
    int edgeExponent;
  };
  const Case cases[] = {
      {"bottom, zero low half", {800, kLowHalfZero, P, 0}, {800, kRandom, N, 0}, INT_MIN + 5},
      {"bottom, both low halves zero", {800, kLowHalfZero, N, 0}, {900, kLowHalfZero, N, 0}, INT_MIN},
      {"bottom, zero high half", {800, kHighHalfZero, P, 0}, {800, kRandom, P, 0}, INT_MIN + 1000},
      {"top, every word used", {800, kRandom, P, 0}, {800, kRandom, N, 0}, INT_MAX - 32 * 1600},
      // The high half of a is zero, so the product has 400 + 1000 words.
      {"top, zero high half", {800, kHighHalfZero, N, 0}, {1000, kRandom, P, 0}, INT_MAX - 32 * 1400},
  };
  Oracle::WordSource source(0x5eed0005);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const std::size_t half = std::min(c.a.words, c.b.words) / 2;
      const Ring a = Build(c.a, half, source);
      const Ring b = Build(c.b, half, source);
      const Ring middle = a * b;
      ASSERT_EQ(Value(middle), Value(a) * Value(b));

      const Ring edge = RingAccess::FromParts(QELExpBigIntegerTS(RingAccess::Mantissa(a)), c.edgeExponent) * b;
      EXPECT_EQ(RingTest::Words(edge), RingTest::Words(middle));
      EXPECT_EQ(edge.Sign(), middle.Sign());
      EXPECT_EQ(std::int64_t{Exponent(edge)}, std::int64_t{Exponent(middle)} + c.edgeExponent);
      if (c.edgeExponent > 0) {
        // The product's top word sits exactly at the top of the range.
        EXPECT_EQ(Exponent(edge) + 32 * static_cast<std::int64_t>(RingTest::Words(edge).size()), INT_MAX);
      }
    }
    QELExpSThreadAllocatorLifeCycle_Release();
  }
}

TEST_F(RingSplitTest, CompoundProductMatchesAndLeavesTheOperandAsItWas) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    Oracle::WordSource source(0x5eed0004);
    const Ring a = Build({1200, kRandom, QELExpSignNegative, -3}, 450, source);
    const Ring b = Build({900, kLowHalfZero, QELExpSignNegative, 17}, 450, source);
    const Ring bCopy = b;
    Ring x = a;
    x *= b;
    EXPECT_TRUE(SameRepr(x, a * b));
    EXPECT_TRUE(SameRepr(b, bCopy));
    EXPECT_EQ(Value(x), Value(a) * Value(b));

    Ring y = b;
    y *= y;
    EXPECT_TRUE(SameRepr(y, b * bCopy));
    EXPECT_EQ(Value(y), Value(b) * Value(b));
    EXPECT_TRUE(IsCleanAndTrimmed(y));
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

}  // namespace
