// Orientations of constructed points against GMP: every point built exactly
// as rationals by Gaussian elimination, then the determinant of the rational
// points. Both interfaces, filtered and exact, on random mixes of kinds, on
// points exactly on a line or plane and a few ulps off it, on nearly parallel
// constructions, at extreme scales, in every rounding mode; and the refused
// constructions.
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpImplicitPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>
#include <qelexp_predicates.h>

#include "PredicateCalls.h"
#include "support/FloatingPointControl.h"
#include "oracle/ConstructionOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using PredicateCalls::ArenaHold;
using PredicateCalls::Nudge;


using ConstructionOracle::Rational;
using QELExpPredicates::Point2;
using QELExpPredicates::Point3;
using Coordinates = std::array<double, 3>;

// Kinds as both interfaces number them.
constexpr unsigned kExplicit = 0;
constexpr unsigned kIntersection = 1;  // plane
constexpr unsigned kLinePlane = 1;     // space
constexpr unsigned kThreePlanes = 2;   // space

/// A point as the test describes it: its kind and the input points it is
/// built from (1 for an explicit point, 4, 5 or 9 for a construction).
struct Recipe {
  int dimension;
  unsigned kind;
  std::vector<Coordinates> inputs;
};

std::size_t InputCount(int dimension, unsigned kind) {
  if (kind == kExplicit) return 1;
  if (dimension == 2) return 4;
  return kind == kLinePlane ? 5 : 9;
}

std::string Describe(const Recipe& s) {
  static const char* const kNames2[] = {"explicit", "intersection"};
  static const char* const kNames3[] = {"explicit", "line-plane", "three-planes"};
  std::string out = s.dimension == 2 ? kNames2[s.kind] : kNames3[s.kind];
  char buf[48];
  for (const Coordinates& p : s.inputs) {
    out += " (";
    for (int i = 0; i < s.dimension; ++i) {
      std::snprintf(buf, sizeof buf, i ? ", %a" : "%a", p[static_cast<std::size_t>(i)]);
      out += buf;
    }
    out += ")";
  }
  return out;
}

std::string Describe(const std::vector<Recipe>& recipes) {
  std::string out;
  for (const Recipe& s : recipes) out += "\n  " + Describe(s);
  return out;
}

/// The rational point, or nothing when the construction has no single point.
ConstructionOracle::Solution Exact(const Recipe& s) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  if (s.kind == kExplicit) {
    std::vector<Rational> x;
    for (int i = 0; i < s.dimension; ++i) x.emplace_back(s.inputs[0][static_cast<std::size_t>(i)]);
    return x;
  }
  if (s.dimension == 2) return ConstructionOracle::Intersection(p(0), p(1), p(2), p(3));
  if (s.kind == kLinePlane) return ConstructionOracle::LinePlane(p(0), p(1), p(2), p(3), p(4));
  return ConstructionOracle::ThreePlanes({p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8)});
}

Point2 Make2(const Recipe& s) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  return s.kind == kExplicit ? Point2::Explicit(p(0)) : Point2::Intersection(p(0), p(1), p(2), p(3));
}

Point3 Make3(const Recipe& s) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  if (s.kind == kExplicit) return Point3::Explicit(p(0));
  if (s.kind == kLinePlane) return Point3::LinePlane(p(0), p(1), p(2), p(3), p(4));
  return Point3::ThreePlanes(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8));
}

int MakeC(const Recipe& s, qelexp_point2* out) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  return s.kind == kExplicit ? qelexp_point2_explicit(out, p(0))
                             : qelexp_point2_intersection(out, p(0), p(1), p(2), p(3));
}

int MakeC(const Recipe& s, qelexp_point3* out) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  if (s.kind == kExplicit) return qelexp_point3_explicit(out, p(0));
  if (s.kind == kLinePlane) return qelexp_point3_line_plane(out, p(0), p(1), p(2), p(3), p(4));
  return qelexp_point3_three_planes(out, p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8));
}

/// Both interfaces, filtered and exact, agree with the oracle; returns the
/// oracle's sign. Every construction must have a point.
int ExpectAgreement(const std::vector<Recipe>& recipes) {
  SCOPED_TRACE(Describe(recipes));
  std::vector<std::vector<Rational>> exact;
  for (const Recipe& s : recipes) {
    ConstructionOracle::Solution x = Exact(s);
    if (!x) {
      ADD_FAILURE() << "the test made a construction without a point";
      return 99;
    }
    exact.push_back(std::move(*x));
  }
  const int oracle = ConstructionOracle::Orientation(exact);
  if (recipes[0].dimension == 2) {
    const Point2 a = Make2(recipes[0]), b = Make2(recipes[1]), c = Make2(recipes[2]);
    EXPECT_EQ(QELExpPredicates::Orient2d(a, b, c), oracle);
    EXPECT_EQ(QELExpPredicates::Orient2dExact(a, b, c), oracle);
    qelexp_point2 p[3];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MakeC(recipes[static_cast<std::size_t>(i)], &p[i]), 0);
    EXPECT_EQ(qelexp_orient2d_points(&p[0], &p[1], &p[2]), oracle);
    EXPECT_EQ(qelexp_orient2d_points_exact(&p[0], &p[1], &p[2]), oracle);
  } else {
    const Point3 a = Make3(recipes[0]), b = Make3(recipes[1]), c = Make3(recipes[2]), d = Make3(recipes[3]);
    EXPECT_EQ(QELExpPredicates::Orient3d(a, b, c, d), oracle);
    EXPECT_EQ(QELExpPredicates::Orient3dExact(a, b, c, d), oracle);
    qelexp_point3 p[4];
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MakeC(recipes[static_cast<std::size_t>(i)], &p[i]), 0);
    EXPECT_EQ(qelexp_orient3d_points(&p[0], &p[1], &p[2], &p[3]), oracle);
    EXPECT_EQ(qelexp_orient3d_points_exact(&p[0], &p[1], &p[2], &p[3]), oracle);
  }
  return oracle;
}

