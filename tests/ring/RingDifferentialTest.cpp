// Every dyadic operator against exact values from GMP, on seeded random
// operands: doubles of every kind, sums with far-apart exponents, long
// products built by repeated multiplication, and comparisons of near-equal
// values. Besides the value, each result's form is checked: products are clean
// and trimmed, sums are plain copies when an operand is zero and cleaned
// otherwise.
//
// The seed is fixed; pass --gtest_random_seed=N to run with another one.
#include "RingTestSupport.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using Oracle::Value;
using RingTest::Brief;
using RingTest::Exponent;
using RingTest::IsCleanAndTrimmed;
using RingTest::Ring;
using RingTest::RingAccess;
using RingTest::SameRepr;
using RingTest::Words;

constexpr std::uint64_t kFixedSeed = 0x51a7e5eed;

std::uint64_t Seed() {
  const int flag = GTEST_FLAG_GET(random_seed);
  return flag != 0 ? static_cast<std::uint64_t>(flag) : kFixedSeed;
}

int Sgn(const mpq_class& v) { return sgn(v); }

class RingDifferentialTest : public ArenaTest {
 protected:
  // Called between iterations, when no number is alive: a reset per
  // iteration would cost a fresh 16 MiB block each time.
  static void RecycleArena() {
    if (WordsInUse() > QELExpDetail::kBlockWords / 2) ResetArena();
  }
};

// Doubles drawn by kind, so that the rare kinds are common here.
double RandomDouble(std::mt19937_64& rng) {
  const std::uint64_t bits = rng();
  const std::uint64_t sign = bits & 0x8000000000000000;
  const std::uint64_t fraction = bits & 0x000FFFFFFFFFFFFF;
  auto make = [&](std::uint64_t biased, std::uint64_t f) { return std::bit_cast<double>(sign | (biased << 52) | f); };
  switch (rng() % 10) {
    case 0: return make(0, fraction);                 // subnormal
    case 1: return make(0, fraction & 0xFFFFFFFF);    // subnormal with a zero top word
    case 2: return make(1 + rng() % 3, fraction);     // bottom of the normal range
    case 3: return make(2046 - rng() % 3, fraction);  // top of the range
    case 4: return make(0, 0);                        // +0.0 or -0.0
    case 5: return make(1023 + rng() % 8, fraction & ~((std::uint64_t{1} << (rng() % 52)) - 1));  // few bits
    case 6: {
      static constexpr double kNamed[] = {DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1.0, 0x1p40};
      return sign ? -kNamed[rng() % 5] : kNamed[rng() % 5];
    }
    default: return make(900 + rng() % 250, fraction);  // ordinary magnitudes
  }
}

