// The perturbed predicates against their definition on GMP rationals (the
// whole perturbed determinant expanded, PerturbedOracle.h), through every
// interface and in every floating-point environment, on inputs that tie at
// every depth of the perturbation: points drawn from a few values per
// coordinate, so that most queries have collinear, coplanar, cocircular or
// repeated points, at every scale from subnormal to near DBL_MAX. And the
// guarantees themselves, checked without the oracle: the plain sign wherever
// it is not zero, never zero for distinct points, zero for repeated ones, the
// sign of the permutation for every order of the arguments.
#include "PredicateCalls.h"
#include "oracle/PerturbedOracle.h"

#include <gtest/gtest.h>

#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPerturbedPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>
#include <qelexp_predicates.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using PredicateCalls::ArenaHold;
using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;
using PredicateCalls::kShapes;

bool Lifted(const Shape& s) { return s.predicate == Predicate::kInCircle || s.predicate == Predicate::kInSphere; }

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

bool Distinct(const Shape& s, const Points& v) {
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j < v.size(); ++j)
      if (std::equal(v[i].begin(), v[i].begin() + s.dimension, v[j].begin())) return false;
  return true;
}

// The value sets the points' coordinates are drawn from. Few values make
// ties of every kind frequent; the sets put them at ordinary, huge and
// subnormal magnitudes and mix those.
struct Values {
  const char* name;
  std::vector<double> values;
  bool offset = false;  // all points moved by one far vector of 53-bit coordinates
};

const Values kValueSets[] = {
    {"small integers", {-1, 0, 1, 2}},
    {"integers", {-3, -1, 0, 1, 2, 5}},
    {"huge", {-0x1p1000, 0, 0x1p1000, 0x1.8p1001}},
    {"near DBL_MAX", {-DBL_MAX, 0, DBL_MAX / 2, DBL_MAX}},
    {"subnormal", {-0x1p-1074, 0, 0x1p-1074, 0x3p-1074}},
    {"mixed", {-0x1p-1074, 0, 0x1p-500, 1, 0x1p600}},
    // Around the edges of the range where the lift minors' filter runs.
    {"filter edges", {-0x1p200, -0x1p-200, 0, 0x1.8p-200, 0x1p199, 0x1p200}},
    // Magnitudes far apart inside the filter's range: its sums and
    // differences round.
    {"wide", {-0x1p60, -1, 0, 0x1p-60, 3, 0x1p61}},
    // Small integers plus coordinates of 53 bits: still exact, but no
    // product or lift is exact in doubles any more.
    {"far from the origin", {-2, -1, 0, 1, 3}, true},
};