/// Whether the construction has a point, as the oracle and both interfaces
/// see it: the C++ one throws std::invalid_argument exactly when the oracle
/// finds no single point, and the C one returns QELEXP_DEGENERATE.
bool ExpectSameConstructibility(const Recipe& s) {
  SCOPED_TRACE(Describe(s));
  const bool constructible = Exact(s).has_value();
  bool made = false;
  try {
    if (s.dimension == 2) {
      Make2(s);
    } else {
      Make3(s);
    }
    made = true;
  } catch (const std::invalid_argument&) {
  }
  EXPECT_EQ(made, constructible);
  qelexp_point2 p2;
  qelexp_point3 p3;
  const int status = s.dimension == 2 ? MakeC(s, &p2) : MakeC(s, &p3);
  EXPECT_EQ(status, constructible ? 0 : QELEXP_DEGENERATE);
  return constructible;
}



class ImplicitPredicatesTest : public testing::Test {
 protected:
  ImplicitPredicatesTest() : rng_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}

  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  unsigned Kind(int dimension) { return static_cast<unsigned>(Int(0, dimension == 2 ? 1 : 2)); }

  Coordinates RandomPoint(int dimension, double lo = -1, double hi = 1) {
    Coordinates p{0, 0, 0};
    for (int i = 0; i < dimension; ++i) p[static_cast<std::size_t>(i)] = Uniform(lo, hi);
    return p;
  }

  Recipe Random(int dimension, unsigned kind) {
    Recipe s{dimension, kind, {}};
    for (std::size_t i = 0; i < InputCount(dimension, kind); ++i) s.inputs.push_back(RandomPoint(dimension));
    return s;
  }

  // A query of random kinds with a point for every construction.
  std::vector<Recipe> RandomQuery(int dimension) {
    std::vector<Recipe> recipes;
    while (recipes.size() < static_cast<std::size_t>(dimension + 1)) {
      Recipe s = Random(dimension, Kind(dimension));
      if (Exact(s)) recipes.push_back(std::move(s));
    }
    return recipes;
  }

  // Points exactly on the line through a and b: intersections of that line
  // with random ones (its two points in either order, either line first),
  // and a and b themselves.
  Recipe OnLine(const Coordinates& a, const Coordinates& b) {
    switch (Int(0, 5)) {
      case 0: return {2, kExplicit, {a}};
      case 1: return {2, kExplicit, {b}};
      default: {
        Coordinates p = a, q = b;
        if (Int(0, 1)) std::swap(p, q);
        Recipe s{2, kIntersection, {p, q, RandomPoint(2), RandomPoint(2)}};
        if (Int(0, 1)) {
          std::swap(s.inputs[0], s.inputs[2]);
          std::swap(s.inputs[1], s.inputs[3]);
        }
        return s;
      }
    }
  }

  // Points exactly on the plane through r, s, t: lines through it, three
  // planes of which it is one (in any place, its points in any order), and r,
  // s, t themselves.
  Recipe OnPlane(const std::array<Coordinates, 3>& plane) {
    std::array<Coordinates, 3> pl = plane;
    std::shuffle(pl.begin(), pl.end(), rng_);
    switch (Int(0, 6)) {
      case 0: return {3, kExplicit, {pl[0]}};
      case 1:
      case 2:
      case 3: return {3, kLinePlane, {RandomPoint(3), RandomPoint(3), pl[0], pl[1], pl[2]}};
      default: {
        Recipe s{3, kThreePlanes, {}};
        const int place = Int(0, 2);
        for (int i = 0; i < 3; ++i) {
          for (int k = 0; k < 3; ++k) s.inputs.push_back(i == place ? pl[static_cast<std::size_t>(k)] : RandomPoint(3));
        }
        return s;
      }
    }
  }

  // Points exactly on the line through p and q in space: that line with
  // random planes, and p and q.
  Recipe OnSpaceLine(const Coordinates& p, const Coordinates& q) {
    switch (Int(0, 3)) {
      case 0: return {3, kExplicit, {p}};
      case 1: return {3, kExplicit, {q}};
      default: return {3, kLinePlane, {p, q, RandomPoint(3), RandomPoint(3), RandomPoint(3)}};
    }
  }

  // Moves one input coordinate of one point by 1 to 3 ulps.
  void NudgeOne(std::vector<Recipe>& recipes) {
    Recipe& s = recipes[static_cast<std::size_t>(Int(0, static_cast<int>(recipes.size()) - 1))];
    double& x = s.inputs[static_cast<std::size_t>(Int(0, static_cast<int>(s.inputs.size()) - 1))]
                        [static_cast<std::size_t>(Int(0, s.dimension - 1))];
    x = Nudge(x, Int(1, 3) * (Int(0, 1) ? 1 : -1));
  }

  // The query with every construction still having a point: nudging may
  // rarely make one degenerate.
  static bool AllConstructible(const std::vector<Recipe>& recipes) {
    for (const Recipe& s : recipes) {
      if (!Exact(s)) return false;
    }
    return true;
  }

  // The point's rational value rounded to doubles.
  static Coordinates Rounded(const Recipe& s) {
    const std::vector<Rational> x = *Exact(s);
    Coordinates p{0, 0, 0};
    for (std::size_t i = 0; i < x.size(); ++i) p[i] = x[i].get_d();
    return p;
  }

  ArenaHold hold_;
  std::mt19937_64 rng_;
};