// The form a sum or difference must have, the left operand tested first: a
// plain copy of b for 0 + b, the cleaned negation of b for 0 - b, a plain copy
// of a when b is zero; otherwise cleaned and trimmed, on the smaller exponent or 32 k
// above it, or a zero that keeps the smaller exponent.
::testing::AssertionResult HasSumForm(const Ring& a, const Ring& b, const Ring& r, bool subtract) {
  if (a.IsZero() && !subtract) return SameRepr(r, b);
  if (a.IsZero()) {
    // The negation of b with its zero low words moved into the exponent; its
    // top is left as it was.
    const std::vector<unsigned int> wb = Words(b);
    std::size_t k = 0;
    while (k < wb.size() && wb[k] == 0) ++k;
    if (k == wb.size()) return RingTest::HasRepr(r, QELExpSignZero, {}, Exponent(b));
    const QELExpSign_t negated = b.Sign() == QELExpSignPositive ? QELExpSignNegative : QELExpSignPositive;
    return RingTest::HasRepr(r, negated,
                             std::vector<unsigned int>(wb.begin() + static_cast<std::ptrdiff_t>(k), wb.end()),
                             Exponent(b) + 32 * static_cast<int>(k));
  }
  if (b.IsZero()) return SameRepr(r, a);
  const int low = std::min(Exponent(a), Exponent(b));
  if (r.IsZero()) {
    if (Exponent(r) == low && Words(r).empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "zero " << Brief(r) << " should keep exponent " << low;
  }
  const std::int64_t lift = std::int64_t{Exponent(r)} - low;
  if (lift < 0 || lift % 32 != 0) {
    return ::testing::AssertionFailure() << "exponent of " << Brief(r) << " is not " << low << " + 32k";
  }
  return IsCleanAndTrimmed(r);
}

// Checks a + b, a - b, the compound forms and the comparison against GMP.
void CheckSumsAndCompare(const Ring& a, const Ring& b) {
  SCOPED_TRACE(testing::Message() << "a = " << Brief(a) << "\nb = " << Brief(b));
  const mpq_class va = Value(a);
  const mpq_class vb = Value(b);
  const Ring sum = a + b;
  const Ring difference = a - b;
  EXPECT_EQ(Value(sum), va + vb) << "sum " << Brief(sum);
  EXPECT_EQ(Value(difference), va - vb) << "difference " << Brief(difference);
  EXPECT_TRUE(HasSumForm(a, b, sum, false));
  EXPECT_TRUE(HasSumForm(a, b, difference, true));
  Ring x = a;
  x += b;
  EXPECT_TRUE(SameRepr(x, sum));
  x = a;
  x -= b;
  EXPECT_TRUE(SameRepr(x, difference));

  const int expected = Sgn(va - vb);
  EXPECT_EQ(static_cast<int>(a.compare(b)), expected);
  EXPECT_EQ(static_cast<int>(b.compare(a)), -expected);
  EXPECT_EQ(a == b, expected == 0);
  EXPECT_EQ(a != b, expected != 0);
  EXPECT_EQ(a < b, expected < 0);
  EXPECT_EQ(a > b, expected > 0);
}

// Checks a * b against GMP, its form and exponent residue, and that it is the
// cleaned schoolbook product of the mantissas.
void CheckProduct(const Ring& a, const Ring& b, const Ring& product) {
  SCOPED_TRACE(testing::Message() << "a = " << Brief(a) << "\nb = " << Brief(b));
  EXPECT_EQ(Value(product), Value(a) * Value(b)) << Brief(product);
  if (a.IsZero() || b.IsZero()) {
    EXPECT_TRUE(RingTest::HasRepr(product, QELExpSignZero, {}, -1074));
    return;
  }
  EXPECT_TRUE(IsCleanAndTrimmed(product));
  const std::int64_t s = std::int64_t{Exponent(a)} + Exponent(b);
  EXPECT_EQ(((Exponent(product) - s) % 32 + 32) % 32, 0) << Brief(product);
  EXPECT_TRUE(
      SameRepr(product, RingAccess::Make(RingAccess::Mantissa(a) * RingAccess::Mantissa(b), static_cast<int>(s))));
}

TEST_F(RingDifferentialTest, DoublesOfEveryKind) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    const double x = RandomDouble(rng);
    double y = RandomDouble(rng);
    if (i % 8 == 0) y = -x;  // exact cancellation in the sum
    if (i % 8 == 1) y = x;   // and in the difference
    SCOPED_TRACE(testing::Message() << std::hexfloat << x << " and " << y);
    const Ring a(x);
    const Ring b(y);
    ASSERT_EQ(Value(a), mpq_class(x));
    ASSERT_EQ(Value(b), mpq_class(y));
    CheckSumsAndCompare(a, b);
    CheckProduct(a, b, a * b);
    Ring p = a;
    p *= b;
    EXPECT_TRUE(SameRepr(p, a * b));
    RecycleArena();
  }
}

// Random words, some with zero words at either end, with exponents up to
// 80000 bits apart.
Ring RandomRaw(Oracle::WordSource& source, int exponent) {
  std::mt19937_64& rng = source.Engine();
  std::vector<unsigned int> w = source.Words(1 + rng() % 6);
  w[rng() % w.size()] |= 1u;  // a sign of +-1 needs a non-zero word
  if (rng() % 4 == 0) w.insert(w.begin(), 1 + rng() % 2, 0u);
  if (rng() % 4 == 0) w.push_back(0);
  const unsigned pick = static_cast<unsigned>(rng() % 8);
  const QELExpSign_t sign = pick == 0 ? QELExpSignZero : pick < 5 ? QELExpSignPositive : QELExpSignNegative;
  if (sign == QELExpSignZero) w.clear();
  return Oracle::MakeRing(w, sign, exponent);
}

