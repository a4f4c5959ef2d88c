// The predicates against GMP through every interface (C++ and C, single calls
// and batches, filtered and exact) and in every floating-point environment a
// caller may be in, on inputs chosen to make filters fail: degenerate, nearly
// degenerate, tiny, huge.
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include "PredicateCalls.h"
#include "oracle/PredicateOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;
using PredicateCalls::kShapes;

int OracleSign(const Shape& s, const Points& v) {
  return PredicateOracle::Sign(v, s.dimension,
                               s.predicate == Predicate::kInCircle || s.predicate == Predicate::kInSphere);
}

std::string Describe(const Shape& s, const Points& v) {
  std::string out = s.name;
  char buf[40];
  for (const Point& p : v) {
    out += " (";
    for (int i = 0; i < s.dimension; ++i) {
      std::snprintf(buf, sizeof buf, i ? ", %a" : "%a", p[static_cast<std::size_t>(i)]);
      out += buf;
    }
    out += ")";
  }
  return out;
}

using PredicateCalls::ArenaHold;
using PredicateCalls::Filtered;
using PredicateCalls::Nudge;

// Every interface agrees with the oracle in every environment, and hands the
// environment back as it found it; returns the oracle's sign.
int ExpectAgreement(const Shape& s, const Points& v) {
  SCOPED_TRACE(Describe(s, v));
  const int oracle = OracleSign(s, v);
  for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
    SCOPED_TRACE(e.name);
    // The calls that read the environment first: in every environment, and
    // giving it back exactly.
    int got[6] = {};
    const bool restored = PredicateCalls::InEnvironment(e, [&] {
      got[0] = PredicateCalls::Quiet(s.predicate, v);
      got[1] = PredicateCalls::Exact(s.predicate, v);
      got[2] = PredicateCalls::CQuiet(s.predicate, v);
      got[3] = PredicateCalls::CExact(s.predicate, v);
      got[4] = PredicateCalls::CxxBatchOfOne(s, v);
      got[5] = PredicateCalls::CBatchSignOfOne(s, v);
    });
    const char* names[] = {"quiet", "exact", "C quiet", "C exact", "C++ batch", "C batch"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], oracle) << names[k];
    // The default environment needs no switch, so only its status flags may
    // have changed; every other one must come back exactly.
    const bool defaultEnvironment = &e == &PredicateCalls::kEnvironments[0];
    if (!defaultEnvironment) {
      EXPECT_TRUE(restored) << "environment not restored";
    }
    // The plain single calls, whose filter runs in the caller's environment
    // and may raise the inexact flag, and so may not run where it traps.
    if (e.inexactTraps) continue;
    int plain[3] = {};
    const bool kept = PredicateCalls::InEnvironment(
        e,
        [&] {
          plain[0] = PredicateCalls::Filtered(s.predicate, v);
          plain[1] = PredicateCalls::CFiltered(s.predicate, v);
          plain[2] = PredicateCalls::CCheckedSign(s.predicate, v);
        },
        true);
    EXPECT_EQ(plain[0], oracle) << "filtered";
    EXPECT_EQ(plain[1], oracle) << "C filtered";
    EXPECT_EQ(plain[2], oracle) << "C checked";
    if (!defaultEnvironment) {
      EXPECT_TRUE(kept) << "environment changed beyond the inexact flag";
    }
  }
  return oracle;
}