TEST(ImplicitPredicatesKnown, HandMadeConfigurationsHaveTheUsualSigns) {
  // The signs of Orient2d and Orient3d, independently of the oracle.
  const double a[2] = {0, 0}, b[2] = {2, 0}, c[2] = {1, -1}, d[2] = {1, 1}, up[2] = {0, 1}, e[2] = {3, 0};
  const Point2 p = Point2::Intersection(a, b, c, d);  // (1, 0)
  const Point2 q = Point2::Intersection(c, d, a, b);  // the same point
  EXPECT_EQ(QELExpPredicates::Orient2d(p, Point2::Explicit(e), Point2::Explicit(up)), 1);
  EXPECT_EQ(QELExpPredicates::Orient2d(Point2::Explicit(e), p, Point2::Explicit(up)), -1);
  EXPECT_EQ(QELExpPredicates::Orient2d(p, Point2::Explicit(a), Point2::Explicit(e)), 0);
  EXPECT_EQ(QELExpPredicates::Orient2d(p, q, Point2::Explicit(up)), 0);

  // The line through (0, 0, -1) and (0, 0, 1) meets the plane z = 0 at the
  // origin; the planes x = 1, y = 1, z = 1 meet at (1, 1, 1).
  const double lp[3] = {0, 0, -1}, lq[3] = {0, 0, 1}, o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  const Point3 origin = Point3::LinePlane(lp, lq, o, x, y);
  const double x1[3][3] = {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, y1[3][3] = {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}},
               z1[3][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  const Point3 corner = Point3::ThreePlanes(x1[0], x1[1], x1[2], y1[0], y1[1], y1[2], z1[0], z1[1], z1[2]);
  const Point3 ex = Point3::Explicit(x), ey = Point3::Explicit(y), below = Point3::Explicit(lp);
  EXPECT_EQ(QELExpPredicates::Orient3d(origin, ex, ey, below), 1);
  EXPECT_EQ(QELExpPredicates::Orient3d(origin, ex, ey, corner), -1);
  EXPECT_EQ(QELExpPredicates::Orient3d(origin, ey, ex, corner), 1);
  const double on[3] = {5, -7, 0};
  EXPECT_EQ(QELExpPredicates::Orient3d(origin, ex, ey, Point3::Explicit(on)), 0);
}

TEST_F(ImplicitPredicatesTest, RandomMixesOfKindsAgreeWithGmp) {
  for (int dimension : {2, 3}) {
    for (int i = 0; i < 1500; ++i) {
      ExpectAgreement(RandomQuery(dimension));
      if (i % 256 == 0) hold_.Refresh();
    }
  }
}

TEST_F(ImplicitPredicatesTest, PointsOnOneLineOrPlaneAndAFewUlpsOffAgreeWithGmp) {
  for (int i = 0; i < 300; ++i) {
    // Plane: three points of one line, exactly collinear; then one input moved.
    const Coordinates a = RandomPoint(2), b = RandomPoint(2);
    std::vector<Recipe> line = {OnLine(a, b), OnLine(a, b), OnLine(a, b)};
    if (AllConstructible(line)) {
      EXPECT_EQ(ExpectAgreement(line), 0);
      NudgeOne(line);
      if (AllConstructible(line)) ExpectAgreement(line);
    }
    // The same intersection twice (its lines in either order), and any point.
    const Recipe p = Random(2, kIntersection);
    if (Exact(p)) {
      Recipe q = p;
      std::swap(q.inputs[0], q.inputs[2]);
      std::swap(q.inputs[1], q.inputs[3]);
      std::vector<Recipe> twice = {p, Random(2, Kind(2)), q};
      if (AllConstructible(twice)) {
        EXPECT_EQ(ExpectAgreement(twice), 0);
      }
    }
    // Space: four points of one plane, and four with three on one line.
    const std::array<Coordinates, 3> plane = {RandomPoint(3), RandomPoint(3), RandomPoint(3)};
    std::vector<Recipe> coplanar = {OnPlane(plane), OnPlane(plane), OnPlane(plane), OnPlane(plane)};
    if (AllConstructible(coplanar)) {
      EXPECT_EQ(ExpectAgreement(coplanar), 0);
      NudgeOne(coplanar);
      if (AllConstructible(coplanar)) ExpectAgreement(coplanar);
    }
    const Coordinates lp = RandomPoint(3), lq = RandomPoint(3);
    std::vector<Recipe> collinear = {OnSpaceLine(lp, lq), OnSpaceLine(lp, lq), OnSpaceLine(lp, lq)};
    collinear.insert(collinear.begin() + Int(0, 3), Random(3, Kind(3)));
    if (AllConstructible(collinear)) {
      EXPECT_EQ(ExpectAgreement(collinear), 0);
    }
    if (i % 32 == 0) hold_.Refresh();
  }
}

TEST_F(ImplicitPredicatesTest, ExplicitPointsRoundedOntoTheLineOrPlaneOfConstructedOnesAgreeWithGmp) {
  // The rounding of a point on the line or plane of constructed points lies a
  // few ulps off it: the cases a naive construction gets wrong.
  for (int i = 0; i < 300; ++i) {
    std::vector<Recipe> plane;
    while (plane.size() < 2) {
      Recipe s = Random(2, plane.empty() ? kIntersection : Kind(2));
      if (Exact(s)) plane.push_back(std::move(s));
    }
    const Coordinates p = Rounded(plane[0]), q = Rounded(plane[1]);
    const double t = Uniform(-2, 2);
    plane.push_back({2, kExplicit, {{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), 0}}});
    ExpectAgreement(plane);

    std::vector<Recipe> space;
    while (space.size() < 3) {
      Recipe s = Random(3, space.empty() ? static_cast<unsigned>(Int(1, 2)) : Kind(3));
      if (Exact(s)) space.push_back(std::move(s));
    }
    const Coordinates u = Rounded(space[0]), v = Rounded(space[1]), w = Rounded(space[2]);
    const double s1 = Uniform(-2, 2), s2 = Uniform(-2, 2);
    Coordinates x;
    for (std::size_t k = 0; k < 3; ++k) x[k] = u[k] + s1 * (v[k] - u[k]) + s2 * (w[k] - u[k]);
    space.insert(space.begin() + Int(0, 3), Recipe{3, kExplicit, {x}});
    ExpectAgreement(space);
    if (i % 32 == 0) hold_.Refresh();
  }
}

