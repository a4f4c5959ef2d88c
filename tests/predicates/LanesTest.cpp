// The batches lane by lane: with every lane count this processor has (one,
// and where it has them AVX2's four and AVX-512's eight), a query that no
// filter can decide, or that has no sign, at every position of a group of
// lanes and in the tail after the last whole group, among queries the vector
// filter decides, in every floating-point environment, against GMP; and the
// batches against one line or one plane the same way.
//
// Linked with the component's objects rather than the shared library, to
// choose the lane count (the library itself always takes the widest).
#include "LaneFilters.h"

#include "PredicateCalls.h"
#include "tests/oracle/PredicateOracle.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;
namespace Detail = QELExpPredicates::Detail;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int OracleSign(Predicate p, const Points& v) {
  const int dimension = p == Predicate::kOrient2d || p == Predicate::kInCircle ? 2 : 3;
  const bool lifted = p == Predicate::kInCircle || p == Predicate::kInSphere;
  return PredicateOracle::Sign(v, dimension, lifted);
}

/// Whether a batch gave the environment back: exactly, or up to inexact;
/// in the default environment, where a batch runs without switching, also
/// up to the invalid flag that arithmetic on a non-finite coordinate raises.
bool GivenBack(const PredicateCalls::Environment& e, bool nonFinite, bool givenBack) {
  return givenBack || (nonFinite && e.rounding == FE_TONEAREST && e.extraControl == 0 && !e.trapping);
}

/// The lane counts to test: those the processor has.
std::vector<int> LaneCounts() {
  std::vector<int> counts = {1};
  for (const int lanes : {4, 8}) {
    if (lanes <= Detail::AvailableBatchLanes()) counts.push_back(lanes);
  }
  return counts;
}

/// The calling thread's batches on `lanes` lanes for one scope.
class Lanes {
 public:
  explicit Lanes(int lanes) { EXPECT_TRUE(Detail::SetBatchLanes(lanes)); }
  ~Lanes() { Detail::SetBatchLanes(0); }
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;
};

/// What one query in a batch of easy ones is.
enum class Odd {
  kExactPath,   // an exact zero whose differences round: only the exact path decides it
  kAllEqual,    // every point the same: the zero bound
  kNonFinite,   // a NaN coordinate
  kInfinite,    // an infinite coordinate
  kBadIndex,    // an index past the last point (general batches only)
};
constexpr Odd kOdds[] = {Odd::kExactPath, Odd::kAllEqual, Odd::kNonFinite, Odd::kInfinite, Odd::kBadIndex};
const char* Name(Odd odd) {
  switch (odd) {
    case Odd::kExactPath: return "exact path";
    case Odd::kAllEqual: return "all points equal";
    case Odd::kNonFinite: return "NaN";
    case Odd::kInfinite: return "infinity";
    case Odd::kBadIndex: return "index past the last point";
  }
  return "?";
}

/// Degenerate points whose differences round (0.1, 3e10, 7.3e15 ...): on the
/// line or plane x = y for the orientations, corners of one box for the
/// others. No stage before the exact path can prove their zero.
Points ExactPathPoints(const Shape& s) {
  const double low[] = {0.1, 0.3, 0.7}, high[] = {3e10, 7e12, 1.1e11}, middle[] = {7.3e15, 2.5, 1e9};
  Points v;
  if (s.predicate == Predicate::kOrient2d || s.predicate == Predicate::kOrient3d) {
    const double t[] = {low[0], high[0], middle[0], low[1]};
    const double z[] = {low[2], high[2], middle[2], high[1]};
    for (int j = 0; j < s.points; ++j) v.push_back({t[j], t[j], z[j]});
  } else {
    const int corners[] = {0, 3, 5, 6, 7};
    for (int j = 0; j < s.points; ++j) {
      Point p{0, 0, 0};
      for (std::size_t k = 0; k < static_cast<std::size_t>(s.dimension); ++k) {
        p[k] = (corners[j] >> k) & 1 ? high[k] : low[k];
      }
      v.push_back(p);
    }
  }
  return v;
}