class PerturbedTest : public testing::TestWithParam<Shape> {
 protected:
  PerturbedTest() : rng_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}

  ArenaHold hold_;

  const Shape& S() const { return GetParam(); }

  // Points whose coordinates come from `values`; for the in-tests every other
  // draw is flattened onto a line or plane (one coordinate the same for all
  // points, or equal to another one), where the deep ties are.
  Points Draw(const Values& set) {
    Points v = Draw(set.values);
    if (set.offset) {
      // Inside [2^20 + 8, 2^21 - 8], on the 2^-32 grid of that binade: adding
      // an integer of magnitude below 8 is exact.
      std::uniform_int_distribution<std::uint64_t> grid(std::uint64_t{8} << 32, (std::uint64_t{1} << 52) - (std::uint64_t{8} << 32));
      const double offset[3] = {0x1p20 + std::ldexp(static_cast<double>(grid(rng_)), -32),
                                0x1p20 + std::ldexp(static_cast<double>(grid(rng_)), -32),
                                0x1p20 + std::ldexp(static_cast<double>(grid(rng_)), -32)};
      for (Point& p : v)
        for (std::size_t k = 0; k < 3; ++k) p[k] += offset[k];
    }
    return v;
  }

  Points Draw(const std::vector<double>& values) {
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    std::uniform_int_distribution<std::size_t> axis(0, static_cast<std::size_t>(S().dimension) - 1);
    Points v;
    for (int i = 0; i < S().points; ++i) {
      Point p{0, 0, 0};
      for (int k = 0; k < S().dimension; ++k) p[static_cast<std::size_t>(k)] = values[pick(rng_)];
      v.push_back(p);
    }
    if (Lifted(S()) && rng_() % 2 == 0) {
      const std::size_t k = axis(rng_), j = axis(rng_);
      const double common = values[pick(rng_)];
      for (Point& p : v) p[k] = j == k ? common : p[j];
    }
    return v;
  }

  // An exact zero that the perturbation's first terms decide: collinear or
  // coplanar points as integer combinations of integer points (orientations),
  // lattice points of radius 5 (plane) or 3 (space) not all on one line or
  // plane (in-tests); scaled by a power of two.
  Points FirstOrderTie() {
    std::uniform_int_distribution<int> small(-20, 20);
    Points v;
    if (!Lifted(S())) {
      for (int i = 0; i < S().points - 1; ++i)
        v.push_back({double(small(rng_)), double(small(rng_)), S().dimension == 3 ? double(small(rng_)) : 0.0});
      Point last = v[0];
      for (int j = 1; j < S().points - 1; ++j) {
        const double t = small(rng_);
        for (std::size_t k = 0; k < 3; ++k) last[k] += t * (v[static_cast<std::size_t>(j)][k] - v[0][k]);
      }
      v.push_back(last);
    } else {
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
      std::sort(lattice.begin(), lattice.end());
      lattice.erase(std::unique(lattice.begin(), lattice.end()), lattice.end());
      std::shuffle(lattice.begin(), lattice.end(), rng_);
      v.assign(lattice.begin(), lattice.begin() + S().points);
    }
    const double scale = std::ldexp(1.0, std::uniform_int_distribution<int>(-1000, 1000)(rng_));
    for (Point& p : v)
      for (double& x : p) x *= scale;
    return v;
  }

  std::mt19937_64 rng_;
};

// Every interface agrees with the oracle in every environment; returns the
// oracle's sign.
int ExpectAgreement(const Shape& s, const Points& v) {
  SCOPED_TRACE(Describe(s, v));
  const int oracle = PerturbedOracle::Sign(v, s.dimension, Lifted(s));
  const std::vector<double> packed = PredicateCalls::Pack(s, v);
  std::vector<std::uint32_t> indices(static_cast<std::size_t>(s.points));
  std::iota(indices.begin(), indices.end(), 0u);
  for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
    SCOPED_TRACE(e.name);
    int got[4] = {};
    int checked = 99, checkedStatus = 99;
    signed char cxxBatch = 99, cBatch = 99;
    // The plain single calls' filter runs in the caller's environment and
    // may raise inexact: where it traps, the quiet ones stand in for them,
    // and otherwise the flag may rise.
    const bool restored = PredicateCalls::InEnvironment(
        e,
        [&] {
          if (e.inexactTraps) {
            got[0] = PredicateCalls::PerturbedQuiet(s.predicate, v);
            got[1] = PredicateCalls::CPerturbedQuiet(s.predicate, v);
            checked = got[1];
            checkedStatus = QELEXP_OK;
          } else {
            got[0] = PredicateCalls::Perturbed(s.predicate, v);
            got[1] = PredicateCalls::CPerturbed(s.predicate, v);
            checkedStatus = PredicateCalls::CPerturbedChecked(s.predicate, v, &checked);
          }
          PredicateCalls::CxxPerturbedBatch(s.predicate, packed, indices, std::span<signed char>(&cxxBatch, 1));
          got[3] = PredicateCalls::CPerturbedBatch(s.predicate, packed.data(), v.size(), indices.data(), 1, &cBatch);
        },
        !e.inexactTraps);
    got[2] = cxxBatch;
    EXPECT_EQ(got[0], oracle) << "C++";
    EXPECT_EQ(got[1], oracle) << "C";
    EXPECT_EQ(checkedStatus, QELEXP_OK) << "C checked status";
    EXPECT_EQ(checked, oracle) << "C checked";
    EXPECT_EQ(got[2], oracle) << "C++ batch";
    EXPECT_EQ(got[3], QELEXP_OK) << "C batch status";
    EXPECT_EQ(cBatch, oracle) << "C batch";
    if (&e != &PredicateCalls::kEnvironments[0]) {
      EXPECT_TRUE(restored) << "environment not restored";
    }
  }
  return oracle;
}