class PredicatesTest : public testing::TestWithParam<Shape> {
 protected:
  PredicatesTest() : rng_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}

  ArenaHold hold_;

  const Shape& S() const { return GetParam(); }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Point RandomPoint(double lo, double hi) {
    Point p{0, 0, 0};
    for (int i = 0; i < S().dimension; ++i) p[static_cast<std::size_t>(i)] = Uniform(lo, hi);
    return p;
  }

  // Points on one line or plane (orientation) or one circle or sphere (the
  // in-tests), exactly: small dyadic coordinates whose combinations are exact,
  // and Pythagorean lattice points (radius 5 in the plane, 3 in space).
  Points ExactlyDegenerate() {
    Points v;
    const double unit = 0x1p-10;
    if (S().predicate == Predicate::kOrient2d || S().predicate == Predicate::kOrient3d) {
      for (int i = 0; i < S().points - 1; ++i) {
        Point p{0, 0, 0};
        for (int k = 0; k < S().dimension; ++k) p[static_cast<std::size_t>(k)] = Int(-1024, 1024) * unit * 1024;
        v.push_back(p);
      }
      Point last = v[0];
      for (int j = 1; j < S().points - 1; ++j) {
        const double t = Int(-1024, 1024) * unit;
        for (int k = 0; k < S().dimension; ++k) {
          const auto kk = static_cast<std::size_t>(k);
          last[kk] += t * (v[static_cast<std::size_t>(j)][kk] - v[0][kk]);
        }
      }
      v.push_back(last);
      return v;
    }
    std::vector<Point> lattice;
    if (S().dimension == 2) {
      for (const auto& xy : {std::pair{3, 4}, {4, 3}, {5, 0}, {0, 5}})
        for (int sx : {-1, 1})
          for (int sy : {-1, 1}) lattice.push_back({double(sx * xy.first), double(sy * xy.second), 0});
    } else {
      const int perms[][3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 2, 2}, {2, 1, 2}, {2, 2, 1}};
      for (const auto& q : perms)
        for (int sx : {-1, 1})
          for (int sy : {-1, 1})
            for (int sz : {-1, 1}) lattice.push_back({double(sx * q[0]), double(sy * q[1]), double(sz * q[2])});
    }
    std::shuffle(lattice.begin(), lattice.end(), rng_);
    lattice.erase(std::unique(lattice.begin(), lattice.end()), lattice.end());
    const double scale = std::ldexp(1.0, Int(-8, 8));
    const Point centre = {Int(-4096, 4096) * unit, Int(-4096, 4096) * unit, Int(-4096, 4096) * unit};
    for (int i = 0; v.size() < static_cast<std::size_t>(S().points); ++i) {
      Point p = lattice[static_cast<std::size_t>(i)];
      for (int k = 0; k < 3; ++k) p[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(k)] * scale + centre[static_cast<std::size_t>(k)];
      if (S().dimension == 2) p[2] = 0;
      if (std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
    }
    return v;
  }

  // Points on a line, plane, circle or sphere as doubles round them, with the
  // last point moved by a few ulps in each coordinate.
  Points NearlyDegenerate() {
    Points v;
    if (S().predicate == Predicate::kOrient2d || S().predicate == Predicate::kOrient3d) {
      for (int i = 0; i < S().points - 1; ++i) v.push_back(RandomPoint(-1, 1));
      Point last = v[0];
      for (int j = 1; j < S().points - 1; ++j) {
        const double t = Uniform(-2, 2);
        for (int k = 0; k < S().dimension; ++k) {
          const auto kk = static_cast<std::size_t>(k);
          last[kk] += t * (v[static_cast<std::size_t>(j)][kk] - v[0][kk]);
        }
      }
      v.push_back(last);
    } else {
      const Point centre = RandomPoint(-1, 1);
      const double r = Uniform(0.1, 2);
      for (int i = 0; i < S().points; ++i) {
        const double theta = Uniform(0, 6.283185307179586), phi = Uniform(-1.5, 1.5);
        Point p = centre;
        if (S().dimension == 2) {
          p[0] += r * std::cos(theta);
          p[1] += r * std::sin(theta);
        } else {
          p[0] += r * std::cos(theta) * std::cos(phi);
          p[1] += r * std::sin(theta) * std::cos(phi);
          p[2] += r * std::sin(phi);
        }
        v.push_back(p);
      }
    }
    for (int k = 0; k < S().dimension; ++k) {
      double& x = v.back()[static_cast<std::size_t>(k)];
      x = Nudge(x, Int(-3, 3));
    }
    return v;
  }

  std::mt19937_64 rng_;
};