class LanesTest : public testing::TestWithParam<Shape> {
 protected:
  LanesTest() : rng_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}
  const Shape& S() const { return GetParam(); }
  std::size_t Dimension() const { return static_cast<std::size_t>(S().dimension); }
  std::size_t Arity() const { return static_cast<std::size_t>(S().points); }

  Point RandomPoint() {
    std::uniform_real_distribution<double> uniform(-1, 1);
    return {uniform(rng_), uniform(rng_), uniform(rng_)};
  }

  std::mt19937_64 rng_;
};

// A batch of `count` random queries (their own points each) in which query
// `odd` is replaced, checked query by query against GMP through C++ and C.
TEST_P(LanesTest, EveryLanePositionGoesOnAlone) {
  PredicateCalls::ArenaHold hold;
  for (const int lanes : LaneCounts()) {
    const Lanes chosen(lanes);
    // Two whole groups and a tail of lanes - 1 (or 2 for one lane).
    const std::size_t count = 3 * static_cast<std::size_t>(lanes) - 1 + (lanes == 1 ? 2 : 0);
    for (const Odd kind : kOdds) {
      for (std::size_t odd = 0; odd < count; ++odd) {
        SCOPED_TRACE(std::to_string(lanes) + " lanes, " + Name(kind) + " at query " + std::to_string(odd));
        std::vector<double> points;
        std::vector<std::uint32_t> queries;
        std::vector<Points> asked;
        for (std::size_t q = 0; q < count; ++q) {
          Points v;
          for (std::size_t k = 0; k < Arity(); ++k) v.push_back(RandomPoint());
          if (q == odd) {
            if (kind == Odd::kExactPath) v = ExactPathPoints(S());
            if (kind == Odd::kAllEqual) v.assign(Arity(), v[0]);
            if (kind == Odd::kNonFinite) v[q % Arity()][q % Dimension()] = kNaN;
            if (kind == Odd::kInfinite) v[(q + 1) % Arity()][0] = -kInf;
          }
          for (std::size_t k = 0; k < Arity(); ++k) {
            queries.push_back(static_cast<std::uint32_t>(points.size() / Dimension()));
            points.insert(points.end(), v[k].begin(), v[k].begin() + S().dimension);
          }
          asked.push_back(v);
        }
        if (kind == Odd::kBadIndex) queries[odd * Arity() + odd % Arity()] = static_cast<std::uint32_t>(count * Arity());
        const bool hasSign = kind == Odd::kExactPath || kind == Odd::kAllEqual;
        for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
          SCOPED_TRACE(e.name);
          std::vector<signed char> cxx(count, 99), c(count, 99);
          std::vector<unsigned char> statuses(count, 99);
          int returned = 99;
          bool threw = false;
          QELExpPredicates::ResetStageCounts();
          const bool givenBack = PredicateCalls::InEnvironment(
              e,
              [&] {
                try {
                  PredicateCalls::CxxBatch(S().predicate, points, queries, cxx);
                } catch (const std::exception& error) {
                  threw = std::string(error.what()).find("query " + std::to_string(odd) + " ") != std::string::npos;
                }
                returned = PredicateCalls::CBatch(S().predicate, points.data(), points.size() / Dimension(),
                                                  queries.data(), count, c.data(), statuses.data());
              },
              true);
          EXPECT_TRUE(GivenBack(e, kind == Odd::kNonFinite || kind == Odd::kInfinite, givenBack));
          EXPECT_EQ(threw, !hasSign) << "the C++ batch throws naming the query exactly when it has no sign";
          if (kind == Odd::kExactPath) {
            // Once in each interface: the other queries are decided before it.
            EXPECT_EQ(QELExpPredicates::GetStageCounts().exact, 2u);
          }
          const int status = kind == Odd::kBadIndex ? QELEXP_INVALID_ARGUMENT : QELEXP_NONFINITE;
          EXPECT_EQ(returned, hasSign ? QELEXP_OK : status);
          for (std::size_t q = 0; q < count; ++q) {
            if (q == odd && !hasSign) {
              EXPECT_EQ(c[q], 0);
              EXPECT_EQ(statuses[q], status);
              continue;
            }
            const int oracle = OracleSign(S().predicate, asked[q]);
            EXPECT_EQ(c[q], oracle) << "query " << q;
            EXPECT_EQ(statuses[q], QELEXP_OK) << "query " << q;
            if (hasSign || q < odd) {
              EXPECT_EQ(cxx[q], oracle) << "query " << q;
            }
          }
        }
      }
    }
  }
}

