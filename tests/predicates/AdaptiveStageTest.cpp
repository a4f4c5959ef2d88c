// The error-free transformations, the expansion kernels and the adaptive and
// exact-difference stages against GMP: each transformation and kernel on its
// defining identity; each stage, with Dekker's products and with fused
// multiply-adds, sound (a sign it gives is the exact one), complete (it
// decides whatever lies beyond twice the bound the code derived), deciding an
// exact zero exactly when every difference is exact, and passing on outside
// the input range the code derived; and the public entry points, whose
// adaptive stage must give the same signs in every floating-point environment
// a caller may be in.
#include "predicates/Adaptive.h"
#include "predicates/ErrorFreeTransformations.h"
#include "predicates/Expansions.h"
#include "predicates/Shapes.h"

#include "PredicateCalls.h"
#include "oracle/PredicateOracle.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace Detail = QELExpPredicates::Detail;
using Detail::Pair;
using PredicateCalls::Point;
using PredicateCalls::Points;
using PredicateCalls::Predicate;
using PredicateCalls::Shape;

std::mt19937_64 Seeded() {
  return std::mt19937_64(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
}

std::string Hex(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}

// A double with a random 53-bit significand, sign and the given exponent:
// m 2^(e - 52) with 2^52 <= m < 2^53.
double RandomDouble(std::mt19937_64& rng, int exponent) {
  const std::uint64_t m = (rng() >> 11) | (std::uint64_t{1} << 52);
  const double x = std::ldexp(static_cast<double>(m), exponent - 52);
  return rng() & 1 ? -x : x;
}

// Significant bits of a double: from its highest to its lowest set bit.
int SignificantBits(double x) {
  if (x == 0) return 0;
  int e = 0;
  const double f = std::frexp(std::fabs(x), &e);
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  return 53 - std::countr_zero(m);
}

// --- the transformations -----------------------------------------------------------

TEST(ErrorFreeTransformations, TwoSumAndTwoDiffAreExactSums) {
  std::mt19937_64 rng = Seeded();
  // Exponents that cancel, that lie far apart, that reach the subnormal range
  // and the top of the range.
  const int exponents[][2] = {{0, 0},    {0, -1},        {0, -30},       {0, -53},       {0, -54},     {0, -80},
                              {100, 40}, {-1000, -1022}, {-1022, -1022}, {-1060, -1070}, {1000, 1020}, {1022, 1022}};
  for (const auto& e : exponents) {
    for (int i = 0; i < 2000; ++i) {
      double a = RandomDouble(rng, e[0]), b = RandomDouble(rng, e[1]);
      if (i % 3 == 0) b = std::nextafter(-a, 0.0);                     // heavy cancellation
      if (e[0] == 1022 && e[1] == 1022 && (a > 0) == (b > 0)) b = -b;  // no overflow
      SCOPED_TRACE(Hex(a) + " " + Hex(b));
      const Pair s = Detail::TwoSum(a, b), d = Detail::TwoDiff(a, b);
      EXPECT_EQ(s.hi, a + b);
      EXPECT_EQ(d.hi, a - b);
      EXPECT_EQ(mpq_class(s.hi) + mpq_class(s.lo), mpq_class(a) + mpq_class(b));
      EXPECT_EQ(mpq_class(d.hi) + mpq_class(d.lo), mpq_class(a) - mpq_class(b));
      // The error is below half an ulp of the rounded sum.
      EXPECT_LE(std::fabs(s.lo), std::fabs(s.hi) * 0x1p-53);
      EXPECT_LE(std::fabs(d.lo), std::fabs(d.hi) * 0x1p-53);
    }
  }
}

TEST(ErrorFreeTransformations, SplitGivesTwoHalvesOfAtMost26Bits) {
  std::mt19937_64 rng = Seeded();
  for (const int e : {0, 1, -1, 52, 53, -300, 500, 995, -1000, -1022, -1050, -1074}) {
    for (int i = 0; i < 2000; ++i) {
      const double a = e == -1074 ? static_cast<double>(rng() % 64) * 0x1p-1074 : RandomDouble(rng, e);
      SCOPED_TRACE(Hex(a));
      const Pair s = Detail::Split(a);
      EXPECT_EQ(mpq_class(s.hi) + mpq_class(s.lo), mpq_class(a));
      EXPECT_LE(SignificantBits(s.hi), 26);
      EXPECT_LE(SignificantBits(s.lo), 26);
    }
  }
}

struct FusedProducts {
  static Pair TwoProduct(double a, double b) {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
  }
};

TEST(ErrorFreeTransformations, TwoProductIsAnExactProductWhereItsLowestBitsAllow) {
  std::mt19937_64 rng = Seeded();
  // Exponents of the two factors' leading bits: ordinary, near the top of
  // Split's range, and pairs whose lowest bits (52 below) multiply to exactly
  // 2^-1074 (the error of the product may then need the smallest subnormal),
  // or to a little more.
  const int exponents[][2] = {{0, 0},       {30, -30},    {995, 27},    {995, -995}, {-300, -300},
                              {-448, -522}, {-485, -485}, {-200, -770}, {-480, -480}};
  for (const auto& e : exponents) {
    for (int i = 0; i < 2000; ++i) {
      const double a = RandomDouble(rng, e[0]), b = RandomDouble(rng, e[1]);
      SCOPED_TRACE(Hex(a) + " " + Hex(b));
      const mpq_class exact = mpq_class(a) * mpq_class(b);
      const Pair dekker = Detail::TwoProduct(a, b), fused = FusedProducts::TwoProduct(a, b);
      EXPECT_EQ(dekker.hi, a * b);
      EXPECT_EQ(mpq_class(dekker.hi) + mpq_class(dekker.lo), exact);
      EXPECT_EQ(mpq_class(fused.hi) + mpq_class(fused.lo), exact);
    }
  }
}

// --- the expansion kernels -------------------------------------------------------------

mpq_class SumOf(const double* e, int n) {
  mpq_class sum = 0;
  for (int i = 0; i < n; ++i) sum += mpq_class(e[i]);
  return sum;
}

// The exponent of the lowest set bit of a non-zero double.
int LowestBit(double x) {
  int e = 0;
  const double f = std::frexp(std::fabs(x), &e);
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  return e - 53 + std::countr_zero(m);
}

// No zeros, and each component below the lowest set bit of the next one (so
// magnitudes increase and no two components overlap).
bool NonOverlapping(const double* e, int n) {
  for (int i = 0; i < n; ++i) {
    if (e[i] == 0) return false;
    if (i > 0 && !(std::fabs(e[i - 1]) < std::ldexp(1.0, LowestBit(e[i])))) return false;
  }
  return true;
}

// A random non-overlapping expansion: the distilled sum of a few doubles of
// scattered magnitudes, built with the kernel under test from one-component
// expansions (the test of the sum checks it against GMP as it goes).
std::vector<double> RandomExpansion(std::mt19937_64& rng, int terms, int exponent) {
  std::vector<double> e;
  for (int t = 0; t < terms; ++t) {
    const double x = RandomDouble(rng, exponent - static_cast<int>(rng() % 120));
    std::vector<double> sum(e.size() + 1);
    sum.resize(static_cast<std::size_t>(Detail::SumExpansions<Detail::DekkerProducts>(e.data(), static_cast<int>(e.size()), &x, 1, sum.data())));
    e = sum;
  }
  return e;
}

TEST(ExpansionKernels, SumsAndScalesAreExactAndNonOverlapping) {
  std::mt19937_64 rng = Seeded();
  for (int i = 0; i < 3000; ++i) {
    const std::vector<double> e = RandomExpansion(rng, 1 + i % 6, 100), f = RandomExpansion(rng, 1 + i % 5, 60);
    ASSERT_TRUE(NonOverlapping(e.data(), static_cast<int>(e.size())));
    std::vector<double> h(e.size() + f.size()), g(2 * e.size());
    const int hn = Detail::SumExpansions<Detail::DekkerProducts>(e.data(), static_cast<int>(e.size()), f.data(),
                                                                 static_cast<int>(f.size()), h.data());
    EXPECT_EQ(SumOf(h.data(), hn), SumOf(e.data(), static_cast<int>(e.size())) + SumOf(f.data(), static_cast<int>(f.size())));
    EXPECT_TRUE(NonOverlapping(h.data(), hn));
    const double b = RandomDouble(rng, static_cast<int>(rng() % 60) - 30);
    for (const bool fused : {false, true}) {
      const int gn = fused ? Detail::ScaleExpansion<FusedProducts>(e.data(), static_cast<int>(e.size()), b, g.data())
                           : Detail::ScaleExpansion<Detail::DekkerProducts>(e.data(), static_cast<int>(e.size()), b, g.data());
      EXPECT_EQ(SumOf(g.data(), gn), SumOf(e.data(), static_cast<int>(e.size())) * mpq_class(b));
      EXPECT_TRUE(NonOverlapping(g.data(), gn));
    }
  }
}

// --- the stages, directly ---------------------------------------------------------------

template <class S, std::size_t... I>
typename S::Arguments Arguments(const Points& v, std::index_sequence<I...>) {
  return {v[I].data()...};
}

// The adaptive stage of one predicate with one kind of product, and the
// exact-difference stage where it finds every difference exact, as the
// library chains them; or the exact-difference stage alone.
template <class S, class Products>
int Stage(const Points& v, bool exactDifferencesOnly) {
  const typename S::Arguments p = Arguments<S>(v, std::make_index_sequence<S::kPoints>());
  if (exactDifferencesOnly) return Detail::ExactDifferenceStage<S, Products>(p, false);
  const int s = Detail::AdaptiveStage<S, Products>(p);
  return s == Detail::kExactDifferences ? Detail::ExactDifferenceStage<S, Products>(p, true) : s;
}

template <class Products>
int Stage(Predicate p, const Points& v, bool exactDifferencesOnly = false) {
  switch (p) {
    case Predicate::kOrient2d: return Stage<Detail::Orient2dShape, Products>(v, exactDifferencesOnly);
    case Predicate::kOrient3d: return Stage<Detail::Orient3dShape, Products>(v, exactDifferencesOnly);
    case Predicate::kInCircle: return Stage<Detail::InCircleShape, Products>(v, exactDifferencesOnly);
    case Predicate::kInSphere: return Stage<Detail::InSphereShape, Products>(v, exactDifferencesOnly);
  }
  return 99;
}

// The determinant exactly, and the permanent its bound is a multiple of: the
// stage's expression tree on the magnitudes of the rounded differences.
struct Node {
  mpq_class value;
  mpq_class permanent;
};

Node Leaf(double p, double q) { return {mpq_class(p) - mpq_class(q), abs(mpq_class(p - q))}; }
Node operator*(const Node& x, const Node& y) { return {x.value * y.value, x.permanent * y.permanent}; }
Node operator+(const Node& x, const Node& y) { return {x.value + y.value, x.permanent + y.permanent}; }
Node operator-(const Node& x, const Node& y) { return {x.value - y.value, x.permanent + y.permanent}; }

Node Determinant(Predicate p, const Points& v) {
  const auto d = [&v](std::size_t point, std::size_t last, std::size_t k) { return Leaf(v[point][k], v[last][k]); };
  switch (p) {
    case Predicate::kOrient2d: return d(1, 0, 0) * d(2, 0, 1) - d(1, 0, 1) * d(2, 0, 0);
    case Predicate::kOrient3d: {
      const auto minor = [&](std::size_t i, std::size_t j) {
        return d(i, 3, 0) * d(j, 3, 1) - d(j, 3, 0) * d(i, 3, 1);
      };
      return d(0, 3, 2) * minor(1, 2) + d(1, 3, 2) * minor(2, 0) + d(2, 3, 2) * minor(0, 1);
    }
    case Predicate::kInCircle: {
      const auto minor = [&](std::size_t i, std::size_t j) {
        return d(i, 3, 0) * d(j, 3, 1) - d(j, 3, 0) * d(i, 3, 1);
      };
      const auto lift = [&](std::size_t i) { return d(i, 3, 0) * d(i, 3, 0) + d(i, 3, 1) * d(i, 3, 1); };
      return lift(0) * minor(1, 2) + lift(1) * minor(2, 0) + lift(2) * minor(0, 1);
    }
    case Predicate::kInSphere: {
      const auto minor = [&](std::size_t i, std::size_t j) {
        return d(i, 4, 0) * d(j, 4, 1) - d(j, 4, 0) * d(i, 4, 1);
      };
      const auto z = [&](std::size_t i) { return d(i, 4, 2); };
      const auto lift = [&](std::size_t i) {
        return d(i, 4, 0) * d(i, 4, 0) + d(i, 4, 1) * d(i, 4, 1) + d(i, 4, 2) * d(i, 4, 2);
      };
      const Node abc = z(0) * minor(1, 2) - z(1) * minor(0, 2) + z(2) * minor(0, 1);
      const Node bcd = z(1) * minor(2, 3) - z(2) * minor(1, 3) + z(3) * minor(1, 2);
      const Node cda = z(2) * minor(3, 0) + z(3) * minor(0, 2) + z(0) * minor(2, 3);
      const Node dab = z(3) * minor(0, 1) + z(0) * minor(1, 3) + z(1) * minor(3, 0);
      return (lift(3) * abc - lift(2) * dab) + (lift(1) * cda - lift(0) * bcd);
    }
  }
  return {};
}

// The constants K of the bounds K u^2 P and the input ranges, as the code
// derives them from the polynomials' types.
struct Limits {
  int boundConstant;
  int lowExponent;
  int highExponent;
};

template <class S>
Limits LimitsOf() {
  using Root = decltype(S::Polynomial(std::declval<Detail::ApproximationLeaves<Detail::DekkerProducts>&>(),
                                      std::declval<typename S::Arguments>()));
  const Detail::Window range = Detail::AdaptiveRange<S>();
  return {Detail::AdaptiveBoundConstant<Root>(), range.low, range.high};
}

Limits LimitsOf(Predicate p) {
  switch (p) {
    case Predicate::kOrient2d: return LimitsOf<Detail::Orient2dShape>();
    case Predicate::kOrient3d: return LimitsOf<Detail::Orient3dShape>();
    case Predicate::kInCircle: return LimitsOf<Detail::InCircleShape>();
    case Predicate::kInSphere: return LimitsOf<Detail::InSphereShape>();
  }
  return {};
}

// The derivation's constants, as the comments of Adaptive.h state them: the
// types must reproduce them.
TEST(AdaptiveStageConstants, TheTypesReproduceTheDerivation) {
  const int expected[] = {16, 64, 112, 228};
  for (const Shape& s : PredicateCalls::kShapes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(LimitsOf(s.predicate).boundConstant, expected[static_cast<int>(s.predicate)]);
  }
}

struct StageCase {
  const Shape* shape;
  bool fused;
};

void PrintTo(const StageCase& stage, std::ostream* out) {
  *out << stage.shape->name << (stage.fused ? " with fused products" : " with Dekker's products");
}

std::string Name(const testing::TestParamInfo<StageCase>& stage) {
  return std::string(stage.param.shape->name) + (stage.param.fused ? "Fused" : "Dekker");
}

std::vector<StageCase> AllStages() {
  std::vector<StageCase> cases;
  for (const Shape& s : PredicateCalls::kShapes) {
    cases.push_back({&s, false});
    cases.push_back({&s, true});
  }
  return cases;
}

class AdaptiveStageTest : public testing::TestWithParam<StageCase> {
 protected:
  AdaptiveStageTest() : rng_(Seeded()) {}

  const Shape& S() const { return *GetParam().shape; }
  Predicate P() const { return S().predicate; }
  std::size_t Dimension() const { return static_cast<std::size_t>(S().dimension); }

  int Run(const Points& v, bool exactDifferencesOnly = false) const {
    return GetParam().fused ? Stage<FusedProducts>(P(), v, exactDifferencesOnly)
                            : Stage<Detail::DekkerProducts>(P(), v, exactDifferencesOnly);
  }

  int Oracle(const Points& v) const {
    return PredicateOracle::Sign(v, S().dimension, P() == Predicate::kInCircle || P() == Predicate::kInSphere);
  }

  std::string Describe(const Points& v) const {
    std::string out = S().name;
    for (const Point& p : v) {
      out += " (";
      for (std::size_t i = 0; i < Dimension(); ++i) out += (i ? ", " : "") + Hex(p[i]);
      out += ")";
    }
    return out;
  }

  // A sign the stage gives is the oracle's and never 0; past twice the bound
  // it must give one. Returns whether it decided.
  bool ExpectSoundAndComplete(const Points& v) {
    SCOPED_TRACE(Describe(v));
    const int got = Run(v);
    const int oracle = Oracle(v);
    const Node exact = Determinant(P(), v);
    EXPECT_EQ(sgn(exact.value), oracle) << "the test's own determinant disagrees with the oracle";
    // A zero is decided only from exact differences, where it is exact too
    // (DecidesAnExactZeroExactlyFromExactDifferences).
    if (got != Detail::kUndecided) {
      EXPECT_EQ(got, oracle);
    }
    const mpq_class twiceTheBound = mpq_class(2 * LimitsOf(P()).boundConstant) * mpq_class(0x1p-106) * exact.permanent;
    if (abs(exact.value) > twiceTheBound) {
      EXPECT_NE(got, Detail::kUndecided) << "a determinant past twice the bound";
    }
    return got != Detail::kUndecided;
  }

  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  Points Random() {
    Points v(static_cast<std::size_t>(S().points), Point{0, 0, 0});
    for (Point& p : v)
      for (std::size_t i = 0; i < Dimension(); ++i) p[i] = Uniform(-1, 1);
    return v;
  }

  // On a line, plane, circle or sphere as the doubles round it, the last
  // point then moved by a few ulps: the filters' bounds rarely decide these.
  Points NearlyDegenerate() {
    Points v = Random();
    Point& last = v.back();
    if (P() == Predicate::kOrient2d || P() == Predicate::kOrient3d) {
      last = v[0];
      for (std::size_t j = 1; j + 1 < v.size(); ++j) {
        const double t = Uniform(-2, 2);
        for (std::size_t k = 0; k < Dimension(); ++k) last[k] += t * (v[j][k] - v[0][k]);
      }
    } else {
      const Point centre{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
      const double r = Uniform(0.1, 2);
      for (Point& p : v) {
        const double theta = Uniform(0, 6.283185307179586), phi = Dimension() == 3 ? Uniform(-1.5, 1.5) : 0.0;
        p = centre;
        p[0] += r * std::cos(theta) * std::cos(phi);
        p[1] += r * std::sin(theta) * std::cos(phi);
        if (Dimension() == 3) p[2] += r * std::sin(phi);
      }
    }
    for (std::size_t k = 0; k < Dimension(); ++k) {
      const int ulps = Int(-3, 3);
      for (int u = 0; u < std::abs(ulps); ++u) last[k] = std::nextafter(last[k], ulps > 0 ? HUGE_VAL : -HUGE_VAL);
    }
    return v;
  }

  // Exactly degenerate on small integers: every difference exact, the
  // determinant 0.
  Points ExactlyDegenerate() {
    Points v;
    if (P() == Predicate::kOrient2d || P() == Predicate::kOrient3d) {
      for (int i = 0; i + 1 < S().points; ++i) {
        Point p{0, 0, 0};
        for (std::size_t k = 0; k < Dimension(); ++k) p[k] = Int(-1000, 1000);
        v.push_back(p);
      }
      Point last = v[0];
      for (std::size_t j = 1; j < v.size(); ++j) {
        const int t = Int(-3, 3);
        for (std::size_t k = 0; k < Dimension(); ++k) last[k] += t * (v[j][k] - v[0][k]);
      }
      v.push_back(last);
      return v;
    }
    // Corners of a box lie on one sphere, of a rectangle on one circle.
    const Point centre{double(Int(-100, 100)), double(Int(-100, 100)), double(Int(-100, 100))};
    const Point half{double(Int(1, 50)), double(Int(1, 50)), double(Int(1, 50))};
    std::vector<int> corners(std::size_t{1} << Dimension());
    for (std::size_t i = 0; i < corners.size(); ++i) corners[i] = static_cast<int>(i);
    std::shuffle(corners.begin(), corners.end(), rng_);
    for (int i = 0; i < S().points; ++i) {
      Point p{0, 0, 0};
      for (std::size_t k = 0; k < Dimension(); ++k)
        p[k] = centre[k] + ((corners[static_cast<std::size_t>(i)] >> k) & 1 ? half[k] : -half[k]);
      v.push_back(p);
    }
    return v;
  }

  Points Scaled(Points v, int exponent) const {
    for (Point& p : v)
      for (std::size_t k = 0; k < Dimension(); ++k) p[k] = std::ldexp(p[k], exponent);
    return v;
  }

  std::mt19937_64 rng_;
};

TEST_P(AdaptiveStageTest, DecidesNearlyDegenerateInputsWithTheExactSign) {
  int decided = 0;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    decided += ExpectSoundAndComplete(NearlyDegenerate());
    ExpectSoundAndComplete(Random());
    // Every difference exact: coordinates on a coarse grid.
    Points coarse = NearlyDegenerate();
    for (Point& p : coarse)
      for (std::size_t k = 0; k < Dimension(); ++k) p[k] = std::round(p[k] * 0x1p20) * 0x1p-20;
    ExpectSoundAndComplete(coarse);
  }
  // Nearly every such determinant lies far beyond u^2 times its permanent.
  EXPECT_GT(decided, n * 9 / 10);
}

// No bound tells an exact zero from a tiny value: with every difference
// exact the exact-difference stage decides it exactly, through the adaptive
// stage or on its own; with a rounded difference both must pass.
TEST_P(AdaptiveStageTest, DecidesAnExactZeroExactlyFromExactDifferences) {
  for (int i = 0; i < 500; ++i) {
    for (const Points& v : {ExactlyDegenerate(), Scaled(ExactlyDegenerate(), Int(-100, 100))}) {
      SCOPED_TRACE(Describe(v));
      ASSERT_EQ(Oracle(v), 0);
      EXPECT_EQ(Run(v), 0);
      EXPECT_EQ(Run(v, true), 0);
    }
    // On the diagonal, at magnitudes far apart: exactly degenerate, but the
    // differences round.
    Points diagonal;
    for (int j = 0; j < S().points; ++j) {
      const double t = std::ldexp(Uniform(0.5, 1), 20 * j - 30);
      diagonal.push_back({t, t, t});
    }
    SCOPED_TRACE(Describe(diagonal));
    const int sign = Oracle(diagonal);
    if (P() == Predicate::kOrient2d || P() == Predicate::kOrient3d) {
      ASSERT_EQ(sign, 0);  // collinear points
    }
    const int got = Run(diagonal);
    EXPECT_TRUE(sign == 0 ? got == Detail::kUndecided : got == sign || got == Detail::kUndecided) << got;
    EXPECT_EQ(Run(diagonal, true), Detail::kUndecided);
  }
  // Coincident points: every difference is an exact zero.
  EXPECT_EQ(Run(Points(static_cast<std::size_t>(S().points), Point{0.75, -3, 1e-3})), 0);
}

TEST_P(AdaptiveStageTest, PassesOnOutsideItsRangeAndDecidesAtItsEdges) {
  const Limits& limits = LimitsOf(P());
  int inside = 0;
  for (int i = 0; i < 400; ++i) {
    const Points v = NearlyDegenerate();
    double smallest = HUGE_VAL, largest = 0;
    for (const Point& p : v) {
      for (std::size_t k = 0; k < Dimension(); ++k) {
        if (p[k] != 0) smallest = std::min(smallest, std::fabs(p[k]));
        largest = std::max(largest, std::fabs(p[k]));
      }
    }
    // Scaled so that the smallest coordinate lies in [2^l, 2^(l + 1)), then
    // once more below 2^l; and the largest in (2^(h - 1), 2^h], then above.
    const int toLow = limits.lowExponent - std::ilogb(smallest);
    const int toHigh = limits.highExponent - static_cast<int>(std::ceil(std::log2(largest)));
    for (const int exponent : {toLow, toHigh}) {
      const Points edge = Scaled(v, exponent);
      inside += ExpectSoundAndComplete(edge);
      SCOPED_TRACE(Describe(edge));
      EXPECT_EQ(Run(Scaled(v, exponent == toLow ? exponent - 1 : exponent + 1)), Detail::kUndecided);
    }
  }
  EXPECT_GT(inside, 400);
}

TEST_P(AdaptiveStageTest, PassesOnInfinitiesAndNaNs) {
  for (const double bad : {HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN()}) {
    for (std::size_t point = 0; point < static_cast<std::size_t>(S().points); ++point) {
      Points v = NearlyDegenerate();
      v[point][static_cast<std::size_t>(Int(0, S().dimension - 1))] = bad;
      EXPECT_EQ(Run(v), Detail::kUndecided);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllStages, AdaptiveStageTest, testing::ValuesIn(AllStages()), Name);

// orient2d and orient3d on integer points with determinant +-1 and growing
// permanent, translated so that some differences round: the stage decides
// while the determinant clears its bound and passes on once it cannot.
TEST(AdaptiveStageBoundary, TinyDeterminantsAreDecidedUntilTheBoundStopsThem) {
  std::mt19937_64 rng = Seeded();
  const auto check = [](Predicate p, const Points& v, int sign) {
    const int got = p == Predicate::kOrient2d
                        ? Detail::AdaptiveStage<Detail::Orient2dShape, Detail::DekkerProducts>({v[0].data(), v[1].data(), v[2].data()})
                        : Detail::AdaptiveStage<Detail::Orient3dShape, Detail::DekkerProducts>(
                              {v[0].data(), v[1].data(), v[2].data(), v[3].data()});
    // Exact differences with the bound undecided: left to the next stage.
    if (got != Detail::kUndecided && got != Detail::kExactDifferences) {
      EXPECT_EQ(got, sign);
    }
    return got != Detail::kUndecided && got != Detail::kExactDifferences;
  };
  // Cassini: F(n+1) F(n-1) - F(n)^2 = (-1)^n, and the permanent about 2 F(n)^2.
  std::vector<double> fibonacci = {0, 1};
  while (fibonacci.back() < 0x1p52)
    fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
  int decided = 0, passed = 0;
  for (std::size_t n = 20; n + 1 < fibonacci.size(); ++n) {
    // a = (-c, -c) with c = 3 2^-60 makes every difference round, so the
    // bound decides, not the exact shortcut; E becomes (-1)^n + c F(n-3),
    // of the same sign.
    const double c = 0x3p-60;
    const Points v = {{-c, -c, 0}, {fibonacci[n + 1], fibonacci[n], 0}, {fibonacci[n], fibonacci[n - 1], 0}};
    SCOPED_TRACE(n);
    const int sign = n % 2 ? -1 : 1;
    ASSERT_EQ(PredicateOracle::Sign(v, 2, false), sign);
    (check(Predicate::kOrient2d, v, sign) ? decided : passed) += 1;
    // |E| / P = 1 / (2 F(n)^2) against the bound 16 u^2.
    if (fibonacci[n] < 0x1p48) {
      EXPECT_TRUE(check(Predicate::kOrient2d, v, sign));
    }
    if (fibonacci[n] > 0x1p51) {
      EXPECT_FALSE(check(Predicate::kOrient2d, v, sign));
    }
  }
  EXPECT_GT(decided, 0);
  EXPECT_GT(passed, 0);
  // Unimodular 3x3 matrices with entries growing towards 2^50 as the points
  // a, b, c, with d at a translation t that makes the differences round.
  for (int i = 0; i < 2000; ++i) {
    const int bits = 10 + i % 40;
    std::int64_t m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // L U with unit diagonals: determinant 1.
    const auto r = [&] {
      return static_cast<std::int64_t>(rng() % (std::uint64_t{1} << (bits / 2))) - (std::int64_t{1} << (bits / 2 - 1));
    };
    const std::int64_t l10 = r(), l20 = r(), l21 = r(), u01 = r(), u02 = r(), u12 = r();
    const std::int64_t lower[3][3] = {{1, 0, 0}, {l10, 1, 0}, {l20, l21, 1}};
    const std::int64_t upper[3][3] = {{1, u01, u02}, {0, 1, u12}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        m[a][b] = 0;
        for (int k = 0; k < 3; ++k) m[a][b] += lower[a][k] * upper[k][b];
      }
    const double t = i % 2 ? 0.0 : 0.1;
    Points v;
    for (int a = 0; a < 3; ++a) v.push_back({double(m[a][0]) + t, double(m[a][1]) + t, double(m[a][2]) + t});
    v.push_back({t, t, t});
    check(Predicate::kOrient3d, v, PredicateOracle::Sign(v, 3, false));
  }
}

// --- through the public entry points, in every environment -------------------------------

class AdaptiveStageEnvironmentTest : public testing::TestWithParam<Shape> {};

TEST_P(AdaptiveStageEnvironmentTest, GivesTheSameSignsInEveryEnvironment) {
  const Shape& s = GetParam();
  std::mt19937_64 rng = Seeded();
  std::uniform_real_distribution<double> uniform(-1, 1);
  const bool lifted = s.predicate == Predicate::kInCircle || s.predicate == Predicate::kInSphere;
  // Nearly degenerate cases that the filter leaves to the adaptive stage.
  std::vector<Points> cases;
  std::vector<int> signs;
  for (int i = 0; cases.size() < 200 && i < 100000; ++i) {
    Points v;
    for (int j = 0; j < s.points; ++j) {
      Point p{0, 0, 0};
      for (int k = 0; k < s.dimension; ++k) p[static_cast<std::size_t>(k)] = uniform(rng);
      v.push_back(p);
    }
    // The last point pushed onto the others' line, plane, circle or sphere
    // by bisection along its first coordinate, in doubles.
    double lo = -4, hi = 4;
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
    QELExpPredicates::ResetStageCounts();
    const int filtered = PredicateCalls::Filtered(s.predicate, v);
    if (QELExpPredicates::GetStageCounts().adaptive != 1) continue;
    const int oracle = PredicateOracle::Sign(v, s.dimension, lifted);
    ASSERT_EQ(filtered, oracle);
    cases.push_back(v);
    signs.push_back(oracle);
  }
  ASSERT_GE(cases.size(), 100u);
  for (const PredicateCalls::Environment& e : PredicateCalls::kEnvironments) {
    SCOPED_TRACE(e.name);
    QELExpPredicates::ResetStageCounts();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The plain calls where inexact does not trap, the quiet ones where it
      // does (PredicatesTest runs both everywhere they may run).
      int got[3] = {};
      EXPECT_TRUE(PredicateCalls::InEnvironment(
          e,
          [&] {
            got[0] = e.inexactTraps ? PredicateCalls::Quiet(s.predicate, cases[i])
                                    : PredicateCalls::Filtered(s.predicate, cases[i]);
            got[1] = e.inexactTraps ? PredicateCalls::CQuiet(s.predicate, cases[i])
                                    : PredicateCalls::CFiltered(s.predicate, cases[i]);
            got[2] = PredicateCalls::CxxBatchOfOne(s, cases[i]);
          },
          !e.inexactTraps));
      for (const int g : got) EXPECT_EQ(g, signs[i]);
    }
    // The same stage decided them as in the default environment.
    EXPECT_EQ(QELExpPredicates::GetStageCounts().adaptive, 3 * cases.size());
    EXPECT_EQ(QELExpPredicates::GetStageCounts().exact, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, AdaptiveStageEnvironmentTest, testing::ValuesIn(PredicateCalls::kShapes),
                         [](const testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

}  // namespace
