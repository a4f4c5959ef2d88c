// The exact sum: its value, sign and rounding against GMP over doubles and
// dyadic numbers of every magnitude, the edges of the rounding, flat memory
// under a held reference, the caller's numbers made between additions, the
// refused terms and what the sum gives back when it ends.
#include <QELExpExactSum.h>

#include "oracle/GmpOracle.h"
#include "oracle/RoundingOracle.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

using Ring = QELExpFloatRingExtensionTS;

static_assert(!std::is_copy_constructible_v<QELExpExactSum> && !std::is_move_constructible_v<QELExpExactSum>);

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

class ExactSumTest : public ArenaTest {};

// Value, sign and rounding of one sum against GMP.
void ExpectSum(const QELExpExactSum& sum, const mpq_class& exact) {
  EXPECT_EQ(Oracle::Value(sum.Value()), exact);
  EXPECT_EQ(sum.Sign(), sgn(exact));
  const double nearest = RoundingOracle::Nearest(exact);
  const double rounded = sum.Rounded();
  EXPECT_EQ(Bits(rounded), Bits(nearest == 0.0 ? (sgn(exact) < 0 ? -0.0 : 0.0) : nearest))
      << std::hexfloat << rounded << " for " << nearest;
}

TEST_F(ExactSumTest, RandomSumsOfDoublesAgreeWithGmpThroughManyCompactions) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  struct Case {
    const char* name;
    int low, high;  // exponents of the terms
    int compactEvery;
  };
  const Case cases[] = {
      {"moderate exponents", -60, 60, 7},
      {"the whole range", -1074, 1023, 5},
      {"near the top, so the sum leaves the range", 1000, 1023, 3},
      {"subnormal terms", -1074, -1000, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QELExpExactSum sum(c.compactEvery);
    mpq_class exact = 0;
    for (int i = 0; i < 3000; ++i) {
      const double m = static_cast<double>(rng() >> 11) * 0x1p-53;
      const int e = c.low + static_cast<int>(rng() % static_cast<std::uint64_t>(c.high - c.low + 1));
      double x = std::ldexp((rng() & 1) != 0 ? -m : m, e);
      if (!std::isfinite(x)) x = (rng() & 1) != 0 ? -DBL_MAX : DBL_MAX;
      sum.Add(x);
      exact += mpq_class(x);
      if (i % 500 == 499) ExpectSum(sum, exact);
    }
    EXPECT_LE(sum.LastPieces(), 70);
    EXPECT_GT(sum.LastPieces(), 0);
  }
}

TEST_F(ExactSumTest, DyadicTermsOfAnyLengthAndExponent) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()) + 1);
  QELExpExactSum sum(4);
  mpq_class exact = 0;
  for (int i = 0; i < 400; ++i) {
    // Products of a few doubles: exponents far outside the double range.
    Ring x(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52);
    const int factors = static_cast<int>(rng() % 6);
    for (int k = 0; k < factors; ++k) {
      x *= Ring(std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, static_cast<int>(rng() % 1800) - 900));
    }
    if ((rng() & 1) != 0) x.FlipSign();
    sum.Add(x);
    exact += Oracle::Value(x);
    if (i % 50 == 49) {
      EXPECT_EQ(Oracle::Value(sum.Value()), exact);
      EXPECT_EQ(sum.Sign(), sgn(exact));
    }
  }
  ExpectSum(sum, exact);
}