TEST_F(ImplicitPredicatesTest, NearlyParallelConstructionsAgreeWithGmp) {
  for (int i = 0; i < 300; ++i) {
    // Two lines whose directions differ by a few ulps: a point far away, or
    // none at all when the nudge makes them parallel after all.
    const Coordinates a = RandomPoint(2), b = RandomPoint(2), c = RandomPoint(2);
    Coordinates d = {c[0] + (b[0] - a[0]), c[1] + (b[1] - a[1]), 0};
    double& moved = d[static_cast<std::size_t>(Int(0, 1))];
    moved = Nudge(moved, Int(-3, 3));
    const Recipe far{2, kIntersection, {a, b, c, d}};
    if (ExpectSameConstructibility(far)) {
      ExpectAgreement({far, Random(2, kExplicit), Random(2, kExplicit)});
      ExpectAgreement({far, {2, kExplicit, {a}}, {2, kExplicit, {b}}});
      std::vector<Recipe> mixed = {far, Random(2, kIntersection), far};
      mixed[2].inputs[3][0] = Nudge(mixed[2].inputs[3][0], 1);
      if (AllConstructible(mixed)) ExpectAgreement(mixed);
    }

    // A line nearly parallel to a plane: its direction in the plane, moved by
    // a few ulps.
    const Coordinates r = RandomPoint(3), s = RandomPoint(3), t = RandomPoint(3), p = RandomPoint(3);
    const double alpha = Uniform(-1, 1), beta = Uniform(-1, 1);
    Coordinates q;
    for (std::size_t k = 0; k < 3; ++k) q[k] = p[k] + alpha * (s[k] - r[k]) + beta * (t[k] - r[k]);
    double& off = q[static_cast<std::size_t>(Int(0, 2))];
    off = Nudge(off, Int(-3, 3));
    const Recipe skim{3, kLinePlane, {p, q, r, s, t}};
    if (ExpectSameConstructibility(skim)) {
      ExpectAgreement({skim, Random(3, kExplicit), Random(3, kExplicit), Random(3, kExplicit)});
      ExpectAgreement({Recipe{3, kExplicit, {r}}, skim, Recipe{3, kExplicit, {s}}, Recipe{3, kExplicit, {t}}});
    }

    // Three planes, the third the first one moved along a random vector and
    // rounded: nearly parallel to it, a point far away (or, when the rounding
    // keeps them parallel, none).
    const Coordinates shift = RandomPoint(3);
    Recipe planes{3, kThreePlanes, {r, s, t, RandomPoint(3), RandomPoint(3), RandomPoint(3)}};
    for (const Coordinates& x : {r, s, t}) planes.inputs.push_back({x[0] + shift[0], x[1] + shift[1], x[2] + shift[2]});
    if (Int(0, 1)) {
      double& tilt = planes.inputs[static_cast<std::size_t>(Int(6, 8))][static_cast<std::size_t>(Int(0, 2))];
      tilt = Nudge(tilt, Int(-3, 3));
    }
    if (ExpectSameConstructibility(planes)) {
      ExpectAgreement({planes, skim, Random(3, kExplicit), Random(3, kExplicit)});
    }
    if (i % 32 == 0) hold_.Refresh();
  }
}

TEST_F(ImplicitPredicatesTest, TinyAndHugeScalesAgreeWithGmp) {
  // Whole configurations scaled by powers of two: the filter's range of
  // leaves and of the permanent, subnormal inputs, and differences that
  // overflow. Scaling may round subnormal inputs, which can make a
  // construction degenerate: then both sides must say so.
  const int scales[] = {-1074, -1050, -1000, -800, -600, -400, -200, -100, -40,
                        -20,   20,    40,    100,  200,  400,  600,  800,  1000};
  for (int i = 0; i < 20; ++i) {
    for (const int e : scales) {
      for (int dimension : {2, 3}) {
        // Random queries, and points of one line or plane.
        std::vector<Recipe> recipes;
        if (i % 2 == 0) {
          recipes = RandomQuery(dimension);
        } else if (dimension == 2) {
          const Coordinates a = RandomPoint(2), b = RandomPoint(2);
          recipes = {OnLine(a, b), OnLine(a, b), OnLine(a, b)};
        } else {
          const std::array<Coordinates, 3> plane = {RandomPoint(3), RandomPoint(3), RandomPoint(3)};
          recipes = {OnPlane(plane), OnPlane(plane), OnPlane(plane), OnPlane(plane)};
        }
        bool finite = true;
        for (Recipe& s : recipes) {
          for (Coordinates& p : s.inputs) {
            for (double& x : p) {
              x = std::ldexp(x, e);
              finite = finite && std::isfinite(x);
            }
          }
        }
        if (!finite) continue;
        bool constructible = true;
        for (const Recipe& s : recipes) constructible = ExpectSameConstructibility(s) && constructible;
        if (constructible) ExpectAgreement(recipes);
      }
    }
    hold_.Refresh();
  }
  // Coordinates near +-DBL_MAX / 4: every difference is finite, most products
  // overflow the filter.
  for (int i = 0; i < 40; ++i) {
    for (int dimension : {2, 3}) {
      std::vector<Recipe> recipes = RandomQuery(dimension);
      for (Recipe& s : recipes) {
        for (Coordinates& p : s.inputs) {
          for (double& x : p) x = x * (DBL_MAX / 4);
        }
      }
      bool constructible = true;
      for (const Recipe& s : recipes) constructible = ExpectSameConstructibility(s) && constructible;
      if (constructible) ExpectAgreement(recipes);
    }
  }
}