// For the in-tests: every orientation of the points without one of them is
// zero (all on one line or plane), so the perturbation goes past its first
// terms to the minors with a lift column.
bool DeepTie(const Shape& s, const Points& v) {
  if (!Lifted(s)) return false;
  for (std::size_t omit = 0; omit < v.size(); ++omit) {
    Points rest;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (i != omit) rest.push_back(v[i]);
    const Predicate orientation = s.dimension == 2 ? Predicate::kOrient2d : Predicate::kOrient3d;
    if (PredicateCalls::Exact(orientation, rest) != 0) return false;
  }
  return true;
}

TEST_P(PerturbedTest, TiesAtEveryDepthAndScaleAgreeWithTheDefinition) {
  for (const Values& set : kValueSets) {
    SCOPED_TRACE(set.name);
    // Draws until enough of them tie, every draw checked.
    int ties = 0, deep = 0;
    for (int draws = 0; (ties < 60 || (Lifted(S()) && deep < 15)) && draws < 20000; ++draws) {
      const Points v = Draw(set);
      const int plain = PredicateCalls::Exact(S().predicate, v);
      const bool distinct = Distinct(S(), v);
      // Every tie and every tenth other draw against the definition.
      const int perturbed =
          plain == 0 || draws % 10 == 0 ? ExpectAgreement(S(), v) : PredicateCalls::Perturbed(S().predicate, v);
      if (plain == 0 && distinct) {
        ++ties;
        deep += DeepTie(S(), v) ? 1 : 0;
      }
      if (plain != 0) {
        EXPECT_EQ(perturbed, plain) << Describe(S(), v);
      }
      EXPECT_EQ(perturbed == 0, !distinct) << Describe(S(), v);
    }
    EXPECT_GE(ties, 60);
    if (Lifted(S())) {
      EXPECT_GE(deep, 15);
    }
  }
}

// The exact evaluations of the perturbation's terms give back the words they
// obtain, with or without the caller's reference: the arena stands where the
// calls found it.
TEST_P(PerturbedTest, TiesLeaveTheArenaAsTheyFoundIt) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "under the caller's reference" : "without a reference");
    if (held) QELExpSThreadAllocatorLifeCycle_AddRef();
    // A number of the caller's, so that the arena is in use.
    const QELExpFloatRingExtensionTS kept = QELExpFloatRingExtensionTS(0.1) * QELExpFloatRingExtensionTS(0.3);
    const QELExpArenaMark mark = QELExpSThreadAllocatorLifeCycle_Mark();
    int ties = 0;
    for (const Values* set : {&kValueSets[2], &kValueSets[3], &kValueSets[5]}) {
      for (int draw = 0; draw < 300; ++draw) {
        const Points v = Draw(*set);
        ties += PredicateCalls::Exact(S().predicate, v) == 0 ? 1 : 0;
        (void)PredicateCalls::Perturbed(S().predicate, v);
      }
    }
    EXPECT_GT(ties, 100);
    EXPECT_EQ(QELExpSThreadAllocatorLifeCycle_Mark()._position, mark._position);
    EXPECT_TRUE(kept == QELExpFloatRingExtensionTS(0.1) * QELExpFloatRingExtensionTS(0.3));
    if (held) QELExpSThreadAllocatorLifeCycle_Release();
    QELExpSThreadAllocatorLifeCycle_Reset();
  }
}

TEST_P(PerturbedTest, FirstOrderTiesAgreeWithTheDefinition) {
  for (int i = 0; i < 60; ++i) {
    const Points v = FirstOrderTie();
    if (!Distinct(S(), v)) continue;
    ASSERT_EQ(PredicateCalls::Exact(S().predicate, v), 0) << Describe(S(), v);
    EXPECT_NE(ExpectAgreement(S(), v), 0);
  }
}

