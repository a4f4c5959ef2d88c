// Points far from 1 in magnitude but not far apart from one another: the
// same cases near 1, near DBL_MAX and down among the subnormals give GMP's
// signs through every interface in every floating-point environment, and
// are decided by the same stages as at 1, so that near-degenerate points
// at 2^-960 or 2^1020 never reach the exact path where they do not at 1.
// The perturbed predicates, whose ties the scaled points decide too, give
// the same sign at every scale as their definition at 1.
#include "PredicateCalls.h"
#include "oracle/PerturbedOracle.h"
#include "oracle/PredicateOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;

bool Lifted(Predicate p) { return p == Predicate::kInCircle || p == Predicate::kInSphere; }

int Oracle(const Shape& s, const Points& v) { return PredicateOracle::Sign(v, s.dimension, Lifted(s.predicate)); }

std::string Describe(const Shape& s, const Points& v) {
  std::string out = s.name;
  for (const Point& p : v) {
    out += " (";
    for (int i = 0; i < s.dimension; ++i) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%s%a", i ? ", " : "", p[static_cast<std::size_t>(i)]);
      out += buf;
    }
    out += ")";
  }
  return out;
}

// Every coordinate times 2^k; the cases are built so that this is exact.
Points Scaled(const Shape& s, Points v, int k) {
  for (Point& p : v) {
    for (int i = 0; i < s.dimension; ++i) {
      double& x = p[static_cast<std::size_t>(i)];
      const double y = std::ldexp(x, k);
      EXPECT_EQ(std::ldexp(y, -k), x) << "the test's scaling rounds";
      x = y;
    }
  }
  return v;
}

// Near-degenerate cases that the filter leaves to the adaptive stage at 1:
// random points, the last pushed onto the others' line, plane, circle or
// sphere by bisection along its first coordinate, in doubles.
std::vector<Points> NearlyDegenerate(const Shape& s, std::mt19937_64& rng, std::size_t count) {
  std::uniform_real_distribution<double> uniform(0.25, 1);
  std::vector<Points> cases;
  for (int i = 0; cases.size() < count && i < 100000; ++i) {
    Points v;
    for (int j = 0; j < s.points; ++j) {
      Point p{0, 0, 0};
      // Magnitudes in [1/4, 1), either sign: every scale below stays exact.
      for (int k = 0; k < s.dimension; ++k) p[static_cast<std::size_t>(k)] = rng() & 1 ? uniform(rng) : -uniform(rng);
      v.push_back(p);
    }
    double lo = -0.75, hi = 0.75;
    const auto sign = [&](double x) {
      v.back()[0] = x;
      return PredicateCalls::Filtered(s.predicate, v);
    };
    const int atLo = sign(lo);
    if (atLo == sign(hi) || atLo == 0) continue;
    for (int step = 0; step < 70 && hi != std::nextafter(lo, hi); ++step) {
      const double mid = lo + (hi - lo) / 2;
      (sign(mid) == atLo ? lo : hi) = mid;
    }
    v.back()[0] = lo;
    if (std::fabs(lo) < 0.25) continue;
    QELExpPredicates::ResetStageCounts();
    PredicateCalls::Filtered(s.predicate, v);
    if (QELExpPredicates::GetStageCounts().adaptive == 1) cases.push_back(v);
  }
  return cases;
}