TEST(ImplicitPredicatesErrors, ConstructionsWithoutASinglePointAreRefused) {
  // Each case has no single point; moving one input by one ulp gives one,
  // which shows the test is exact rather than a tolerance.
  struct Case {
    const char* what;
    Recipe recipe;
    std::size_t input;  // the coordinate that one ulp makes constructible
    std::size_t coordinate;
  };
  const Coordinates o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, xy{1, 1, 0}, xz{1, 0, 1}, yz{0, 1, 1};
  const Coordinates x2{2, 0, 0}, y2{0, 2, 0}, x3{3, 0, 0};
  const Case cases[] = {
      {"parallel lines", {2, kIntersection, {o, x, y, xy}}, 3, 1},
      {"coincident lines", {2, kIntersection, {o, x, x2, x3}}, 2, 1},
      {"a == b", {2, kIntersection, {x, x, o, y}}, 1, 0},
      {"c == d", {2, kIntersection, {o, x, y, y}}, 3, 1},
      {"line parallel to the plane", {3, kLinePlane, {z, {1, 1, 1}, o, x, y}}, 1, 2},
      {"line in the plane", {3, kLinePlane, {o, xy, x, y, x2}}, 1, 2},
      {"p == q", {3, kLinePlane, {z, z, o, x, y}}, 1, 2},
      {"collinear plane points", {3, kLinePlane, {z, o, x, x2, x3}}, 4, 1},
      {"two parallel planes", {3, kThreePlanes, {o, x, y, o, x, z, z, xz, yz}}, 6, 2},
      {"three planes through one line", {3, kThreePlanes, {o, x, y, o, x, z, o, x, yz}}, 6, 1},
      {"a plane of collinear points", {3, kThreePlanes, {o, x, x2, o, y, z, o, x, z}}, 2, 1},
      {"the same plane twice", {3, kThreePlanes, {o, x, y, o, y2, x2, o, x, z}}, 5, 2},
      {"a plane with two equal points", {3, kThreePlanes, {o, o, x, o, y, z, o, x, z}}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(Exact(c.recipe).has_value());
    try {
      if (c.recipe.dimension == 2) {
        Make2(c.recipe);
      } else {
        Make3(c.recipe);
      }
      ADD_FAILURE() << "constructed";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("QELExpPredicates: "), std::string::npos) << e.what();
    }
    // The C interface reports it and leaves the point as it was.
    qelexp_point2 p2;
    qelexp_point3 p3;
    p2.kind = 7;
    p3.kind = 7;
    EXPECT_EQ(c.recipe.dimension == 2 ? MakeC(c.recipe, &p2) : MakeC(c.recipe, &p3), QELEXP_DEGENERATE);
    EXPECT_EQ(c.recipe.dimension == 2 ? p2.kind : p3.kind, 7);

    Recipe moved = c.recipe;
    double& coordinate = moved.inputs[c.input][c.coordinate];
    coordinate = Nudge(coordinate, 1);
    EXPECT_TRUE(Exact(moved).has_value());
    EXPECT_TRUE(ExpectSameConstructibility(moved));
  }
}

TEST(ImplicitPredicatesErrors, NonFiniteCoordinatesAreRefusedByEveryConstruction) {
  const double bad[] = {NAN, HUGE_VAL, -HUGE_VAL};
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  const auto uniform = [&rng] { return std::uniform_real_distribution<double>(-1, 1)(rng); };
  for (int dimension : {2, 3}) {
    for (unsigned kind = 0; kind <= (dimension == 2 ? 1u : 2u); ++kind) {
      for (const double value : bad) {
        for (std::size_t input = 0; input < InputCount(dimension, kind); ++input) {
          for (int coordinate = 0; coordinate < dimension; ++coordinate) {
            Recipe s{dimension, kind, {}};
            for (std::size_t k = 0; k < InputCount(dimension, kind); ++k) {
              s.inputs.push_back({uniform(), uniform(), uniform()});
            }
            s.inputs[input][static_cast<std::size_t>(coordinate)] = value;
            SCOPED_TRACE(Describe(s));
            EXPECT_THROW(dimension == 2 ? static_cast<void>(Make2(s)) : static_cast<void>(Make3(s)),
                         std::domain_error);
            qelexp_point2 p2;
            qelexp_point3 p3;
            EXPECT_EQ(dimension == 2 ? MakeC(s, &p2) : MakeC(s, &p3), QELEXP_NONFINITE);
          }
        }
      }
    }
  }
}