TEST_F(ExactSumTest, RoundingAtTheEdges) {
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // m x 2^k: with k other than 0 a dyadic term, which may lie below the
  // double range.
  struct Term {
    double m;
    int k;
  };
  struct Case {
    const char* name;
    std::vector<Term> terms;
    double rounded;
  };
  const Case cases[] = {
      {"nothing", {}, 0.0},
      {"an exact zero", {{1.0, 0}, {-1.0, 0}}, 0.0},
      {"a tie goes down to the even neighbour", {{1.0, 0}, {0x1p-53, 0}}, 1.0},
      {"a tie goes up to the even neighbour", {{1.0 + 0x1p-52, 0}, {0x1p-53, 0}}, 1.0 + 0x1p-51},
      {"just above a tie", {{1.0, 0}, {0x1p-53, 0}, {0x1p-1000, 0}}, 1.0 + 0x1p-52},
      {"cancellation leaves a few bits", {{0x1p100, 0}, {1.5, 0}, {-0x1p100, 0}}, 1.5},
      {"below the smallest subnormal, negative: -0", {{-0x1p-54, -1022}, {0x1p-56, -1022}}, -0.0},
      {"half the smallest subnormal: the even zero", {{kTiny, 0}, {-0.5, -1074}}, 0.0},
      {"just over half of it: the smallest subnormal", {{0.5, -1074}, {0x1p-60, -1022}}, kTiny},
      {"beyond the largest double", {{DBL_MAX, 0}, {0x1p970, 0}}, kInf},
      {"just below the overflow threshold", {{DBL_MAX, 0}, {0x1p969, 0}}, DBL_MAX},
      {"negative, through the range and back", {{-DBL_MAX, 0}, {-DBL_MAX, 0}, {DBL_MAX, 0}}, -DBL_MAX},
      {"a sum far beyond the range", {{DBL_MAX, 0}, {0x1p1000, 1000}}, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QELExpExactSum sum(2);
    mpq_class exact = 0;
    for (const Term& t : c.terms) {
      if (t.k == 0) {
        sum.Add(t.m);
        exact += mpq_class(t.m);
      } else {
        const Ring x = Ring(t.m) * Ring(std::ldexp(1.0, t.k));
        sum.Add(x);
        exact += Oracle::Value(x);
      }
    }
    EXPECT_EQ(Bits(sum.Rounded()), Bits(c.rounded)) << std::hexfloat << sum.Rounded();
    EXPECT_EQ(sum.Sign(), sgn(exact));
  }
}

TEST_F(ExactSumTest, RoundedIgnoresTheCallersRoundingMode) {
  QELExpExactSum sum;
  for (int i = 1; i <= 100; ++i) sum.Add(1.0 / i);
  sum.Add(0x1p-80);
  const double nearest = sum.Rounded();
  for (const RoundingOracle::Mode& mode : RoundingOracle::kModes) {
    SCOPED_TRACE(mode.name);
    double got = 0;
    {
      const RoundingOracle::ScopedRoundingMode scope(mode.mode);
      got = sum.Rounded();
    }
    EXPECT_EQ(Bits(got), Bits(nearest));
  }
}

TEST_F(ExactSumTest, FlatMemoryUnderAHeldReferenceAndNothingLeftAtTheEnd) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  const Ring before = Ring(0.1) * Ring(0.7);
  const std::uint64_t start = WordsInUse();
  std::uint64_t highest = 0;
  {
    QELExpExactSum sum(64);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
      sum.Add(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 2000) - 1100));
      if (WordsInUse() > highest) highest = WordsInUse();
    }
    // 64 totals of at most ~70 words between two compactions, and the
    // compaction's own: each of up to ~70 pieces subtracted from what is left.
    EXPECT_LT(highest - start, 64u * 80u + 2u * 80u * 80u);
    EXPECT_NE(sum.Sign(), 0);
  }
  EXPECT_EQ(WordsInUse(), start) << "the sum gave back every word when it ended";
  EXPECT_EQ(Arena()._blockCount, 1u);
  EXPECT_TRUE(before == Ring(0.1) * Ring(0.7));
  QELExpSThreadAllocatorLifeCycle_Release();
}

TEST_F(ExactSumTest, NumbersMadeBetweenAdditionsSurviveCompactions) {
  QELExpExactSum sum(1);
  std::vector<Ring> mine;
  mpq_class exact = 0;
  for (int i = 0; i < 50; ++i) {
    sum.Add(0.1 * i);
    exact += mpq_class(0.1 * i);
    mine.push_back(Ring(0.3) * Ring(static_cast<double>(i)) - Ring(1e-300));
  }
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Oracle::Value(mine[static_cast<std::size_t>(i)]),
              mpq_class(0.3) * i - mpq_class(1e-300));
  }
  ExpectSum(sum, exact);
}

TEST_F(ExactSumTest, RefusedTermsLeaveTheSumAsItWas) {
  QELExpExactSum sum(3);
  sum.Add(1.5);
  sum.Add(-0x1p-60);
  const mpq_class exact = mpq_class(1.5) - mpq_class(0x1p-60);
  const double refused[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (const double x : refused) EXPECT_THROW(sum.Add(x), std::domain_error);
  EXPECT_THROW(sum.Add(Ring()), std::domain_error);
  // Exponents 2^28 bits apart cannot be aligned within one block.
  const Ring far = Oracle::MakeRing({1}, QELExpSignPositive, 1 << 28);
  EXPECT_THROW(sum.Add(far), std::length_error);
  ExpectSum(sum, exact);
}

}  // namespace
