// The contract of the predicates' interfaces beyond the signs themselves:
// batches against single calls, their size and index errors, and what an
// infinity or a NaN gives through C++ and C.
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include "PredicateCalls.h"

#include <gtest/gtest.h>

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

class InterfaceTest : public testing::TestWithParam<Shape> {
 protected:
  InterfaceTest() : rng_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}

  const Shape& S() const { return GetParam(); }
  std::size_t Dimension() const { return static_cast<std::size_t>(S().dimension); }
  std::size_t Arity() const { return static_cast<std::size_t>(S().points); }

  // Corners of one box (all on one circle or sphere), and points on one line,
  // mixed with random points: queries among them are often exactly
  // degenerate, and with coordinates of very different sizes their
  // differences round, so that no stage before the exact path has the
  // determinant exactly and batches take the exact path many times.
  std::vector<double> Cloud(std::size_t count) {
    std::vector<double> points;
    std::uniform_real_distribution<double> uniform(-1, 1);
    const double low[] = {0.1, 0.3, 0.7}, high[] = {3e10, 7e12, 1.1e11};
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k < Dimension(); ++k) {
        double x = uniform(rng_);
        if (i % 3 == 0) x = (i / 3 >> k) & 1 ? high[k] : low[k];
        // On the diagonal at magnitudes far apart.
        if (i % 3 == 1) x = 0.1 * static_cast<double>(i % 7 + 1) * std::ldexp(1.0, 13 * static_cast<int>(i % 5));
        points.push_back(x);
      }
    }
    return points;
  }

  // Every other query takes all its points from the degenerate ones of the
  // cloud: the line for the orientations, the circle or sphere for the others.
  std::vector<std::uint32_t> Queries(std::size_t count, std::size_t pointCount) {
    std::uniform_int_distribution<std::uint32_t> index(0, static_cast<std::uint32_t>(pointCount - 1));
    const std::uint32_t offset = S().predicate == Predicate::kOrient2d || S().predicate == Predicate::kOrient3d ? 1 : 0;
    std::uniform_int_distribution<std::uint32_t> degenerate(0, static_cast<std::uint32_t>((pointCount - 2) / 3));
    std::vector<std::uint32_t> queries;
    for (std::size_t q = 0; q < count; ++q) {
      for (std::size_t k = 0; k < Arity(); ++k) queries.push_back(q % 2 ? index(rng_) : 3 * degenerate(rng_) + offset);
    }
    return queries;
  }

  Points QueryPoints(const std::vector<double>& points, const std::uint32_t* query) const {
    Points v;
    for (std::size_t k = 0; k < Arity(); ++k) {
      Point p{0, 0, 0};
      for (std::size_t i = 0; i < Dimension(); ++i) p[i] = points[query[k] * Dimension() + i];
      v.push_back(p);
    }
    return v;
  }

  std::mt19937_64 rng_;
};

TEST_P(InterfaceTest, BatchesGiveTheSingleCallsSigns) {
  // Thousands of exact evaluations, each giving its words back.
  const std::vector<double> points = Cloud(40);
  const std::size_t count = 6000;
  const std::vector<std::uint32_t> queries = Queries(count, points.size() / Dimension());
  std::vector<signed char> cxx(count, 99), c(count, 99);
  QELExpPredicates::ResetStageCounts();
  PredicateCalls::CxxBatch(S().predicate, points, queries, cxx);
  ASSERT_GT(QELExpPredicates::GetStageCounts().exact, 1024u) << "the batch should reach the exact path often";
  ASSERT_EQ(PredicateCalls::CBatch(S().predicate, points.data(), points.size() / Dimension(), queries.data(), count,
                                   c.data()),
            0);
  for (std::size_t q = 0; q < count; ++q) {
    const Points v = QueryPoints(points, &queries[q * Arity()]);
    const int single = PredicateCalls::Filtered(S().predicate, v);
    ASSERT_EQ(cxx[q], single) << "query " << q;
    ASSERT_EQ(c[q], single) << "query " << q;
    int checked = 99;
    ASSERT_EQ(PredicateCalls::CChecked(S().predicate, v, &checked), QELEXP_OK) << "query " << q;
    ASSERT_EQ(checked, single) << "query " << q;
  }
}