TEST(ImplicitPredicatesErrors, TheCInterfaceRefusesKindsNoConstructionWrites) {
  const double p[3] = {1, 2, 3};
  qelexp_point2 a, b, c;
  qelexp_point3 d, e, f, g;
  ASSERT_EQ(qelexp_point2_explicit(&a, p), 0);
  ASSERT_EQ(qelexp_point3_explicit(&d, p), 0);
  b = a;
  c = a;
  e = f = g = d;
  int sign = 99;
  for (const int kind : {-1, 2, 3, 1 << 30}) {
    c.kind = kind;
    EXPECT_EQ(qelexp_orient2d_points(&a, &b, &c), 0);
    EXPECT_EQ(qelexp_orient2d_points_exact(&c, &a, &b), 0);
    EXPECT_EQ(qelexp_orient2d_points_checked(&a, &b, &c, &sign), QELEXP_INVALID_ARGUMENT);
    EXPECT_EQ(sign, 0);
  }
  for (const int kind : {-1, 3, 1 << 30}) {
    g.kind = kind;
    EXPECT_EQ(qelexp_orient3d_points(&d, &e, &f, &g), 0);
    EXPECT_EQ(qelexp_orient3d_points_exact(&g, &d, &e, &f), 0);
    EXPECT_EQ(qelexp_orient3d_points_checked(&g, &d, &e, &f, &sign), QELEXP_INVALID_ARGUMENT);
    EXPECT_EQ(sign, 0);
  }
}

// A struct written by hand with an infinity or a NaN among the doubles its
// kind uses: reported as non-finite, whatever the kind, never as a sign or
// as exhausted memory.
TEST(ImplicitPredicatesErrors, TheCInterfaceReportsHandMadeNonFiniteCoordinates) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, w[3] = {1, 1, 1};
  qelexp_point2 p2[4];
  qelexp_point3 p3[4];
  ASSERT_EQ(qelexp_point2_explicit(&p2[0], o), 0);
  ASSERT_EQ(qelexp_point2_explicit(&p2[1], x), 0);
  ASSERT_EQ(qelexp_point2_intersection(&p2[2], o, w, x, y), 0);
  ASSERT_EQ(qelexp_point2_explicit(&p2[3], y), 0);
  ASSERT_EQ(qelexp_point3_explicit(&p3[0], o), 0);
  ASSERT_EQ(qelexp_point3_line_plane(&p3[1], o, w, x, y, z), 0);
  ASSERT_EQ(qelexp_point3_three_planes(&p3[2], o, x, y, o, x, z, w, x, y), 0);
  ASSERT_EQ(qelexp_point3_explicit(&p3[3], z), 0);
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    for (int which = 0; which < 3; ++which) {
      for (const std::size_t at : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(testing::Message() << "point " << which << ", coordinate " << at << " = " << bad);
        qelexp_point2 q2[4] = {p2[0], p2[1], p2[2], p2[3]};
        qelexp_point3 q3[4] = {p3[0], p3[1], p3[2], p3[3]};
        q2[which].coordinates[at] = bad;
        q3[which].coordinates[at] = bad;
        int sign = 99;
        EXPECT_EQ(qelexp_orient2d_points_checked(&q2[0], &q2[1], &q2[which == 2 ? 2 : 3], &sign), QELEXP_NONFINITE);
        EXPECT_EQ(sign, 0);
        EXPECT_EQ(qelexp_orient2d_points(&q2[0], &q2[1], &q2[which == 2 ? 2 : 3]), 0);
        EXPECT_EQ(qelexp_orient3d_points_checked(&q3[0], &q3[1], &q3[2], &q3[3], &sign), QELEXP_NONFINITE);
        EXPECT_EQ(sign, 0);
        EXPECT_EQ(qelexp_orient3d_points_exact(&q3[0], &q3[1], &q3[2], &q3[3]), 0);
      }
    }
  }
}

TEST_F(ImplicitPredicatesTest, StoredInputsAreTheGivenOnesWithAPositiveDenominator) {
  // The documented order: the inputs as given, with at most the two points
  // the header names exchanged, and the denominator then positive.
  for (int i = 0; i < 200; ++i) {
    const Recipe s2 = Random(2, kIntersection);
    const Recipe s3 = Random(3, static_cast<unsigned>(Int(1, 2)));
    if (!Exact(s2) || !Exact(s3)) continue;
    const Point2 p = Make2(s2);
    const Point3 q = Make3(s3);
    const auto stored = [](const double* c, std::size_t dimension, std::size_t count) {
      std::vector<Coordinates> v;
      for (std::size_t k = 0; k < count; ++k) {
        Coordinates x{0, 0, 0};
        for (std::size_t j = 0; j < dimension; ++j) x[j] = c[k * dimension + j];
        v.push_back(x);
      }
      return v;
    };
    const std::vector<Coordinates> v2 = stored(p.Coordinates(), 2, 4);
    const std::vector<Coordinates> v3 = stored(q.Coordinates(), 3, s3.inputs.size());
    const auto exact = [](const Coordinates& c) { return ConstructionOracle::Exact(c.data(), 3); };
    using ConstructionOracle::Cross;
    using ConstructionOracle::Dot;
    using ConstructionOracle::Minus;
    // Plane: a, b kept, c and d as given or exchanged; (b - a) x (d - c) > 0.
    EXPECT_TRUE(v2[0] == s2.inputs[0] && v2[1] == s2.inputs[1]);
    EXPECT_TRUE((v2[2] == s2.inputs[2] && v2[3] == s2.inputs[3]) || (v2[2] == s2.inputs[3] && v2[3] == s2.inputs[2]));
    EXPECT_GT(Cross(Minus(exact(v2[1]), exact(v2[0])), Minus(exact(v2[3]), exact(v2[2])))[2], 0);
    if (s3.kind == kLinePlane) {
      EXPECT_TRUE(v3[0] == s3.inputs[0] && v3[1] == s3.inputs[1] && v3[2] == s3.inputs[2]);
      EXPECT_TRUE((v3[3] == s3.inputs[3] && v3[4] == s3.inputs[4]) || (v3[3] == s3.inputs[4] && v3[4] == s3.inputs[3]));
      const auto n = Cross(Minus(exact(v3[3]), exact(v3[2])), Minus(exact(v3[4]), exact(v3[2])));
      EXPECT_GT(Dot(n, Minus(exact(v3[1]), exact(v3[0]))), 0);
    } else {
      EXPECT_TRUE(v3[0] == s3.inputs[0]);
      EXPECT_TRUE((v3[1] == s3.inputs[1] && v3[2] == s3.inputs[2]) || (v3[1] == s3.inputs[2] && v3[2] == s3.inputs[1]));
      for (std::size_t k = 3; k < 9; ++k) EXPECT_TRUE(v3[k] == s3.inputs[k]);
      const auto normal = [&](std::size_t k) {
        return Cross(Minus(exact(v3[k + 1]), exact(v3[k])), Minus(exact(v3[k + 2]), exact(v3[k])));
      };
      EXPECT_GT(Dot(normal(0), Cross(normal(3), normal(6))), 0);
    }
  }
}

