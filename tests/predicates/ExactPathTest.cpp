// The exact paths against GMP where their two evaluations meet: coordinates
// whose bits span just under and just over the 62-bit window of the integer
// evaluation (with the largest differences it allows), on and next to a
// degenerate configuration; coordinates of three values only, whose
// differences are often zero, so that the signs of the factors settle many
// of them before any number is built; and subnormal coordinates.
#include <QELExpSThreadAllocatorLifeCycle.h>

#include "PredicateCalls.h"
#include "oracle/PredicateOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

using PredicateCalls::ArenaHold;
using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;


class ExactPathTest : public testing::TestWithParam<Shape> {
 protected:
  ExactPathTest() : rng_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}

  ArenaHold hold_;

  const Shape& S() const { return GetParam(); }

  std::string Describe(const Points& v) const {
    std::string out = S().name;
    char buf[40];
    for (const Point& p : v) {
      out += " (";
      for (int i = 0; i < S().dimension; ++i) {
        std::snprintf(buf, sizeof buf, i ? ", %a" : "%a", p[static_cast<std::size_t>(i)]);
        out += buf;
      }
      out += ")";
    }
    return out;
  }

  // Exact and filtered calls give the oracle's sign; returns it.
  int ExpectOracle(const Points& v) {
    SCOPED_TRACE(Describe(v));
    const bool lifted = S().predicate == Predicate::kInCircle || S().predicate == Predicate::kInSphere;
    const int oracle = PredicateOracle::Sign(v, S().dimension, lifted);
    EXPECT_EQ(PredicateCalls::Exact(S().predicate, v), oracle);
    EXPECT_EQ(PredicateCalls::Filtered(S().predicate, v), oracle);
    return oracle;
  }

  // A random 53-bit value whose top bit is 2^top.
  double Wide(int top) {
    const std::uint64_t m = (rng_() >> 11) | (std::uint64_t{1} << 52);
    const double x = std::ldexp(static_cast<double>(m), top - 52);
    return rng_() & 1 ? -x : x;
  }

  // Points on a line, plane, circle or sphere through or around the origin,
  // built from +-x, +-y, +-z: x of about 2^top, y with its lowest bit at
  // 2^low, so that the bits of the coordinates span top - low + 1 of them
  // (at least 53); the last point then moved by t 2^low along x.
  Points Configuration(int top, int low, int t) {
    const double x = Wide(top), y = Wide(low + 52), z = Wide((top + low + 52) / 2);
    const double nudge = t * std::ldexp(1.0, low);
    Points v;
    switch (S().predicate) {
      case Predicate::kOrient2d: v = {{x, y, 0}, {-x, -y, 0}, {nudge, 0, 0}}; break;
      // The plane through the origin, a and c.
      case Predicate::kOrient3d: v = {{x, y, z}, {-x, -y, -z}, {y, z, x}, {nudge, 0, 0}}; break;
      // All on the circle or sphere of radius |(x, y, z)| around the origin.
      case Predicate::kInCircle: v = {{x, y, 0}, {-x, -y, 0}, {y, -x, 0}, {-y + nudge, x, 0}}; break;
      case Predicate::kInSphere: v = {{x, y, z}, {-x, -y, -z}, {y, -x, z}, {-z, y, -x}, {z + nudge, x, y}}; break;
    }
    return v;
  }

  std::mt19937_64 rng_;
};

TEST_P(ExactPathTest, CoordinatesAroundTheIntegerWindowAgreeWithGmp) {
  // The window runs from bit 2^low to the top bit 2^(low + w - 1) of x: 62
  // bits and fewer take the integer evaluation, with differences of two
  // coordinates up to 2 x 2^(low + 62) = 2^(low + 63); more take the dyadic
  // one.
  for (const int window : {53, 54, 61, 62, 63, 64, 90}) {
    SCOPED_TRACE(window);
    for (int i = 0; i < 60; ++i) {
      const int low = std::uniform_int_distribution<int>(-300, 100)(rng_);
      const int top = low + window - 1;
      for (const int t : {0, 1, -1, 3}) {
        const int sign = ExpectOracle(Configuration(top, low, t));
        if (t == 0) {
          EXPECT_EQ(sign, 0);
        }
      }
    }
  }
}

TEST_P(ExactPathTest, FewDistinctCoordinatesAgreeWithGmp) {
  // Coordinates from three values: many differences vanish, many products
  // share a sign, and many configurations are degenerate.
  std::uniform_int_distribution<int> pick(0, 2);
  for (const double spread : {1.0, 0x1p-1060, 0x1p900, 3.0}) {
    const double values[] = {0.0, spread, -0.5 * spread};
    for (int i = 0; i < 3000; ++i) {
      if (i % 500 == 0) hold_.Refresh();
      Points v(static_cast<std::size_t>(S().points), Point{0, 0, 0});
      for (Point& p : v)
        for (int k = 0; k < S().dimension; ++k) p[static_cast<std::size_t>(k)] = values[pick(rng_)];
      ExpectOracle(v);
    }
  }
}

TEST_P(ExactPathTest, SubnormalCoordinatesAgreeWithGmp) {
  // Alone (one small window), and beside ordinary ones (far too wide for it).
  std::uniform_int_distribution<int> multiple(-2000, 2000);
  for (int i = 0; i < 1000; ++i) {
    Points v(static_cast<std::size_t>(S().points), Point{0, 0, 0});
    for (Point& p : v)
      for (int k = 0; k < S().dimension; ++k) p[static_cast<std::size_t>(k)] = multiple(rng_) * 0x1p-1074;
    ExpectOracle(v);
    v[0][0] = 0.75;
    ExpectOracle(v);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, ExactPathTest, testing::ValuesIn(PredicateCalls::kShapes),
                         [](const testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

}  // namespace