// Near-degenerate queries in every lane at once: points a few units in the
// last place from a line, plane, circle or sphere, which the filter leaves
// to the adaptive stage or the exact path, so every lane of every group goes
// on alone, the signs against GMP.
TEST_P(LanesTest, WholeGroupsOfHardQueries) {
  PredicateCalls::ArenaHold hold;
  const Points base = ExactPathPoints(S());
  std::vector<double> points;
  std::vector<std::uint32_t> queries;
  std::vector<Points> asked;
  const std::size_t count = 67;
  std::uniform_int_distribution<int> ulps(-3, 3);
  for (std::size_t q = 0; q < count; ++q) {
    Points v = base;
    v[q % Arity()][q % Dimension()] = PredicateCalls::Nudge(v[q % Arity()][q % Dimension()], ulps(rng_));
    for (std::size_t k = 0; k < Arity(); ++k) {
      queries.push_back(static_cast<std::uint32_t>(points.size() / Dimension()));
      points.insert(points.end(), v[k].begin(), v[k].begin() + S().dimension);
    }
    asked.push_back(v);
  }
  for (const int lanes : LaneCounts()) {
    const Lanes chosen(lanes);
    SCOPED_TRACE(std::to_string(lanes) + " lanes");
    std::vector<signed char> signs(count, 99);
    PredicateCalls::CxxBatch(S().predicate, points, queries, signs);
    for (std::size_t q = 0; q < count; ++q) EXPECT_EQ(signs[q], OracleSign(S().predicate, asked[q])) << "query " << q;
  }
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, LanesTest, testing::ValuesIn(PredicateCalls::kShapes),
                         [](const testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

// --- against one line or one plane ------------------------------------------------

struct SharedCase {
  const char* name;
  bool plane;
};

class SharedBatchTest : public testing::TestWithParam<SharedCase> {
 protected:
  SharedBatchTest() : rng_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}
  std::size_t Dimension() const { return GetParam().plane ? 3 : 2; }
  Predicate Kind() const { return GetParam().plane ? Predicate::kOrient3d : Predicate::kOrient2d; }

  void CxxShared(const Points& fixed, const std::vector<double>& points, std::vector<signed char>& signs) const {
    if (GetParam().plane) {
      QELExpPredicates::Orient3dPlaneBatch(fixed[0].data(), fixed[1].data(), fixed[2].data(), points, signs);
    } else {
      QELExpPredicates::Orient2dLineBatch(fixed[0].data(), fixed[1].data(), points, signs);
    }
  }
  int CShared(const Points& fixed, const double* points, std::size_t count, signed char* signs,
              unsigned char* statuses) const {
    if (GetParam().plane) {
      return qelexp_orient3d_plane_batch(fixed[0].data(), fixed[1].data(), fixed[2].data(), points, count, signs,
                                         statuses);
    }
    return qelexp_orient2d_line_batch(fixed[0].data(), fixed[1].data(), points, count, signs, statuses);
  }

  std::mt19937_64 rng_;
};

// Random lines and planes, and one through coordinates whose differences
// round (x = y), with points on them (exact zeros only the exact path
// proves), a few units in the last place off them, random ones and
// non-finite ones at every position of a group of lanes; every lane count,
// every environment, both interfaces, against GMP.
TEST_P(SharedBatchTest, EveryPointAgainstGmp) {
  PredicateCalls::ArenaHold hold;
  const std::size_t arity = GetParam().plane ? 3 : 2;
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::uniform_int_distribution<int> ulps(-2, 2);
  const Points rounded = {{0.1, 0.1, 0.7}, {3e10, 3e10, 1.1e11}, {7.3e15, 7.3e15, 1e9}};
  for (int trial = 0; trial < 3; ++trial) {
    Points fixed(rounded.begin(), rounded.begin() + static_cast<std::ptrdiff_t>(arity));
    if (trial > 0) {
      for (Point& p : fixed) p = {uniform(rng_), uniform(rng_), uniform(rng_)};
    }
    // Points on the line or plane: for x = y, (t, t, z); otherwise its own
    // points again.
    std::vector<double> points;
    std::vector<Point> asked;
    const std::size_t count = 45;
    for (std::size_t q = 0; q < count; ++q) {
      Point d{uniform(rng_), uniform(rng_), uniform(rng_)};
      if (q % 3 == 0) {
        const double t = 1e5 * uniform(rng_) + 0.3;
        d = trial == 0 ? Point{t, t, 1e12 * uniform(rng_)} : fixed[q % arity];
      }
      if (q % 3 == 1) {
        d = fixed[0];
        d[q % Dimension()] = PredicateCalls::Nudge(d[q % Dimension()], ulps(rng_));
      }
      if (q == 17 || q == 30) d[q % Dimension()] = q == 17 ? kNaN : kInf;
      points.insert(points.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(Dimension()));
      asked.push_back(d);
    }
    for (const int lanes : LaneCounts()) {
      const Lanes chosen(lanes);
      for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
        SCOPED_TRACE(std::to_string(lanes) + " lanes, " + e.name + ", trial " + std::to_string(trial));
        std::vector<signed char> cxx(count, 99), c(count, 99);
        std::vector<unsigned char> statuses(count, 99);
        int returned = 99;
        std::string thrown;
        const bool givenBack = PredicateCalls::InEnvironment(
            e,
            [&] {
              try {
                CxxShared(fixed, points, cxx);
              } catch (const std::domain_error& error) {
                thrown = error.what();
              }
              returned = CShared(fixed, points.data(), count, c.data(), statuses.data());
            },
            true);
        EXPECT_TRUE(GivenBack(e, true, givenBack));
        EXPECT_NE(thrown.find("query 17 "), std::string::npos) << thrown;
        EXPECT_EQ(returned, QELEXP_NONFINITE);
        for (std::size_t q = 0; q < count; ++q) {
          if (q == 17 || q == 30) {
            EXPECT_EQ(c[q], 0);
            EXPECT_EQ(statuses[q], QELEXP_NONFINITE);
            continue;
          }
          Points v = fixed;
          v.push_back(asked[q]);
          const int oracle = OracleSign(Kind(), v);
          EXPECT_EQ(c[q], oracle) << "query " << q;
          EXPECT_EQ(statuses[q], QELEXP_OK);
          if (q < 17) {
            EXPECT_EQ(cxx[q], oracle) << "query " << q;
          }
        }
      }
    }
  }
}