TEST_F(ImplicitPredicatesTest, FilterDecidesRandomInputsAndCountsTheRest) {
  QELExpPredicates::ResetStageCounts();
  const int n = 1000;
  for (int i = 0; i < n; ++i) {
    for (int dimension : {2, 3}) {
      const std::vector<Recipe> recipes = RandomQuery(dimension);
      if (dimension == 2) {
        QELExpPredicates::Orient2d(Make2(recipes[0]), Make2(recipes[1]), Make2(recipes[2]));
      } else {
        QELExpPredicates::Orient3d(Make3(recipes[0]), Make3(recipes[1]), Make3(recipes[2]), Make3(recipes[3]));
      }
    }
  }
  // Constructions count too: well under 5 % of about 8000 calls.
  EXPECT_LE(QELExpPredicates::GetStageCounts().exact, 400u);
  // Exactly collinear: the doubles give a determinant of exactly 0 beside a
  // non-zero permanent, which no bound can tell from a small value.
  const double a[2] = {0, 0}, b[2] = {1, 1}, c[2] = {0, 1}, d[2] = {1, 0}, e[2] = {2, 2};
  const Point2 centre = Point2::Intersection(a, b, c, d);
  QELExpPredicates::ResetStageCounts();
  EXPECT_EQ(QELExpPredicates::Orient2d(centre, Point2::Explicit(e), Point2::Explicit(a)), 0);
  EXPECT_EQ(QELExpPredicates::GetStageCounts().exact, 1u);
  // Axis-aligned inputs, whose differences are often exactly 0: the filter
  // still decides, constructions included.
  QELExpPredicates::ResetStageCounts();
  const double f[2] = {3, 0}, g[2] = {0, 1}, low[2] = {1, -1}, high[2] = {1, 1};
  const Point2 onAxis = Point2::Intersection(a, f, low, high);  // (1, 0)
  EXPECT_EQ(QELExpPredicates::Orient2d(onAxis, Point2::Explicit(f), Point2::Explicit(g)), 1);
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  const Point3 origin = Point3::LinePlane(z, down, o, x, y);
  EXPECT_EQ(QELExpPredicates::Orient3d(origin, Point3::Explicit(x), Point3::Explicit(y), Point3::Explicit(down)), 1);
  EXPECT_EQ(QELExpPredicates::GetStageCounts().exact, 0u);
}