TEST_P(InterfaceTest, BatchesLeaveTheCallersNumbersAndTheArenaAsTheyFoundThem) {
  // A batch may not reset the arena under a number the caller keeps, and
  // gives back every word its exact evaluations obtained, with or without a
  // reference of the caller's own.
  using R = QELExpFloatRingExtensionTS;
  const std::vector<double> points = Cloud(30);
  const std::size_t count = 3000;
  const std::vector<std::uint32_t> queries = Queries(count, points.size() / Dimension());
  std::vector<signed char> signs(count);
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "under the caller's reference" : "without a reference");
    if (held) QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const R kept = R(0.1) * R(0.3) - R(1e-300);
      const QELExpArenaMark mark = QELExpSThreadAllocatorLifeCycle_Mark();
      PredicateCalls::CxxBatch(S().predicate, points, queries, signs);
      EXPECT_EQ(QELExpSThreadAllocatorLifeCycle_Mark()._position, mark._position);
      EXPECT_TRUE(kept == R(0.1) * R(0.3) - R(1e-300));
    }
    if (held) QELExpSThreadAllocatorLifeCycle_Release();
    QELExpSThreadAllocatorLifeCycle_Reset();
  }
}

TEST_P(InterfaceTest, BatchSizeAndIndexErrors) {
  const std::vector<double> points = Cloud(10);
  const std::size_t pointCount = points.size() / Dimension();
  std::vector<std::uint32_t> queries = Queries(4, pointCount);
  std::vector<signed char> signs(4, 99);
  const std::span<const double> ragged(points.data(), points.size() - 1);
  const std::span<const std::uint32_t> partial(queries.data(), queries.size() - 1);
  const std::span<signed char> fewer(signs.data(), 3);
  EXPECT_THROW(PredicateCalls::CxxBatch(S().predicate, ragged, queries, signs), std::invalid_argument);
  EXPECT_THROW(PredicateCalls::CxxBatch(S().predicate, points, partial, signs), std::invalid_argument);
  EXPECT_THROW(PredicateCalls::CxxBatch(S().predicate, points, queries, fewer), std::invalid_argument);

  // The third query names a point past the last one: C++ throws after the
  // first two are set, naming it; C gives it sign 0 and its status, and
  // evaluates the fourth.
  queries[2 * Arity() + 1] = static_cast<std::uint32_t>(pointCount);
  std::vector<signed char> expected;
  for (std::size_t q = 0; q < 4; ++q) {
    expected.push_back(q == 2 ? 0 : static_cast<signed char>(PredicateCalls::Filtered(
                                        S().predicate, QueryPoints(points, &queries[q * Arity()]))));
  }
  try {
    PredicateCalls::CxxBatch(S().predicate, points, queries, signs);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "QELExpPredicates: query 2 names a point past the last one");
  }
  EXPECT_EQ(signs[0], expected[0]);
  EXPECT_EQ(signs[1], expected[1]);
  std::fill(signs.begin(), signs.end(), 99);
  unsigned char statuses[4] = {99, 99, 99, 99};
  EXPECT_EQ(PredicateCalls::CBatch(S().predicate, points.data(), pointCount, queries.data(), 4, signs.data(), statuses),
            QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(signs, expected);
  EXPECT_EQ(statuses[0], QELEXP_OK);
  EXPECT_EQ(statuses[1], QELEXP_OK);
  EXPECT_EQ(statuses[2], QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(statuses[3], QELEXP_OK);
  // Without a status array the sign array is the same.
  std::fill(signs.begin(), signs.end(), 99);
  EXPECT_EQ(PredicateCalls::CBatch(S().predicate, points.data(), pointCount, queries.data(), 4, signs.data()),
            QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(signs, expected);

  // Null arrays with queries to answer are refused before anything is
  // written; an empty batch needs no arrays.
  EXPECT_EQ(PredicateCalls::CBatch(S().predicate, nullptr, pointCount, queries.data(), 4, signs.data()),
            QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(PredicateCalls::CBatch(S().predicate, points.data(), pointCount, nullptr, 4, signs.data()),
            QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(PredicateCalls::CBatch(S().predicate, points.data(), pointCount, queries.data(), 4, nullptr),
            QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(PredicateCalls::CBatch(S().predicate, nullptr, 0, nullptr, 0, nullptr), 0);
}

TEST_P(InterfaceTest, InfinitiesAndNaNsHaveNoSign) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double kBad[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), kInf,
                         -kInf};
  // Random, exactly degenerate and near-overflow configurations, with one
  // coordinate replaced: whichever stage would have answered must not.
  const Points bases[] = {{{0.1, 0.7, 0.2}, {-0.5, 0.3, 0.9}, {0.25, -0.75, 0.5}, {0.8, 0.6, -0.1}, {0.3, 0.3, 0.3}},
                          {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                          {{1e308, -1e308, 1e308}, {-1e308, 1e308, 0}, {1e308, 1e308, -1e308}, {0, 0, 1e308},
                           {-1e308, -1e308, -1e308}}};
  for (const Points& base : bases) {
    for (const double bad : kBad) {
      for (std::size_t j = 0; j < Arity(); ++j) {
        for (std::size_t k = 0; k < Dimension(); ++k) {
          Points v(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(Arity()));
          v[j][k] = bad;
          SCOPED_TRACE(std::string(S().name) + " point " + std::to_string(j) + " coordinate " + std::to_string(k) +
                       " = " + std::to_string(bad));
          for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
            SCOPED_TRACE(e.name);
            int c[2] = {99, 99};
            int checkedSign = 99;
            int checked = 99;
            PredicateCalls::CBatchResult batch{};
            bool threw[3] = {};
            PredicateCalls::InEnvironment(e, [&] {
              try {
                PredicateCalls::Filtered(S().predicate, v);
              } catch (const std::domain_error&) {
                threw[0] = true;
              }
              try {
                PredicateCalls::Exact(S().predicate, v);
              } catch (const std::domain_error&) {
                threw[1] = true;
              }
              try {
                PredicateCalls::CxxBatchOfOne(S(), v);
              } catch (const std::domain_error&) {
                threw[2] = true;
              }
              c[0] = PredicateCalls::CFiltered(S().predicate, v);
              c[1] = PredicateCalls::CExact(S().predicate, v);
              checked = PredicateCalls::CChecked(S().predicate, v, &checkedSign);
              batch = PredicateCalls::CBatchOfOne(S(), v);
            });
            EXPECT_TRUE(threw[0] && threw[1] && threw[2]);
            // No status in the sign channel: the sign is 0, neither > 0 nor
            // < 0, and the status travels apart from it.
            EXPECT_EQ(c[0], 0);
            EXPECT_EQ(c[1], 0);
            EXPECT_EQ(checked, QELEXP_NONFINITE);
            EXPECT_EQ(checkedSign, 0);
            EXPECT_EQ(batch.returned, QELEXP_NONFINITE);
            EXPECT_EQ(batch.sign, 0);
            EXPECT_EQ(batch.status, QELEXP_NONFINITE);
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, InterfaceTest, testing::ValuesIn(PredicateCalls::kShapes),
                         [](const testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

// The port from predicates.c that went wrong: orient2d(...) > 0 was true for
// a NaN point, whose status shared the return value with the sign.
TEST(InterfaceTest, TheExampleOfANaNPointIsRefused) {
  const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {std::nan(""), std::nan("")};
  EXPECT_THROW(QELExpPredicates::Orient2d(a, b, c), std::domain_error);
  EXPECT_FALSE(qelexp_orient2d(a, b, c) > 0);
  EXPECT_FALSE(qelexp_orient2d(a, b, c) < 0);
  int sign = 99;
  EXPECT_EQ(qelexp_orient2d_checked(a, b, c, &sign), QELEXP_NONFINITE);
  EXPECT_EQ(sign, 0);
  EXPECT_EQ(qelexp_orient2d_checked(a, b, c, nullptr), QELEXP_NONFINITE);
}

TEST(InterfaceTest, ABatchWithANonFiniteQueryGoesOn) {
  const double points[] = {0, 0, 1, 0, 0, 1, std::nan(""), 0};
  const std::uint32_t queries[] = {0, 1, 2, 0, 1, 3, 0, 2, 1};
  signed char signs[3] = {99, 99, 99};
  unsigned char statuses[3] = {99, 99, 99};
  EXPECT_EQ(qelexp_orient2d_batch(points, 4, queries, 3, signs, statuses), QELEXP_NONFINITE);
  EXPECT_EQ(signs[0], 1);
  EXPECT_EQ(signs[1], 0);
  EXPECT_EQ(signs[2], -1);
  EXPECT_EQ(statuses[0], QELEXP_OK);
  EXPECT_EQ(statuses[1], QELEXP_NONFINITE);
  EXPECT_EQ(statuses[2], QELEXP_OK);
  try {
    QELExpPredicates::Orient2dBatch(points, queries, std::span<signed char>(signs, 3));
    ADD_FAILURE() << "no exception";
  } catch (const std::domain_error& e) {
    EXPECT_STREQ(e.what(), "QELExpPredicates: query 1 has a coordinate that is an infinity or a NaN");
  }
}

}  // namespace
