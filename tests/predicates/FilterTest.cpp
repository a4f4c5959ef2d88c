// The double filters against GMP, from their headers: the single calls'
// filter in every floating-point environment (it runs in the caller's) on
// inputs that put its bound to the test, its guard at the edges of its window,
// the batches' filter at the ends of its range where products underflow, and
// the small-grid test whose yes makes the filter's determinant exact. Every
// window, range and constant comes from the code's own derivation
// (Filters.h), read from the polynomial's type.
#include "predicates/Filters.h"
#include "predicates/Shapes.h"

#include "PredicateCalls.h"
#include "oracle/PredicateOracle.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

namespace {

namespace Detail = QELExpPredicates::Detail;
using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;

std::mt19937_64 Seeded() {
  return std::mt19937_64(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
}

// What the code derived for one predicate, and its filters, by shape.
struct Derived {
  Detail::Window guard;
  Detail::Window batchRange;
  int gridBits;
};

template <class S>
Derived DerivedOf() {
  using Root = Detail::RootOf<S>;
  return {Detail::GuardWindow<Root>(), Detail::BatchRange<Root>(), Detail::ExactGridBits<Root>()};
}

Derived DerivedOf(Predicate p) {
  switch (p) {
    case Predicate::kOrient2d: return DerivedOf<Detail::Orient2dShape>();
    case Predicate::kOrient3d: return DerivedOf<Detail::Orient3dShape>();
    case Predicate::kInCircle: return DerivedOf<Detail::InCircleShape>();
    case Predicate::kInSphere: return DerivedOf<Detail::InSphereShape>();
  }
  return {};
}

template <class S, std::size_t... I>
typename S::Arguments Arguments(const Points& v, std::index_sequence<I...>) {
  return {v[I].data()...};
}

template <class S>
typename S::Arguments Arguments(const Points& v) {
  return Arguments<S>(v, std::make_index_sequence<S::kPoints>());
}

// Each filter as the stages use it: orient3d and incircle bound from their
// permanent, insphere from its largest difference (Stages.h); both kinds are
// checked for every predicate, the one not used as well, since both are
// derived for every polynomial.
enum class Kind { kPermanent, kLargestDifference, kBatch };

template <class S>
Detail::FilterOutcome RunFilter(Kind kind, const Points& v) {
  const typename S::Arguments p = Arguments<S>(v);
  switch (kind) {
    case Kind::kPermanent: return Detail::AnyModePermanentFilter<S>(p);
    case Kind::kLargestDifference: return Detail::AnyModeLargestDifferenceFilter<S>(p);
    case Kind::kBatch:
      if constexpr (std::is_same_v<S, Detail::Orient2dShape>) {
        return Detail::Orient2dBatchFilter(p[0], p[1], p[2]);
      } else {
        return Detail::BatchLargestDifferenceFilter<S>(p);
      }
  }
  return {};
}

Detail::FilterOutcome RunFilter(Predicate pr, Kind kind, const Points& v) {
  switch (pr) {
    case Predicate::kOrient2d: return RunFilter<Detail::Orient2dShape>(kind, v);
    case Predicate::kOrient3d: return RunFilter<Detail::Orient3dShape>(kind, v);
    case Predicate::kInCircle: return RunFilter<Detail::InCircleShape>(kind, v);
    case Predicate::kInSphere: return RunFilter<Detail::InSphereShape>(kind, v);
  }
  return {};
}

template <class S>
bool Guard(const Points& v) {
  return Detail::InWindow<Detail::RootOf<S>, S::kDimension, S::kPoints>(Arguments<S>(v));
}
template <class S>
bool GuardWithZeros(const Points& v) {
  return Detail::InWindowOrZero<Detail::RootOf<S>, S::kDimension, S::kPoints>(Arguments<S>(v));
}
template <class S>
bool Grid(const Points& v) {
  return Detail::OnExactGrid<S>(Arguments<S>(v));
}

bool Guard(Predicate p, const Points& v, bool zeros) {
  switch (p) {
    case Predicate::kOrient2d: return zeros ? GuardWithZeros<Detail::Orient2dShape>(v) : Guard<Detail::Orient2dShape>(v);
    case Predicate::kOrient3d: return zeros ? GuardWithZeros<Detail::Orient3dShape>(v) : Guard<Detail::Orient3dShape>(v);
    case Predicate::kInCircle: return zeros ? GuardWithZeros<Detail::InCircleShape>(v) : Guard<Detail::InCircleShape>(v);
    case Predicate::kInSphere: return zeros ? GuardWithZeros<Detail::InSphereShape>(v) : Guard<Detail::InSphereShape>(v);
  }
  return false;
}

bool Grid(Predicate p, const Points& v) {
  switch (p) {
    case Predicate::kOrient2d: return Grid<Detail::Orient2dShape>(v);
    case Predicate::kOrient3d: return Grid<Detail::Orient3dShape>(v);
    case Predicate::kInCircle: return Grid<Detail::InCircleShape>(v);
    case Predicate::kInSphere: return Grid<Detail::InSphereShape>(v);
  }
  return false;
}

class FilterTest : public testing::TestWithParam<Shape> {
 protected:
  FilterTest() : rng_(Seeded()) {}

  const Shape& S() const { return GetParam(); }
  bool Lifted() const { return S().predicate == Predicate::kInCircle || S().predicate == Predicate::kInSphere; }
  int Oracle(const Points& v) const { return PredicateOracle::Sign(v, S().dimension, Lifted()); }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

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

  Points Random(double lo, double hi) {
    Points v(static_cast<std::size_t>(S().points), Point{0, 0, 0});
    for (Point& p : v)
      for (int k = 0; k < S().dimension; ++k) p[static_cast<std::size_t>(k)] = Uniform(lo, hi);
    return v;
  }

  // The last point moved onto the line, plane, circle or sphere of the others
  // by bisection along its first coordinate in doubles, then a few ulps off:
  // determinants around the filters' bounds.
  Points AroundTheBound(double scale) {
    Points v = Random(-scale, scale);
    const auto sign = [&](double x) {
      v.back()[0] = x;
      return Oracle(v);
    };
    double lo = -4 * scale, hi = 4 * scale;
    const int atLo = sign(lo);
    if (atLo == 0 || atLo == sign(hi)) return v;
    for (int step = 0; step < 80 && hi != std::nextafter(lo, hi); ++step) {
      const double mid = lo + (hi - lo) / 2;
      (sign(mid) == atLo ? lo : hi) = mid;
    }
    v.back()[0] = PredicateCalls::Nudge(lo, Int(-40, 40));
    return v;
  }

  std::mt19937_64 rng_;
};

// A sign the filters give is the exact one, in every environment, for the
// coordinates the guard lets through; and well-conditioned inputs are
// decided (a filter that never decided would pass the first test).
TEST_P(FilterTest, EveryDecidedSignIsExactInEveryEnvironment) {
  const Derived d = DerivedOf(S().predicate);
  int decided = 0, tried = 0;
  for (int i = 0; i < 1500; ++i) {
    // Magnitudes across the window, and around 1.
    const int e = i % 3 == 0 ? 0 : Int(d.guard.low + 2, d.guard.high - 4);
    const double scale = std::ldexp(1.0, e);
    const Points v = i % 2 ? AroundTheBound(scale) : Random(-scale, scale);
    if (!Guard(S().predicate, v, true)) continue;
    SCOPED_TRACE(Describe(v));
    const int oracle = Oracle(v);
    for (const PredicateCalls::Environment& env : PredicateCalls::kEnvironments) {
      if (env.inexactTraps) continue;
      SCOPED_TRACE(env.name);
      Detail::FilterOutcome f[2] = {};
      PredicateCalls::InEnvironment(env, [&] {
        f[0] = RunFilter(S().predicate, Kind::kPermanent, v);
        f[1] = RunFilter(S().predicate, Kind::kLargestDifference, v);
      });
      for (const Detail::FilterOutcome& o : f) {
        ++tried;
        if (o.sign != 0) {
          EXPECT_EQ(o.sign, oracle);
          ++decided;
        }
      }
    }
  }
  EXPECT_GT(decided, tried / 3);
}

// The guard lets through exactly the coordinates of its window [2^L, 2^H)
// and zeros (the second test), whatever their signs, and nothing subnormal,
// infinite or NaN.
TEST_P(FilterTest, TheGuardTakesItsWindowAndZerosOnly) {
  const Derived d = DerivedOf(S().predicate);
  const double low = std::ldexp(1.0, d.guard.low), high = std::ldexp(1.0, d.guard.high);
  struct Case {
    double x;
    bool inWindow;
    bool zero;
  };
  const Case cases[] = {
      {low, true, false},
      {std::nextafter(low, 0.0), false, false},
      {std::nextafter(high, 0.0), true, false},
      {high, false, false},
      {1.0, true, false},
      {0.0, false, true},
      {-0.0, false, true},
      {0x1p-1074, false, false},
      {DBL_MIN, false, false},
      {DBL_MAX, false, false},
      {std::numeric_limits<double>::infinity(), false, false},
      {std::numeric_limits<double>::quiet_NaN(), false, false},
      {std::numeric_limits<double>::signaling_NaN(), false, false},
  };
  for (const Case& c : cases) {
    for (const double sign : {1.0, -1.0}) {
      for (int point = 0; point < S().points; ++point) {
        for (int k = 0; k < S().dimension; ++k) {
          Points v(static_cast<std::size_t>(S().points), Point{0.75, -1.5, 3.0});
          v[static_cast<std::size_t>(point)][static_cast<std::size_t>(k)] = std::copysign(c.x, sign);
          SCOPED_TRACE(Describe(v));
          EXPECT_EQ(Guard(S().predicate, v, false), c.inWindow);
          EXPECT_EQ(Guard(S().predicate, v, true), c.inWindow || c.zero);
        }
      }
    }
  }
}

// The batches' filter where its model is at its weakest: the largest
// difference at the ends of its range while the other differences are far
// smaller, so that products underflow to subnormals or to zero; and just
// outside the range, where it must pass.
TEST_P(FilterTest, TheBatchFilterHoldsAtTheEndsOfItsRange) {
  if (S().predicate == Predicate::kOrient2d) GTEST_SKIP() << "orient2d's batch filter checks its products instead";
  const Derived d = DerivedOf(S().predicate);
  int decided = 0;
  for (int i = 0; i < 3000; ++i) {
    const int top = i % 3 == 0   ? d.batchRange.low + (i / 3) % 3 - 1
                    : i % 3 == 1 ? d.batchRange.high + (i / 3) % 3 - 2
                                 : Int(d.batchRange.low, d.batchRange.high - 1);
    const int small = Int(-1074, top - 1);
    Points v;
    for (int j = 0; j < S().points; ++j) {
      Point p{0, 0, 0};
      for (int k = 0; k < S().dimension; ++k)
        p[static_cast<std::size_t>(k)] = std::ldexp(Uniform(-1, 1), k == j % S().dimension ? top : small);
      v.push_back(p);
    }
    SCOPED_TRACE(Describe(v));
    const Detail::FilterOutcome f = RunFilter(S().predicate, Kind::kBatch, v);
    if (f.sign != 0) {
      EXPECT_EQ(f.sign, Oracle(v));
      ++decided;
    }
    // A largest difference (the leaves are differences to the last point)
    // above Hi or below Lo leaves the query to the later stages.
    double largest = 0;
    for (const Point& a : v)
      for (int k = 0; k < S().dimension; ++k)
        largest = std::max(largest, std::fabs(a[static_cast<std::size_t>(k)] - v.back()[static_cast<std::size_t>(k)]));
    if (largest > std::ldexp(1.0, d.batchRange.high) || largest < std::ldexp(1.0, d.batchRange.low)) {
      EXPECT_EQ(f.sign, 0);
    }
  }
  EXPECT_GT(decided, 500);
}

// On a grid the test accepts, the filter's determinant is the exact one, in
// every environment. Grids of up to the derived number of bits, on any power
// of two and translated far from the origin, are accepted; random doubles
// hardly ever.
TEST_P(FilterTest, OnAnAcceptedGridTheFiltersDeterminantIsExact) {
  const Derived d = DerivedOf(S().predicate);
  int refused = 0;
  for (int i = 0; i < 600; ++i) {
    const bool grid = i % 3 != 0;
    Points v;
    if (grid) {
      // Integers of `bits` bits on the grid of 2^s, then translated by a
      // multiple of the grid: the differences keep their size.
      const int bits = Int(1, d.gridBits);
      const int s = Int(-100, 100);
      const double shift = std::ldexp(static_cast<double>(Int(-(1 << 20), 1 << 20)), s + bits);
      for (int j = 0; j < S().points; ++j) {
        Point p{0, 0, 0};
        for (int k = 0; k < S().dimension; ++k)
          p[static_cast<std::size_t>(k)] =
              shift + std::ldexp(static_cast<double>(Int(-(1 << (bits - 1)), (1 << (bits - 1)) - 1)), s);
        v.push_back(p);
      }
      if (i % 4 == 0) v.back() = v.front();  // exactly degenerate
    } else {
      v = Random(-1, 1);
    }
    SCOPED_TRACE(Describe(v));
    const bool accepted = Grid(S().predicate, v);
    if (grid) {
      EXPECT_TRUE(accepted);
    }
    refused += !accepted;
    if (!accepted) continue;
    const int oracle = Oracle(v);
    for (const PredicateCalls::Environment& env : PredicateCalls::kEnvironments) {
      if (env.inexactTraps) continue;
      SCOPED_TRACE(env.name);
      Detail::FilterOutcome f[2] = {};
      PredicateCalls::InEnvironment(env, [&] {
        f[0] = RunFilter(S().predicate, Kind::kPermanent, v);
        f[1] = RunFilter(S().predicate, Kind::kLargestDifference, v);
      });
      for (const Detail::FilterOutcome& o : f) EXPECT_EQ((o.det > 0) - (o.det < 0), oracle);
    }
  }
  EXPECT_GT(refused, 190);
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, FilterTest, testing::ValuesIn(PredicateCalls::kShapes),
                         [](const testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

}  // namespace