TEST_F(ImplicitPredicatesTest, EveryFloatingPointEnvironmentGivesTheSameSigns) {
  // Rounding modes, flush-to-zero, and every exception unmasked; on x86-64
  // in the SSE unit and in the x87 unit too (whose extended precision the
  // second stage uses): the same signs, and the caller's control bits back.
  using FloatingPointControl::kFlushToZero;
  struct Environment {
    const char* name;
    int rounding;
    std::uint64_t extraControl;
    bool trapping;
    unsigned short x87;  // the x87 control word, x86-64 only
  };
  constexpr unsigned short kX87 = 0x037Fu;  // masked, extended precision, to nearest
  const Environment environments[] = {
      {"upward", FE_UPWARD, 0, false, kX87 | 0x0800u},
      {"downward", FE_DOWNWARD, 0, false, kX87 | 0x0400u},
      {"toward zero", FE_TOWARDZERO, 0, false, kX87 | 0x0C00u},
      {"flush to zero", FE_TONEAREST, kFlushToZero, false, kX87},
      {"all exceptions unmasked", FE_TONEAREST, 0, true, kX87 & ~0x003Fu},
#if defined(__x86_64__)
      {"x87 at double precision", FE_TONEAREST, 0, false, kX87 & ~0x0100u},
      {"x87 rounding upward", FE_TONEAREST, 0, false, kX87 | 0x0800u},
#else
      {"alternate handling, inputs flushed", FE_TONEAREST, FloatingPointControl::kAh | FloatingPointControl::kFiz,
       false, kX87},
#endif
  };
  for (int i = 0; i < 100; ++i) {
    // Near-degenerate queries, which take the exact path, and random ones,
    // which the filter decides; subnormal coordinates for flush-to-zero.
    const std::array<Coordinates, 3> plane = {RandomPoint(3), RandomPoint(3), RandomPoint(3)};
    std::vector<Recipe> space =
        i % 2 ? RandomQuery(3) : std::vector<Recipe>{OnPlane(plane), OnPlane(plane), OnPlane(plane), OnPlane(plane)};
    if (i % 4 == 0) NudgeOne(space);
    const Coordinates a = RandomPoint(2), b = RandomPoint(2);
    std::vector<Recipe> flat = i % 2 ? RandomQuery(2) : std::vector<Recipe>{OnLine(a, b), OnLine(a, b), OnLine(a, b)};
    if (i % 3 == 0) {
      for (Recipe& s : flat)
        for (Coordinates& p : s.inputs)
          for (double& x : p) x = std::ldexp(x, -1060);
    }
    if (!AllConstructible(space) || !AllConstructible(flat)) continue;
    std::vector<std::vector<Rational>> exactSpace, exactFlat;
    for (const Recipe& s : space) exactSpace.push_back(*Exact(s));
    for (const Recipe& s : flat) exactFlat.push_back(*Exact(s));
    const int spaceSign = ConstructionOracle::Orientation(exactSpace);
    const int flatSign = ConstructionOracle::Orientation(exactFlat);
    for (const Environment& env : environments) {
      SCOPED_TRACE(env.name);
      SCOPED_TRACE(Describe(space) + Describe(flat));
      const FloatingPointControl::Restorer restorer;
      std::fesetround(env.rounding);
      FloatingPointControl::WriteControl(FloatingPointControl::Read().control | env.extraControl);
      if (env.trapping) FloatingPointControl::Trap(true);
#if defined(__x86_64__)
      asm volatile("fnclex\n\tfldcw %0" : : "m"(env.x87));
#endif
      const std::uint64_t before = FloatingPointControl::Read().control & FloatingPointControl::kControlBits;
      const Point3 p = Make3(space[0]), q = Make3(space[1]), r = Make3(space[2]), s = Make3(space[3]);
      const Point2 u = Make2(flat[0]), v = Make2(flat[1]), w = Make2(flat[2]);
      const int signs[] = {QELExpPredicates::Orient3d(p, q, r, s), QELExpPredicates::Orient3dExact(p, q, r, s),
                           QELExpPredicates::Orient2d(u, v, w), QELExpPredicates::Orient2dExact(u, v, w)};
      const std::uint64_t after = FloatingPointControl::Read().control & FloatingPointControl::kControlBits;
#if defined(__x86_64__)
      unsigned short afterX87 = 0;
      asm volatile("fnstcw %0" : "=m"(afterX87));
      EXPECT_EQ(afterX87, env.x87);
#endif
      EXPECT_EQ(after, before);
      EXPECT_EQ(signs[0], spaceSign);
      EXPECT_EQ(signs[1], spaceSign);
      EXPECT_EQ(signs[2], flatSign);
      EXPECT_EQ(signs[3], flatSign);
    }
    if (i % 16 == 0) hold_.Refresh();
  }
}

TEST(ImplicitPredicatesDemoGrid, EveryPointOfTheIntersectionPictureAgreesWithGmp) {
  // The second picture of qelexp demo: ab x cd with a = (A, ay + x u),
  // b = (B, by), c = (A, cy + y u), d = (B, dy), u = 2^-58, against the line
  // through (X0, 0) and (X0, 1024); on it exactly when x = y.
  constexpr double kA = 0x1.3333333333p-2, kB = 0x1.199999999ap-1, kAy = 0x1.47ae147ae147bp-6, kH = 0x3p-14;
  constexpr double kBy = 0x1.6666666666666p-1, kX0 = kA + 1024 * (kB - kA);
  const Coordinates q{kX0, 0, 0}, r{kX0, 1024, 0};
  ArenaHold hold;
  for (int y = 0; y < 256; ++y) {
    hold.Refresh();
    for (int x = 0; x < 256; ++x) {
      const Recipe p{2, kIntersection, {{kA, kAy + x * 0x1p-58, 0}, {kB, kBy, 0},
                                      {kA, kAy + kH + y * 0x1p-58, 0}, {kB, kBy + kH - kH / 1024, 0}}};
      ASSERT_EQ(ExpectAgreement({p, {2, kExplicit, {q}}, {2, kExplicit, {r}}}), (y > x) - (y < x))
          << "x " << x << " y " << y;
    }
  }
}

// The exact evaluations of constructions and of orientations on constructed
// points give back every word they obtain, with or without the caller's
// reference.
TEST(ImplicitPredicatesArena, ExactCallsLeaveTheCallersNumbersAndTheArenaAsTheyFoundThem) {
  using R = QELExpFloatRingExtensionTS;
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "under the caller's reference" : "without a reference");
    if (held) QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const R kept = R(0.1) * R(-0x1.fffffffffffffp+900) * R(3e-300) - R(7.0);
      const QELExpArenaMark mark = QELExpSThreadAllocatorLifeCycle_Mark();
      const double a[2] = {0, 0}, b[2] = {1, 1}, c[2] = {0, 1}, d[2] = {1, 0}, e[2] = {2, 2};
      const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1}, w[3] = {1, 1, 0};
      for (int i = 0; i < 100; ++i) {
        const Point2 centre = Point2::Intersection(a, b, c, d);
        const Point3 onPlane = Point3::LinePlane(z, w, o, x, y);
        QELExpPredicates::Orient2dExact(centre, Point2::Explicit(e), Point2::Explicit(a));
        QELExpPredicates::Orient3d(onPlane, Point3::Explicit(o), Point3::Explicit(x), Point3::Explicit(y));
        QELExpPredicates::Orient3dExact(onPlane, Point3::Explicit(o), Point3::Explicit(x), Point3::Explicit(y));
      }
      EXPECT_EQ(QELExpSThreadAllocatorLifeCycle_Mark()._position, mark._position);
      EXPECT_TRUE(kept == R(0.1) * R(-0x1.fffffffffffffp+900) * R(3e-300) - R(7.0));
    }
    if (held) QELExpSThreadAllocatorLifeCycle_Release();
    QELExpSThreadAllocatorLifeCycle_Reset();
  }
}

}  // namespace