TEST_P(PredicatesTest, KnownConfigurationsHaveTheUsualSigns) {
  // Hand-made cases pin the sign conventions independently of the oracle.
  struct Case {
    Predicate predicate;
    Points points;
    int sign;
  };
  const Case cases[] = {
      {Predicate::kOrient2d, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1},
      {Predicate::kOrient2d, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, -1},
      {Predicate::kOrient2d, {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}}, 0},
      {Predicate::kOrient3d, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, 1},
      {Predicate::kOrient3d, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -1},
      {Predicate::kOrient3d, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, -7, 0}}, 0},
      {Predicate::kInCircle, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0.5, 0.25, 0}}, 1},
      {Predicate::kInCircle, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {2, 0, 0}}, -1},
      {Predicate::kInCircle, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, 0},
      {Predicate::kInSphere, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}, {0.25, 0.25, 0}}, 1},
      {Predicate::kInSphere, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 3}}, -1},
      {Predicate::kInSphere, {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}}, 0},
  };
  for (const Case& c : cases) {
    if (c.predicate != S().predicate) continue;
    SCOPED_TRACE(Describe(S(), c.points));
    EXPECT_EQ(ExpectAgreement(S(), c.points), c.sign);
  }
}

TEST_P(PredicatesTest, RandomInputsAgreeWithGmp) {
  for (int i = 0; i < 400; ++i) {
    ExpectAgreement(S(), Points(static_cast<std::size_t>(S().points), RandomPoint(-1, 1)));
    Points v;
    for (int j = 0; j < S().points; ++j) v.push_back(RandomPoint(-1, 1));
    ExpectAgreement(S(), v);
    // Coordinates of wildly different magnitudes.
    for (Point& p : v)
      for (int k = 0; k < S().dimension; ++k) p[static_cast<std::size_t>(k)] = std::ldexp(p[static_cast<std::size_t>(k)], Int(-1074, 1023));
    ExpectAgreement(S(), v);
  }
}

TEST_P(PredicatesTest, DegenerateAndNearlyDegenerateInputsAgreeWithGmp) {
  for (int i = 0; i < 300; ++i) {
    const Points exact = ExactlyDegenerate();
    EXPECT_EQ(ExpectAgreement(S(), exact), 0);
    // A few ulps off the exact configuration.
    Points moved = exact;
    double& x = moved.back()[static_cast<std::size_t>(Int(0, S().dimension - 1))];
    x = Nudge(x, Int(1, 3) * (Int(0, 1) ? 1 : -1));
    ExpectAgreement(S(), moved);
    ExpectAgreement(S(), NearlyDegenerate());
  }
}

TEST_P(PredicatesTest, UlpPerturbationsAtEveryScaleAgreeWithGmp) {
  // Exactly degenerate configurations scaled by 2^e for e from -1000 to 1000,
  // then moved off by one to three ulps in one coordinate of one point.
  for (int e = -1000; e <= 1000; e += 8) {
    Points v = ExactlyDegenerate();
    for (Point& p : v)
      for (double& x : p) x = std::ldexp(x, e);
    Point& moved = v[static_cast<std::size_t>(Int(0, S().points - 1))];
    double& x = moved[static_cast<std::size_t>(Int(0, S().dimension - 1))];
    x = Nudge(x, Int(1, 3) * (Int(0, 1) ? 1 : -1));
    ExpectAgreement(S(), v);
  }
}

TEST_P(PredicatesTest, TinyAndHugeCoordinatesAgreeWithGmp) {
  // Powers of two move whole configurations into the subnormal range, next to
  // the underflow and overflow thresholds of the filters, and near DBL_MAX.
  // -480 to -540 put the orient2d products around its filter's product
  // threshold 2^-960 and across the normal range's end at 2^-1022.
  const int scales[] = {-1074, -1060, -1040, -900, -700, -540, -520, -500, -480,
                        -320,  -240,  -180,  180,  200,  250,  330,  500,  510, 800, 1000};
  for (int i = 0; i < 30; ++i) {
    for (const int e : scales) {
      Points random;
      for (int j = 0; j < S().points; ++j) random.push_back(RandomPoint(-1, 1));
      for (Points v : {ExactlyDegenerate(), NearlyDegenerate(), random}) {
        bool finite = true;
        for (Point& p : v) {
          for (double& x : p) {
            x = std::ldexp(x, e);  // may round in the subnormal range: still a valid input
            finite = finite && std::isfinite(x);
          }
        }
        if (finite) ExpectAgreement(S(), v);
      }
    }
    // Coordinates a few ulps around +-DBL_MAX/2, and +-DBL_MAX, whose double
    // differences overflow.
    for (const double m : {DBL_MAX / 2, DBL_MAX}) {
      Points v;
      for (int j = 0; j < S().points; ++j) {
        Point p{0, 0, 0};
        for (int k = 0; k < S().dimension; ++k) {
          const int pick = Int(0, 3);
          const double near = Nudge(m, -Int(0, 4));  // towards zero, stays finite
          p[static_cast<std::size_t>(k)] = pick == 0 ? 0.0 : pick == 1 ? near : -near;
        }
        v.push_back(p);
      }
      ExpectAgreement(S(), v);
    }
    // Subnormal coordinates: small multiples of the smallest double.
    Points v;
    for (int j = 0; j < S().points; ++j) {
      Point p{0, 0, 0};
      for (int k = 0; k < S().dimension; ++k) p[static_cast<std::size_t>(k)] = Int(-40, 40) * 0x1p-1074;
      v.push_back(p);
    }
    ExpectAgreement(S(), v);
  }
}