// Exactly degenerate points on small integers (every difference exact), and
// the same with the last point moved by 1 in one coordinate: exact zeros and
// tiny non-zero determinants, whose coordinates become subnormal at 2^-1074.
std::vector<Points> OnIntegers(const Shape& s, std::mt19937_64& rng, std::size_t count) {
  const auto integer = [&](int lo, int hi) { return double(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  std::vector<Points> cases;
  while (cases.size() < count) {
    Points v;
    if (!Lifted(s.predicate)) {
      for (int i = 0; i + 1 < s.points; ++i) {
        Point p{0, 0, 0};
        for (int k = 0; k < s.dimension; ++k) p[static_cast<std::size_t>(k)] = integer(-1000, 1000);
        v.push_back(p);
      }
      Point last = v[0];
      for (std::size_t j = 1; j < v.size(); ++j) {
        const double t = integer(-3, 3);
        for (int k = 0; k < s.dimension; ++k) last[std::size_t(k)] += t * (v[j][std::size_t(k)] - v[0][std::size_t(k)]);
      }
      v.push_back(last);
    } else {
      // Corners of a box lie on one sphere, of a rectangle on one circle.
      const Point centre{integer(-100, 100), integer(-100, 100), integer(-100, 100)};
      const Point half{integer(1, 50), integer(1, 50), integer(1, 50)};
      std::vector<int> corners(std::size_t{1} << s.dimension);
      for (std::size_t i = 0; i < corners.size(); ++i) corners[i] = static_cast<int>(i);
      std::shuffle(corners.begin(), corners.end(), rng);
      for (int i = 0; i < s.points; ++i) {
        Point p{0, 0, 0};
        for (int k = 0; k < s.dimension; ++k) {
          const std::size_t d = std::size_t(k);
          p[d] = centre[d] + ((corners[std::size_t(i)] >> k) & 1 ? half[d] : -half[d]);
        }
        v.push_back(p);
      }
    }
    cases.push_back(v);
    Points moved = v;
    moved.back()[static_cast<std::size_t>(rng() % static_cast<unsigned>(s.dimension))] += rng() & 1 ? 1 : -1;
    cases.push_back(moved);
  }
  return cases;
}

// The calls of every interface that may run in the environment: the plain
// ones where inexact does not trap, the quiet ones where it does; the batch
// of one; the perturbed call.
struct Signs {
  int cxx, c, batch, perturbed;
};

Signs Call(const Shape& s, const PredicateCalls::Environment& e, const Points& v) {
  Signs got{};
  EXPECT_TRUE(PredicateCalls::InEnvironment(
      e,
      [&] {
        got.cxx = e.inexactTraps ? PredicateCalls::Quiet(s.predicate, v) : PredicateCalls::Filtered(s.predicate, v);
        got.c = e.inexactTraps ? PredicateCalls::CQuiet(s.predicate, v) : PredicateCalls::CFiltered(s.predicate, v);
        got.batch = PredicateCalls::CxxBatchOfOne(s, v);
        got.perturbed = e.inexactTraps ? PredicateCalls::PerturbedQuiet(s.predicate, v)
                                       : PredicateCalls::Perturbed(s.predicate, v);
      },
      !e.inexactTraps))
      << "the caller's environment was not given back";
  return got;
}

struct Family {
  const char* name;
  std::vector<Points> cases;
  std::vector<int> scales;
};

class ScaledPointsTest : public testing::TestWithParam<Shape> {};

TEST_P(ScaledPointsTest, GiveTheExactSignsFromTheStagesThatDecideThemAtOne) {
  const Shape& s = GetParam();
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  // A reference for the exact calls of the perturbations' minors.
  PredicateCalls::ArenaHold hold;
  const std::vector<Family> families = {
      {"nearly degenerate", NearlyDegenerate(s, rng, 60), {-1020, -960, -500, -200, 200, 500, 1020}},
      {"on integers", OnIntegers(s, rng, 40), {-1074, -1060, -1000, -600, 600, 1000}},
  };
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    ASSERT_GE(family.cases.size(), 20u);
    std::vector<int> signs, perturbed;
    for (const Points& v : family.cases) {
      signs.push_back(Oracle(s, v));
      perturbed.push_back(
          signs.back() != 0 ? signs.back() : PerturbedOracle::Sign(v, s.dimension, Lifted(s.predicate)));
    }
    // The stages that decide the cases at 1, in the default environment.
    QELExpPredicates::ResetStageCounts();
    for (const Points& v : family.cases) Call(s, PredicateCalls::kEnvironments[0], v);
    const QELExpPredicates::StageCounts atOne = QELExpPredicates::GetStageCounts();
    if (family.name == std::string("nearly degenerate")) {
      EXPECT_EQ(atOne.exact, 0u);
    }
    for (const int scale : family.scales) {
      SCOPED_TRACE(scale);
      std::vector<Points> scaled;
      for (const Points& v : family.cases) scaled.push_back(Scaled(s, v, scale));
      for (std::size_t i = 0; i < scaled.size(); ++i) {
        ASSERT_EQ(Oracle(s, scaled[i]), signs[i]) << Describe(s, scaled[i]);
      }
      for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
        SCOPED_TRACE(e.name);
        QELExpPredicates::ResetStageCounts();
        for (std::size_t i = 0; i < scaled.size(); ++i) {
          SCOPED_TRACE(Describe(s, scaled[i]));
          const Signs got = Call(s, e, scaled[i]);
          EXPECT_EQ(got.cxx, signs[i]);
          EXPECT_EQ(got.c, signs[i]);
          EXPECT_EQ(got.batch, signs[i]);
          EXPECT_EQ(got.perturbed, perturbed[i]);
        }
        const QELExpPredicates::StageCounts counts = QELExpPredicates::GetStageCounts();
        EXPECT_EQ(counts.exact, atOne.exact) << "calls that went exact only for their scale";
        EXPECT_EQ(counts.adaptive, atOne.adaptive);
      }
    }
  }
}

// Points whose coordinates lie too far apart in magnitude for any scaled
// copy: collinear, coplanar or nearly so along the diagonal from the
// subnormals to near DBL_MAX. They go past the copies to the exact path.
TEST_P(ScaledPointsTest, PointsFarApartInMagnitudeStillGetTheExactSign) {
  const Shape& s = GetParam();
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  std::uniform_real_distribution<double> unit(0.5, 1);
  PredicateCalls::ArenaHold hold;
  for (int i = 0; i < 20; ++i) {
    Points v;
    for (int j = 0; j < s.points; ++j) {
      const double t = std::ldexp(unit(rng), -1060 + 2000 * j / s.points + static_cast<int>(rng() % 10));
      v.push_back({t, t, t});
    }
    if (i % 2 == 1) v.back()[0] = std::nextafter(v.back()[0], 2 * v.back()[0]);
    const int sign = Oracle(s, v);
    for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
      SCOPED_TRACE(e.name);
      SCOPED_TRACE(Describe(s, v));
      const Signs got = Call(s, e, v);
      EXPECT_EQ(got.cxx, sign);
      EXPECT_EQ(got.c, sign);
      EXPECT_EQ(got.batch, sign);
      if (sign != 0) {
        EXPECT_EQ(got.perturbed, sign);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, ScaledPointsTest, testing::ValuesIn(PredicateCalls::kShapes),
                         [](const testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

}  // namespace
