// The filters' bound from the largest difference where its model is at its
// weakest: the largest difference at the ends of its range while the other
// differences are far smaller, so that products underflow to subnormals or to
// zero; and the same configurations just outside the range, where the
// permanent's bound and the later stages take over. Every call against GMP.
#include "predicates/Filters.h"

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

namespace Detail = QELExpPredicates::Detail;
using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;

// The range (L, H) of the largest difference, as exponents.
struct Range {
  int low;
  int high;
};

Range RangeOf(Predicate p) {
  switch (p) {
    case Predicate::kOrient3d: return {-320, 330};
    case Predicate::kInCircle: return {-240, 250};
    case Predicate::kInSphere: return {-180, 200};
    case Predicate::kOrient2d: break;
  }
  return {0, 0};
}

int Filter(Predicate p, const Points& v) {
  switch (p) {
    case Predicate::kOrient3d: return Detail::Orient3dFilter(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return Detail::InCircleFilter(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return Detail::InSphereFilter(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
    case Predicate::kOrient2d: break;
  }
  return 99;
}

class FilterTest : public testing::TestWithParam<Shape> {};

TEST_P(FilterTest, LargestDifferenceAtItsRangeEndsWithUnderflowingProducts) {
  const Shape& s = GetParam();
  const Range range = RangeOf(s.predicate);
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  std::uniform_real_distribution<double> unit(-1, 1);
  const bool lifted = s.predicate != Predicate::kOrient3d;
  int decided = 0;
  // A reference of the test's own, so that the exact calls share one arena
  // set-up (each costs milliseconds under AddressSanitizer otherwise).
  QELExpSThreadAllocatorLifeCycle_AddRef();
  for (int i = 0; i < 3000; ++i) {
    // One coordinate axis spread over about 2^top, the others over 2^small:
    // products of two small differences, or of a small one and a lift, fall
    // below the normal range.
    const int top = i % 3 == 0   ? range.low + (i / 3) % 3 - 1
                    : i % 3 == 1 ? range.high + (i / 3) % 3 - 1
                                 : std::uniform_int_distribution<int>(range.low, range.high)(rng);
    const int small = std::uniform_int_distribution<int>(-1074, top - 1)(rng);
    Points v;
    for (int j = 0; j < s.points; ++j) {
      Point p{0, 0, 0};
      for (int k = 0; k < s.dimension; ++k) {
        const double x = std::ldexp(unit(rng), k == j % s.dimension ? top : small);
        p[static_cast<std::size_t>(k)] = x;
      }
      v.push_back(p);
    }
    char trace[200];
    std::snprintf(trace, sizeof trace, "%s top %d small %d: (%a, %a) ...", s.name, top, small, v[0][0], v[0][1]);
    SCOPED_TRACE(trace);
    const int oracle = PredicateOracle::Sign(v, s.dimension, lifted);
    const int filtered = Filter(s.predicate, v);
    if (filtered != Detail::kUndecided) {
      EXPECT_EQ(filtered, oracle);
      ++decided;
    }
    EXPECT_EQ(PredicateCalls::Filtered(s.predicate, v), oracle);
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  EXPECT_GT(decided, 500);
}

INSTANTIATE_TEST_SUITE_P(LargestDifferenceBound, FilterTest,
                         testing::Values(PredicateCalls::kShapes[1], PredicateCalls::kShapes[2],
                                         PredicateCalls::kShapes[3]),
                         [](const testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

}  // namespace