TEST_P(PredicatesTest, FilterDecidesWellConditionedInputsAndCountsTheRest) {
  QELExpPredicates::ResetStageCounts();
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    Points v;
    for (int j = 0; j < S().points; ++j) v.push_back(RandomPoint(-1, 1));
    Filtered(S().predicate, v);
    PredicateCalls::Exact(S().predicate, v);  // the exact variants are not counted
  }
  EXPECT_LE(QELExpPredicates::GetStageCounts().exact, static_cast<unsigned long long>(n * 5 / 100));
}

// Which stage decides an exact zero: on a small grid the filter's own
// determinant is exact (past degree 2; orient2d leaves it to its cheap
// adaptive stage), with exact differences the exact-difference stage (both
// counted as adaptive), and only with rounded differences the exact path.
// Points on the line or plane x = y, and corners of a box, are degenerate
// whatever their coordinates; the three sets of coordinates below make the
// three cases.
TEST_P(PredicatesTest, ExactZerosReachTheStageTheirDifferencesAllow) {
  struct Coordinates {
    const char* name;
    double low[3], high[3], middle[3];
    bool exactDifferences;
  };
  const Coordinates sets[] = {
      {"small grid", {0, -2, 1}, {3, 5, 4}, {1, 2, 2}, true},
      {"exact differences", {0.25 + 0x1p-45, 0.5, 0.3125}, {0.75, 0.625 + 0x1p-44, 0.75 - 0x1p-45}, {0.5, 0.5625, 0.5},
       true},
      {"rounded differences", {0.1, 0.3, 0.7}, {3e10, 7e12, 1.1e11}, {7.3e15, 2.5, 1e9}, false},
  };
  for (const Coordinates& c : sets) {
    SCOPED_TRACE(c.name);
    Points v;
    if (S().predicate == Predicate::kOrient2d || S().predicate == Predicate::kOrient3d) {
      // On x = y, the other coordinate free.
      const double t[] = {c.low[0], c.high[0], c.middle[0], c.low[1]};
      const double z[] = {c.low[2], c.high[2], c.middle[2], c.high[1]};
      for (int j = 0; j < S().points; ++j) v.push_back({t[j], t[j], z[j]});
    } else {
      // Corners of the box low-high, any S().points of them.
      const int corners[] = {0, 3, 5, 6, 7};
      for (int j = 0; j < S().points; ++j) {
        Point p{0, 0, 0};
        for (int k = 0; k < S().dimension; ++k) {
          const auto kk = static_cast<std::size_t>(k);
          p[kk] = (corners[j] >> k) & 1 ? c.high[kk] : c.low[kk];
        }
        v.push_back(p);
      }
    }
    ASSERT_EQ(OracleSign(S(), v), 0) << Describe(S(), v);
    QELExpPredicates::ResetStageCounts();
    EXPECT_EQ(Filtered(S().predicate, v), 0) << Describe(S(), v);
    const QELExpPredicates::StageCounts counts = QELExpPredicates::GetStageCounts();
    EXPECT_EQ(counts.exact, c.exactDifferences ? 0u : 1u);
    EXPECT_EQ(counts.adaptive, c.exactDifferences ? 1u : 0u);
  }
}