// The batch equals the general batch and the single calls on the same
// queries, for many random points (whole chunks and a tail), with a
// non-finite line or plane refusing every point, and its errors.
TEST_P(SharedBatchTest, AgreesWithTheGeneralBatchAndRefusesWhatItMust) {
  const std::size_t arity = GetParam().plane ? 3 : 2;
  std::uniform_real_distribution<double> uniform(-1, 1);
  Points fixed;
  for (std::size_t k = 0; k < arity; ++k) fixed.push_back({uniform(rng_), uniform(rng_), uniform(rng_)});
  const std::size_t count = 1000;
  std::vector<double> points, all;
  std::vector<std::uint32_t> queries;
  for (const Point& p : fixed) all.insert(all.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(Dimension()));
  for (std::size_t q = 0; q < count; ++q) {
    for (std::size_t i = 0; i < Dimension(); ++i) points.push_back(uniform(rng_));
    for (std::size_t k = 0; k < arity; ++k) queries.push_back(static_cast<std::uint32_t>(k));
    queries.push_back(static_cast<std::uint32_t>(arity + q));
  }
  all.insert(all.end(), points.begin(), points.end());
  for (const int lanes : LaneCounts()) {
    const Lanes chosen(lanes);
    SCOPED_TRACE(std::to_string(lanes) + " lanes");
    std::vector<signed char> shared(count, 99), general(count, 99);
    CxxShared(fixed, points, shared);
    PredicateCalls::CxxBatch(Kind(), all, queries, general);
    EXPECT_EQ(shared, general);

    Points bad = fixed;
    bad[arity - 1][1] = kNaN;
    std::vector<signed char> c(count, 99);
    std::vector<unsigned char> statuses(count, 99);
    EXPECT_EQ(CShared(bad, points.data(), count, c.data(), statuses.data()), QELEXP_NONFINITE);
    EXPECT_EQ(c, std::vector<signed char>(count, 0));
    EXPECT_EQ(statuses, std::vector<unsigned char>(count, QELEXP_NONFINITE));
    EXPECT_THROW(CxxShared(bad, points, shared), std::domain_error);
  }
  std::vector<signed char> fewer(count - 1);
  EXPECT_THROW(CxxShared(fixed, points, fewer), std::invalid_argument);
  const std::vector<double> ragged(points.begin(), points.end() - 1);
  EXPECT_THROW(CxxShared(fixed, ragged, fewer), std::invalid_argument);
  signed char sign = 99;
  EXPECT_EQ(CShared(fixed, nullptr, 1, &sign, nullptr), QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(CShared(fixed, points.data(), 1, nullptr, nullptr), QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(sign, 99);
  EXPECT_EQ(CShared(fixed, nullptr, 0, nullptr, nullptr), QELEXP_OK);
  const double* none = nullptr;
  if (GetParam().plane) {
    EXPECT_EQ(qelexp_orient3d_plane_batch(fixed[0].data(), none, fixed[2].data(), points.data(), 1, &sign, nullptr),
              QELEXP_INVALID_ARGUMENT);
  } else {
    EXPECT_EQ(qelexp_orient2d_line_batch(none, fixed[1].data(), points.data(), 1, &sign, nullptr),
              QELEXP_INVALID_ARGUMENT);
  }
  EXPECT_EQ(sign, 99);
}

INSTANTIATE_TEST_SUITE_P(LineAndPlane, SharedBatchTest,
                         testing::Values(SharedCase{"Line", false}, SharedCase{"Plane", true}),
                         [](const testing::TestParamInfo<SharedCase>& param) { return std::string(param.param.name); });

// Only the tests choose a lane count, and only one this processor has.
TEST(BatchLanes, OnlyTheLaneCountsOfThisProcessor) {
  EXPECT_FALSE(Detail::SetBatchLanes(2));
  EXPECT_FALSE(Detail::SetBatchLanes(16));
  EXPECT_EQ(Detail::SetBatchLanes(8), Detail::AvailableBatchLanes() >= 8);
  EXPECT_TRUE(Detail::SetBatchLanes(1));
  EXPECT_EQ(Detail::BatchKernels(), nullptr);
  EXPECT_TRUE(Detail::SetBatchLanes(0));
  const Detail::LaneKernels* widest = Detail::BatchKernels();
  EXPECT_EQ(widest == nullptr ? 1 : widest->lanes, Detail::AvailableBatchLanes());
}

}  // namespace