TEST_P(PerturbedTest, EveryOrderOfTheArgumentsGivesTheSignOfItsPermutation) {
  std::vector<Points> queries;
  for (const Values& set : kValueSets)
    for (int i = 0; i < 40; ++i) queries.push_back(Draw(set));
  for (int i = 0; i < 20; ++i) queries.push_back(FirstOrderTie());
  for (const Points& v : queries) {
    const int sign = PredicateCalls::Perturbed(S().predicate, v);
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    while (std::next_permutation(order.begin(), order.end())) {
      int parity = 1;
      for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size(); ++j) parity = order[i] > order[j] ? -parity : parity;
      Points permuted;
      for (const std::size_t i : order) permuted.push_back(v[i]);
      ASSERT_EQ(PredicateCalls::Perturbed(S().predicate, permuted), parity * sign) << Describe(S(), v);
    }
  }
}

TEST_P(PerturbedTest, RandomInputsGiveThePlainSign) {
  std::uniform_real_distribution<double> coordinate(-1, 1);
  std::vector<Points> queries;
  for (int i = 0; i < 2000; ++i) {
    Points v;
    for (int j = 0; j < S().points; ++j) v.push_back({coordinate(rng_), coordinate(rng_), coordinate(rng_)});
    ASSERT_EQ(PredicateCalls::Perturbed(S().predicate, v), PredicateCalls::Exact(S().predicate, v));
    queries.push_back(v);
  }
  // One batch over every query, beside the single calls.
  std::vector<double> points;
  std::vector<std::uint32_t> indices;
  for (const Points& v : queries) {
    for (const Point& p : v) {
      indices.push_back(static_cast<std::uint32_t>(points.size()) / static_cast<std::uint32_t>(S().dimension));
      points.insert(points.end(), p.begin(), p.begin() + S().dimension);
    }
  }
  std::vector<signed char> signs(queries.size()), cSigns(queries.size());
  PredicateCalls::CxxPerturbedBatch(S().predicate, points, indices, signs);
  ASSERT_EQ(PredicateCalls::CPerturbedBatch(S().predicate, points.data(), points.size() / static_cast<std::size_t>(S().dimension),
                                            indices.data(), queries.size(), cSigns.data()),
            0);
  for (std::size_t q = 0; q < queries.size(); ++q) {
    ASSERT_EQ(signs[q], PredicateCalls::Exact(S().predicate, queries[q])) << q;
    ASSERT_EQ(cSigns[q], signs[q]) << q;
  }
}

TEST_P(PerturbedTest, NonFiniteCoordinatesAreRefusedAsByThePlainPredicates) {
  for (const double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
    // A tie in every other coordinate, so that the bad one is what the
    // perturbation would otherwise read.
    Points v(static_cast<std::size_t>(S().points), Point{1, 1, 1});
    for (std::size_t i = 0; i < v.size(); ++i) v[i][0] = static_cast<double>(i);
    v.back()[1] = bad;
    EXPECT_THROW(PredicateCalls::Perturbed(S().predicate, v), std::domain_error);
    // C: no sign, so 0 where a sign goes, and the status says why.
    EXPECT_EQ(PredicateCalls::CPerturbed(S().predicate, v), 0);
    int checked = 99;
    EXPECT_EQ(PredicateCalls::CPerturbedChecked(S().predicate, v, &checked), QELEXP_NONFINITE);
    EXPECT_EQ(checked, 0);
    const std::vector<double> packed = PredicateCalls::Pack(S(), v);
    std::vector<std::uint32_t> indices(v.size());
    std::iota(indices.begin(), indices.end(), 0u);
    signed char sign = 99;
    unsigned char status = 99;
    EXPECT_THROW(PredicateCalls::CxxPerturbedBatch(S().predicate, packed, indices, std::span<signed char>(&sign, 1)),
                 std::domain_error);
    EXPECT_EQ(PredicateCalls::CPerturbedBatch(S().predicate, packed.data(), v.size(), indices.data(), 1, &sign, &status),
              QELEXP_NONFINITE);
    EXPECT_EQ(sign, 0);
    EXPECT_EQ(status, QELEXP_NONFINITE);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, PerturbedTest, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

}  // namespace