// Points that share their last coordinate (on a horizontal line for the
// plane's predicates, a horizontal plane for space's), the others random:
// every monomial of the determinant has a difference of that coordinate as a
// factor, so it is zero, and no stage but the exact path can prove it from
// differences that are not exact. The single calls' zero bound does, and so
// does the batches' test of the monomials.
TEST_P(PredicatesTest, AxisParallelZerosNeverReachTheExactPath) {
  const auto last = static_cast<std::size_t>(S().dimension - 1);
  ArenaHold hold;
  QELExpPredicates::ResetStageCounts();
  for (int n = 0; n < 200; ++n) {
    const double shared = RandomPoint(-1, 1)[0];
    Points v;
    for (int j = 0; j < S().points; ++j) {
      Point p = RandomPoint(-1, 1);
      p[last] = shared;
      v.push_back(p);
    }
    ASSERT_EQ(OracleSign(S(), v), 0) << Describe(S(), v);
    EXPECT_EQ(Filtered(S().predicate, v), 0) << Describe(S(), v);
    EXPECT_EQ(PredicateCalls::CxxBatchOfOne(S(), v), 0) << Describe(S(), v);
    EXPECT_EQ(PredicateCalls::CBatchOfOne(S(), v).sign, 0) << Describe(S(), v);
  }
  EXPECT_EQ(QELExpPredicates::GetStageCounts().exact, 0u);
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, PredicatesTest, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

TEST(PredicatesDemoGrid, EveryPointOfTheOrientationPictureAgreesWithGmp) {
  // p = (0.5 + x u, 0.5 + y u) against q = (12, 12), r = (24, 24), u = 2^-53:
  // the filter cannot decide most of these; the diagonal is exactly collinear.
  const Shape& s = kShapes[0];
  ArenaHold hold;
  for (int y = 0; y < 256; ++y) {
    hold.Refresh();
    for (int x = 0; x < 256; ++x) {
      const Points v = {{0.5 + x * 0x1p-53, 0.5 + y * 0x1p-53, 0}, {12, 12, 0}, {24, 24, 0}};
      const int sign = ExpectAgreement(s, v);
      ASSERT_EQ(sign, (y > x) - (y < x)) << "x " << x << " y " << y;
    }
  }
}

// Each exact evaluation gives back every word it obtained, whether or not the
// caller holds a reference: the caller's numbers survive, and the arena
// stands where the caller left it, so that a loop of exact calls under a
// held reference runs in flat memory.
TEST(PredicatesArena, ExactCallsLeaveTheCallersNumbersAndTheArenaAsTheyFoundThem) {
  using R = QELExpFloatRingExtensionTS;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "under the caller's reference" : "without a reference");
    if (held) QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const R kept = R(0.1) * R(-0x1.fffffffffffffp+900) * R(3e-300) - R(7.0);
      const double before = kept.Estimate();
      const QELExpArenaMark mark = QELExpSThreadAllocatorLifeCycle_Mark();
      // Collinear, cocircular and cospherical points whose differences round:
      // every call below reaches the exact path.
      const double p[3] = {0.5 + 0x1p-53, 0.5, 0.25}, q[3] = {12, 12, 1}, r[3] = {24, 24, 2}, t[3] = {1, 2, 3},
                   u[3] = {-1, 0.5, 2};
      for (int i = 0; i < 200; ++i) {
        QELExpPredicates::Orient2dExact(p, q, r);
        QELExpPredicates::Orient3dExact(p, q, r, t);
        QELExpPredicates::InCircleExact(p, q, r, t);
        QELExpPredicates::InSphereExact(p, q, r, t, u);
        QELExpPredicates::Orient2d(p, q, r);
      }
      EXPECT_EQ(QELExpSThreadAllocatorLifeCycle_Mark()._position, mark._position);
      EXPECT_EQ(kept.Estimate(), before);
      EXPECT_TRUE(kept == R(0.1) * R(-0x1.fffffffffffffp+900) * R(3e-300) - R(7.0));
    }
    if (held) QELExpSThreadAllocatorLifeCycle_Release();
    QELExpSThreadAllocatorLifeCycle_Reset();
  }
}

}  // namespace