TEST_F(RingDifferentialTest, SumsWithFarApartExponents) {
  const std::uint64_t seed = Seed() + 1;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::mt19937_64& rng = source.Engine();
  for (int i = 0; i < 1500; ++i) {
    const int ea = static_cast<int>(rng() % 200001) - 100000;
    const int spread = (i % 3 == 0) ? 80000 : (i % 3 == 1) ? 300 : 33;
    const int eb = ea + static_cast<int>(rng() % static_cast<std::uint64_t>(2 * spread + 1)) - spread;
    const Ring a = RandomRaw(source, ea);
    const Ring b = RandomRaw(source, eb);
    CheckSumsAndCompare(a, b);
    RecycleArena();
  }
}

TEST_F(RingDifferentialTest, LongProductsBuiltByRepeatedMultiplication) {
  const std::uint64_t seed = Seed() + 2;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    // A product tree over 4096 non-zero doubles: the top levels have operands
    // of 400 words and more, so they split, one to three levels deep.
    std::vector<Ring> level;
    while (level.size() < 4096) {
      const double d = RandomDouble(rng);
      if (d != 0.0) level.emplace_back(d);
    }
    std::size_t shorterAtTop = 0;
    while (level.size() > 1) {
      shorterAtTop = std::min(Words(level[0]).size(), Words(level[1]).size());
      std::vector<Ring> next;
      for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
        const Ring& a = level[i];
        const Ring& b = level[i + 1];
        Ring product = a * b;
        CheckProduct(a, b, product);
        if (level.size() <= 8) CheckSumsAndCompare(a, b);
        next.push_back(std::move(product));
      }
      level = std::move(next);
    }
    // From 1600 words on, the halves of the halves still split.
    EXPECT_GE(shorterAtTop, 4 * QELExpDetail::kSplitThresholdWords);

    // Squares of a long number, and a long number times a short one.
    const Ring& x = level.front();
    const Ring y = x * Ring(RandomDouble(rng) + 1.0);
    CheckProduct(x, Ring(-3.0), x * Ring(-3.0));
    Ring square = x;
    square *= square;
    CheckProduct(x, x, square);
    CheckProduct(y, x, y * x);
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

TEST_F(RingDifferentialTest, SquaringChainAcrossTheThreshold) {
  const std::uint64_t seed = Seed() + 3;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::vector<unsigned int> w = source.Words(150);
  w.front() |= 1;
  w.back() |= 1;
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    Ring x = Oracle::MakeRing(w, QELExpSignNegative, -4000);
    // 150, 300, 600, 1200, 2400 words: the last three square by the split.
    for (int step = 0; step < 5; ++step) {
      const Ring before = x;
      x *= x;
      CheckProduct(before, before, x);
    }
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

TEST_F(RingDifferentialTest, CompareNearEqualValues) {
  const std::uint64_t seed = Seed() + 4;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::mt19937_64& rng = source.Engine();
  for (int i = 0; i < 1500; ++i) {
    std::vector<unsigned int> w = source.Words(1 + rng() % 5);
    w.front() |= 1;
    const QELExpSign_t sign = rng() % 2 ? QELExpSignPositive : QELExpSignNegative;
    const int e = static_cast<int>(rng() % 4001) - 2000;
    const Ring a = Oracle::MakeRing(w, sign, e);
    // An equal value in another representation: k zero words below, the
    // exponent 32 k lower, and maybe a zero word on top.
    const int k = static_cast<int>(rng() % 3);
    std::vector<unsigned int> shifted(static_cast<std::size_t>(k), 0u);
    shifted.insert(shifted.end(), w.begin(), w.end());
    if (rng() % 2) shifted.push_back(0);
    const Ring same = Oracle::MakeRing(shifted, sign, e - 32 * k);
    // One unit far below the lowest bit, added or taken away.
    const Ring tiny = Oracle::MakeRing({1}, rng() % 2 ? QELExpSignPositive : QELExpSignNegative,
                                       e - 1 - static_cast<int>(rng() % 100));
    const Ring near = a + tiny;
    CheckSumsAndCompare(a, same);
    CheckSumsAndCompare(a, near);
    CheckSumsAndCompare(same, near);
    RecycleArena();
  }
}

}  // namespace
