// Predicates on constructed points against GMP: every point built exactly as
// rationals (intersections by Gaussian elimination), then the predicate on
// the rational points. Both interfaces, filtered and exact, for every
// predicate on random mixes of every kind; on configurations degenerate by
// construction (points of one line or plane, corners of rectangles and boxes
// built as every kind of point) and a few ulps off them; on nearly parallel
// constructions, at extreme scales, in every floating-point environment; and
// the refused constructions.
#include <QELExpFloatRingExtensionTS.h>
// The earlier name of QELExpConstructedPredicates.h, which every other user
// here includes: this test keeps it working.
#include <QELExpImplicitPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>
#include <qelexp_predicates.h>

#include <QELExpText.h>

#include "ConstructedQueries.h"
#include "PredicateCalls.h"
#include "support/FloatingPointControl.h"
#include "oracle/ConstructionOracle.h"
#include "oracle/RoundingOracle.h"

#include <gtest/gtest.h>


#include <array>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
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

using namespace ConstructedQueries;

Predicate OrientationOf(int dimension) { return dimension == 2 ? Predicate::kOrient2d : Predicate::kOrient3d; }

/// The orientation of the points, through every entry point.
int ExpectAgreement(const std::vector<Recipe>& recipes) {
  return ConstructedQueries::ExpectAgreement(OrientationOf(recipes[0].dimension), recipes);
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

class ConstructedPredicatesTest : public testing::Test {
 protected:
  ConstructedPredicatesTest() : g_(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed())) {}

  double Uniform(double lo, double hi) { return g_.Uniform(lo, hi); }
  int Int(int lo, int hi) { return g_.Int(lo, hi); }
  unsigned Kind(int dimension) { return g_.Kind(dimension); }
  Coordinates RandomPoint(int dimension, double lo = -1, double hi = 1) { return g_.RandomPoint(dimension, lo, hi); }
  Recipe Random(int dimension, unsigned kind) { return g_.Random(dimension, kind); }
  std::vector<Recipe> RandomQuery(int dimension) { return g_.RandomQuery(dimension, dimension + 1); }
  Recipe OnLine(const Coordinates& a, const Coordinates& b) { return g_.OnLineThrough(2, a, b); }
  Recipe OnPlane(const std::array<Coordinates, 3>& plane) { return g_.OnPlaneThrough(plane); }
  Recipe OnSpaceLine(const Coordinates& p, const Coordinates& q) { return g_.OnLineThrough(3, p, q); }
  void NudgeOne(std::vector<Recipe>& recipes) { g_.NudgeOne(recipes); }

  // The point's rational value rounded to doubles.
  static Coordinates Rounded(const Recipe& s) {
    const std::vector<Rational> x = *Exact(s);
    Coordinates p{0, 0, 0};
    for (std::size_t i = 0; i < x.size(); ++i) p[i] = x[i].get_d();
    return p;
  }

  ArenaHold hold_;
  Generator g_;
};

TEST(ConstructedPredicatesKnown, HandMadeConfigurationsHaveTheUsualSigns) {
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

TEST_F(ConstructedPredicatesTest, RandomMixesOfKindsAgreeWithGmp) {
  for (int dimension : {2, 3}) {
    for (int i = 0; i < 1500; ++i) {
      ExpectAgreement(RandomQuery(dimension));
      if (i % 256 == 0) hold_.Refresh();
    }
  }
}

TEST_F(ConstructedPredicatesTest, PointsOnOneLineOrPlaneAndAFewUlpsOffAgreeWithGmp) {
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

TEST_F(ConstructedPredicatesTest, ExplicitPointsRoundedOntoTheLineOrPlaneOfConstructedOnesAgreeWithGmp) {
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

TEST_F(ConstructedPredicatesTest, NearlyParallelConstructionsAgreeWithGmp) {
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

TEST_F(ConstructedPredicatesTest, TinyAndHugeScalesAgreeWithGmp) {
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

TEST(ConstructedPredicatesErrors, ConstructionsWithoutASinglePointAreRefused) {
  // Each case has no single point; moving one input by one ulp gives one,
  // which shows the test is exact rather than a tolerance.
  struct Case {
    const char* what;
    Recipe recipe;
    std::size_t input;  // the coordinate that one ulp makes constructible
    std::size_t coordinate;  // or, for kScalar, the scalar
  };
  constexpr std::size_t kScalar = 99;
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
      {"weights summing to zero in the plane", {2, kBarycentric, {o, x, y}, {0.5, -1.5, 1}}, kScalar, 1},
      {"weights summing to zero in space", {3, kBarycentric, {o, x, z}, {-0.25, 0.125, 0.125}}, kScalar, 0},
      {"zero weights", {3, kBarycentric, {o, x, y}, {0, 0, 0}}, kScalar, 2},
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
    double& coordinate = c.input == kScalar ? moved.scalars[c.coordinate] : moved.inputs[c.input][c.coordinate];
    coordinate = Nudge(coordinate, 1);
    EXPECT_TRUE(Exact(moved).has_value());
    EXPECT_TRUE(ExpectSameConstructibility(moved));
  }
}

TEST(ConstructedPredicatesErrors, NonFiniteInputsAreRefusedByEveryConstruction) {
  // Every coordinate of every input point, and every parameter and weight.
  const double bad[] = {NAN, HUGE_VAL, -HUGE_VAL};
  Generator g(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  for (int dimension : {2, 3}) {
    for (const unsigned kind : KindsOf(dimension)) {
      const std::size_t places = InputCount(dimension, kind) * static_cast<std::size_t>(dimension) + ScalarCount(kind);
      for (const double value : bad) {
        for (std::size_t place = 0; place < places; ++place) {
          Recipe s = g.Random(dimension, kind);
          const std::size_t d = static_cast<std::size_t>(dimension);
          double& x = place < s.inputs.size() * d ? s.inputs[place / d][place % d] : s.scalars[place - s.inputs.size() * d];
          x = value;
          SCOPED_TRACE(Describe(s));
          EXPECT_THROW(dimension == 2 ? static_cast<void>(Make2(s)) : static_cast<void>(Make3(s)), std::domain_error);
          qelexp_point2 p2;
          qelexp_point3 p3;
          EXPECT_EQ(dimension == 2 ? MakeC(s, &p2) : MakeC(s, &p3), QELEXP_NONFINITE);
        }
      }
    }
  }
}

TEST(ConstructedPredicatesErrors, TheCInterfaceRefusesKindsNoConstructionWrites) {
  const double p[3] = {1, 2, 3};
  qelexp_point2 a, b, c;
  qelexp_point3 d, e, f, g;
  ASSERT_EQ(qelexp_point2_explicit(&a, p), 0);
  ASSERT_EQ(qelexp_point3_explicit(&d, p), 0);
  b = a;
  c = a;
  e = f = g = d;
  int sign = 99;
  for (const int kind : {-1, 2, 5, 1 << 30}) {
    c.kind = kind;
    EXPECT_EQ(qelexp_orient2d_points(&a, &b, &c), 0);
    EXPECT_EQ(qelexp_orient2d_points_exact(&c, &a, &b), 0);
    EXPECT_EQ(qelexp_orient2d_points_checked(&a, &b, &c, &sign), QELEXP_INVALID_ARGUMENT);
    EXPECT_EQ(sign, 0);
  }
  for (const int kind : {-1, 5, 1 << 30}) {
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
TEST(ConstructedPredicatesErrors, TheCInterfaceReportsHandMadeNonFiniteCoordinates) {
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

TEST_F(ConstructedPredicatesTest, StoredInputsAreTheGivenOnesWithAPositiveDenominator) {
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
    // A point of a line: as given. A barycentric point: its points as given,
    // its weights as given or all negated, their sum then positive.
    for (int dimension : {2, 3}) {
      const std::size_t d = static_cast<std::size_t>(dimension);
      const Recipe line = Random(dimension, kOnLine), weighted = Random(dimension, kBarycentric);
      if (!Exact(weighted)) continue;
      const Point3 line3 = Make3(Recipe{3, kOnLine, line.inputs, line.scalars});
      const Point2 line2 = Make2(Recipe{2, kOnLine, line.inputs, line.scalars});
      const double* l = dimension == 2 ? line2.Coordinates() : line3.Coordinates();
      for (std::size_t k = 0; k < 2 * d; ++k) EXPECT_EQ(l[k], line.inputs[k / d][k % d]);
      EXPECT_EQ(l[2 * d], line.scalars[0]);
      const Point2 w2 = dimension == 2 ? Make2(weighted) : Point2();
      const Point3 w3 = dimension == 3 ? Make3(weighted) : Point3();
      const double* w = dimension == 2 ? w2.Coordinates() : w3.Coordinates();
      for (std::size_t k = 0; k < 3 * d; ++k) EXPECT_EQ(w[k], weighted.inputs[k / d][k % d]);
      const double* weights = w + 3 * d;
      const bool same = weights[0] == weighted.scalars[0] && weights[1] == weighted.scalars[1] &&
                        weights[2] == weighted.scalars[2];
      const bool negated = weights[0] == -weighted.scalars[0] && weights[1] == -weighted.scalars[1] &&
                           weights[2] == -weighted.scalars[2];
      EXPECT_TRUE(same || negated);
      EXPECT_GT(Rational(weights[0]) + Rational(weights[1]) + Rational(weights[2]), 0);
    }
  }
}

TEST_F(ConstructedPredicatesTest, EveryPredicateOnRandomMixesOfEveryKindAgreesWithGmp) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (int i = 0; i < 150; ++i) {
      ExpectAgreement(shape.predicate, g_.RandomQuery(shape.dimension, shape.arity));
      if (i % 64 == 0) hold_.Refresh();
    }
  }
}

TEST_F(ConstructedPredicatesTest, EveryPredicateIsZeroWhereItsPointsAreDegenerateByConstructionAndExactAFewUlpsOff) {
  // Collinear or coplanar points, corners of one rectangle or box on one
  // circle or sphere, right angles at a corner, equal coordinates, and one
  // corner built twice; each point of a random kind. Then one input moved.
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const bool coincidence = shape.predicate == Predicate::kCoincident2 || shape.predicate == Predicate::kCoincident3;
    for (int i = 0; i < 60; ++i) {
      std::vector<Recipe> query = g_.Degenerate(shape.predicate);
      if (!AllConstructible(query)) continue;
      EXPECT_EQ(ExpectAgreement(shape.predicate, query), coincidence ? 1 : 0);
      g_.NudgeOne(query);
      if (AllConstructible(query)) ExpectAgreement(shape.predicate, query);
      if (i % 16 == 0) hold_.Refresh();
    }
  }
}

TEST_F(ConstructedPredicatesTest, EveryPredicateAtExtremeScalesAgreesWithGmp) {
  // Input points scaled by powers of two (parameters and weights are not
  // lengths and stay): subnormal inputs, differences that overflow, products
  // past the filters' ranges. Scaling may round subnormal inputs, which can
  // make a construction degenerate: then both sides must say so.
  const int scales[] = {-1074, -1000, -700, -300, -100, 100, 300, 700, 1000};
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (const int e : scales) {
      for (int i = 0; i < 3; ++i) {
        std::vector<Recipe> query =
            i == 0 ? g_.Degenerate(shape.predicate) : g_.RandomQuery(shape.dimension, shape.arity);
        bool finite = true;
        for (Recipe& r : query) {
          for (Coordinates& p : r.inputs) {
            for (double& x : p) {
              x = std::ldexp(x, e);
              finite = finite && std::isfinite(x);
            }
          }
        }
        if (!finite) continue;
        bool constructible = true;
        for (const Recipe& r : query) constructible = ExpectSameConstructibility(r) && constructible;
        if (constructible) ExpectAgreement(shape.predicate, query);
      }
    }
    hold_.Refresh();
  }
}

/// A dyadic number's exact value, read from its hexadecimal text
/// ("-0x1.8p-3"): the public road, independent of the library's words.
Rational ValueOf(const QELExpFloatRingExtensionTS& x) {
  const std::string text = QELExpToHexString(x);
  const bool negative = text[0] == '-';
  const std::size_t start = text.find("0x") + 2, p = text.find('p');
  std::string digits;
  long exponent = std::stol(text.substr(p + 1));
  for (std::size_t i = start; i < p; ++i) {
    if (text[i] == '.') {
      exponent -= 4 * static_cast<long>(p - i - 1);
    } else {
      digits += text[i];
    }
  }
  Rational r(mpz_class(digits, 16));
  r = RoundingOracle::Scaled(r, exponent);
  return negative ? Rational(-r) : r;
}

TEST_F(ConstructedPredicatesTest, RoundedCoordinatesAreTheNearestDoublesAndExactOnesThePoint) {
  // Random points of every kind; points exactly halfway between two doubles
  // (ties to even) and a hair off; points far beyond the doubles' range, from
  // nearly parallel lines of huge inputs.
  // The fixture's reference keeps the numbers alive; each check lets go of
  // what it piled up.
  const auto check = [this](const Recipe& r) {
    SCOPED_TRACE(Describe(r));
    struct Refresh {
      ArenaHold& hold;
      ~Refresh() { hold.Refresh(); }
    };
    const std::vector<Rational> exact = *Exact(r);
    std::array<double, 3> rounded{}, fromC{};
    Rational w, coordinates[3];
    const Refresh refresh{hold_};
    if (r.dimension == 2) {
      const Point2 p = Make2(r);
      const std::array<double, 2> a = p.Rounded();
      std::copy(a.begin(), a.end(), rounded.begin());
      const QELExpPredicates::HomogeneousCoordinates2 h = p.ExactCoordinates();
      w = ValueOf(h.w);
      coordinates[0] = ValueOf(h.x);
      coordinates[1] = ValueOf(h.y);
      qelexp_point2 c;
      ASSERT_EQ(MakeC(r, &c), 0);
      EXPECT_EQ(qelexp_point2_rounded(&c, fromC.data()), QELEXP_OK);
    } else {
      const Point3 p = Make3(r);
      const std::array<double, 3> a = p.Rounded();
      std::copy(a.begin(), a.end(), rounded.begin());
      const QELExpPredicates::HomogeneousCoordinates3 h = p.ExactCoordinates();
      w = ValueOf(h.w);
      coordinates[0] = ValueOf(h.x);
      coordinates[1] = ValueOf(h.y);
      coordinates[2] = ValueOf(h.z);
      qelexp_point3 c;
      ASSERT_EQ(MakeC(r, &c), 0);
      EXPECT_EQ(qelexp_point3_rounded(&c, fromC.data()), QELEXP_OK);
    }
    EXPECT_GT(w, 0);
    for (std::size_t i = 0; i < exact.size(); ++i) {
      const double nearest = RoundingOracle::Nearest(exact[i]);
      EXPECT_EQ(rounded[i], nearest) << "coordinate " << i;
      EXPECT_EQ(fromC[i], nearest) << "coordinate " << i;
      EXPECT_TRUE(coordinates[i] / w == exact[i]) << "coordinate " << i;
    }
  };
  for (int dimension : {2, 3}) {
    for (const unsigned kind : KindsOf(dimension)) {
      for (int i = 0; i < 40; ++i) {
        const Recipe r = Random(dimension, kind);
        if (Exact(r)) check(r);
      }
    }
    const std::size_t d = static_cast<std::size_t>(dimension);
    for (int i = 0; i < 40; ++i) {
      // Halfway between a and its neighbour, exactly and then off by a weight
      // of 2^-70 on a far point.
      Coordinates a = RandomPoint(dimension), b = a, far = RandomPoint(dimension, 10, 20);
      for (std::size_t k = 0; k < d; ++k) b[k] = Nudge(a[k], 1);
      check({dimension, kBarycentric, {a, b, far}, {1, 1, 0}});
      check({dimension, kOnLine, {a, b}, {0.5}});
      check({dimension, kBarycentric, {a, b, far}, {1, 1, Int(0, 1) ? 0x1p-70 : -0x1p-70}});
    }
    // Nearly parallel lines of huge inputs: coordinates past 2^1024 round to
    // infinity.
    for (int i = 0; i < 20; ++i) {
      const double big = 0x1p1000;
      const Coordinates p = RandomPoint(dimension, -big, big), q = RandomPoint(dimension, -big, big);
      if (dimension == 2) {
        Coordinates c = RandomPoint(2, -big, big), e{c[0] + (q[0] - p[0]), c[1] + (q[1] - p[1]), 0};
        e[1] = Nudge(e[1], Int(1, 3));
        const Recipe r{2, kIntersection, {p, q, c, e}};
        if (Exact(r)) check(r);
      } else {
        const Coordinates s = RandomPoint(3, -big, big), t = RandomPoint(3, -big, big);
        Coordinates e{p[0] + (s[0] - q[0]), p[1] + (s[1] - q[1]), p[2] + (s[2] - q[2])};
        e[2] = Nudge(e[2], Int(1, 3));
        const Recipe r{3, kLinePlane, {p, e, q, s, t}};
        if (Exact(r)) check(r);
      }
    }
  }
}

TEST_F(ConstructedPredicatesTest, BatchesGiveTheSingleCallsAnswersAndReportBadQueriesAlone) {
  // Points of every kind from a few degenerate configurations and random
  // ones, queries over them at random (repeated points included); then a
  // query past the last point and, for C, hand-made bad points.
  for (const Shape& shape : kShapes) {
    if (!HasBatch(shape.predicate)) continue;
    SCOPED_TRACE(shape.name);
    std::vector<Recipe> recipes;
    for (int i = 0; i < 3; ++i) {
      for (Recipe& r : g_.Degenerate(shape.predicate)) recipes.push_back(std::move(r));
      for (Recipe& r : g_.RandomQuery(shape.dimension, shape.arity)) recipes.push_back(std::move(r));
    }
    std::vector<Recipe> kept;
    for (Recipe& r : recipes) {
      if (Exact(r)) kept.push_back(std::move(r));
    }
    std::vector<ExactPoint> exact;
    for (const Recipe& r : kept) exact.push_back(*Exact(r));
    const std::size_t arity = static_cast<std::size_t>(shape.arity), n = 60;
    std::vector<std::uint32_t> queries;
    std::vector<int> expected;
    for (std::size_t q = 0; q < n; ++q) {
      std::vector<ExactPoint> x;
      // Every tenth query one of the degenerate configurations in order.
      const std::size_t base = static_cast<std::size_t>(Int(0, 2)) * 2 * arity;
      for (std::size_t k = 0; k < arity; ++k) {
        const std::uint32_t i = q % 10 == 0 && base + k < kept.size()
                                    ? static_cast<std::uint32_t>(base + k)
                                    : static_cast<std::uint32_t>(Int(0, static_cast<int>(kept.size()) - 1));
        queries.push_back(i);
        x.push_back(exact[i]);
      }
      expected.push_back(Oracle(shape.predicate, x));
    }
    std::vector<signed char> signs(n, 99), cSigns(n, 99);
    std::vector<unsigned char> statuses(n, 99);
    if (shape.dimension == 2) {
      std::vector<Point2> points;
      std::vector<qelexp_point2> c(kept.size());
      for (std::size_t i = 0; i < kept.size(); ++i) {
        points.push_back(Make2(kept[i]));
        MakeC(kept[i], &c[i]);
      }
      CxxBatch(shape.predicate, points, queries, signs);
      EXPECT_EQ(CBatch(shape.predicate, c, queries, cSigns, statuses.data()), QELEXP_OK);
      // Past the last point, and a hand-made point of no kind.
      std::vector<std::uint32_t> bad = queries;
      bad[arity * 7] = static_cast<std::uint32_t>(points.size());
      std::vector<signed char> thrown(n, 99);
      try {
        CxxBatch(shape.predicate, points, bad, thrown);
        ADD_FAILURE() << "no exception";
      } catch (const std::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("query 7 "), std::string::npos) << e.what();
      }
      for (std::size_t q = 0; q < 7; ++q) EXPECT_EQ(thrown[q], expected[q]) << "query " << q;
      c[bad[arity * 9]].kind = 7;
      std::vector<signed char> badSigns(n, 99);
      std::vector<unsigned char> badStatuses(n, 99);
      EXPECT_EQ(CBatch(shape.predicate, c, bad, badSigns, badStatuses.data()), QELEXP_INVALID_ARGUMENT);
      for (std::size_t q = 0; q < n; ++q) {
        bool named = q == 7;
        for (std::size_t k = 0; k < arity; ++k) named = named || bad[q * arity + k] == bad[arity * 9];
        EXPECT_EQ(badStatuses[q], named ? QELEXP_INVALID_ARGUMENT : QELEXP_OK) << "query " << q;
        EXPECT_EQ(badSigns[q], named ? 0 : expected[q]) << "query " << q;
      }
    } else {
      std::vector<Point3> points;
      std::vector<qelexp_point3> c(kept.size());
      for (std::size_t i = 0; i < kept.size(); ++i) {
        points.push_back(Make3(kept[i]));
        MakeC(kept[i], &c[i]);
      }
      CxxBatch(shape.predicate, points, queries, signs);
      EXPECT_EQ(CBatch(shape.predicate, c, queries, cSigns, statuses.data()), QELEXP_OK);
      // A hand-made point with a NaN input.
      std::vector<qelexp_point3> nan = c;
      nan[queries[arity * 3]].coordinates[0] = NAN;
      std::vector<signed char> nanSigns(n, 99);
      std::vector<unsigned char> nanStatuses(n, 99);
      EXPECT_EQ(CBatch(shape.predicate, nan, queries, nanSigns, nanStatuses.data()), QELEXP_NONFINITE);
      for (std::size_t q = 0; q < n; ++q) {
        bool named = false;
        for (std::size_t k = 0; k < arity; ++k) named = named || queries[q * arity + k] == queries[arity * 3];
        EXPECT_EQ(nanStatuses[q], named ? QELEXP_NONFINITE : QELEXP_OK) << "query " << q;
      }
    }
    for (std::size_t q = 0; q < n; ++q) {
      EXPECT_EQ(signs[q], expected[q]) << "query " << q;
      EXPECT_EQ(cSigns[q], expected[q]) << "query " << q;
      EXPECT_EQ(statuses[q], QELEXP_OK) << "query " << q;
    }
    hold_.Refresh();
  }
}

TEST(ConstructedPredicatesErrors, BatchesRefuseSizesThatDoNotMatchAndNullArrays) {
  const double o[2] = {0, 0};
  const std::vector<Point2> points = {Point2::Explicit(o), Point2::Explicit(o), Point2::Explicit(o)};
  const std::vector<std::uint32_t> queries = {0, 1, 2, 0, 1};
  std::vector<signed char> signs(1);
  EXPECT_THROW(QELExpPredicates::Orient2dBatch(points, queries, signs), std::invalid_argument);
  const std::vector<std::uint32_t> two = {0, 1, 2, 2, 1, 0};
  EXPECT_THROW(QELExpPredicates::Orient2dBatch(points, two, signs), std::invalid_argument);
  signs.resize(2);
  QELExpPredicates::Orient2dBatch(points, two, signs);
  EXPECT_EQ(signs[0], 0);
  qelexp_point2 c[1];
  ASSERT_EQ(qelexp_point2_explicit(&c[0], o), 0);
  signed char s[2] = {7, 7};
  EXPECT_EQ(qelexp_orient2d_points_batch(nullptr, 1, two.data(), 2, s, nullptr), QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(qelexp_orient2d_points_batch(c, 1, nullptr, 2, s, nullptr), QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(qelexp_orient2d_points_batch(c, 1, two.data(), 2, nullptr, nullptr), QELEXP_INVALID_ARGUMENT);
  EXPECT_EQ(s[0], 7);
  EXPECT_EQ(qelexp_orient2d_points_batch(nullptr, 0, nullptr, 0, nullptr, nullptr), QELEXP_OK);
}

TEST_F(ConstructedPredicatesTest, OrientationsThatAreZeroByConstructionNeedNoExactPath) {
  // Points on the line or plane their construction names are collinear or
  // coplanar without arithmetic; a point built twice gives two equal rows.
  // The same configurations moved by an ulp are not zero by construction and
  // still get their exact signs (the other tests), so these are the only
  // answers the shortcut may give.
  for (int i = 0; i < 50; ++i) {
    const Coordinates a = RandomPoint(2), b = RandomPoint(2), c = RandomPoint(2), d = RandomPoint(2);
    const Recipe cross{2, kIntersection, {a, b, c, d}};
    const std::array<Coordinates, 3> plane = {RandomPoint(3), RandomPoint(3), RandomPoint(3)};
    const Coordinates p = RandomPoint(3), q = RandomPoint(3);
    const Recipe through{3, kLinePlane, {p, q, plane[0], plane[1], plane[2]}};
    const Recipe weighted{3, kBarycentric, {plane[0], plane[1], plane[2]}, g_.RandomScalars(kBarycentric)};
    if (!Exact(cross) || !Exact(through) || !Exact(weighted)) continue;
    QELExpPredicates::ResetStageCounts();
    EXPECT_EQ(ExpectAgreement({cross, {2, kExplicit, {a}}, {2, kExplicit, {b}}}), 0);
    EXPECT_EQ(ExpectAgreement({{2, kOnLine, {c, d}, {Uniform(-2, 2)}}, cross, {2, kExplicit, {d}}}), 0);
    EXPECT_EQ(ExpectAgreement({through, {3, kExplicit, {plane[1]}}, weighted, {3, kExplicit, {plane[2]}}}), 0);
    EXPECT_EQ(ExpectAgreement({{3, kExplicit, {p}}, through, RandomQuery(3)[0], {3, kExplicit, {q}}}), 0);
    EXPECT_EQ(ConstructedQueries::ExpectAgreement(Predicate::kOrientZX, {through, {3, kExplicit, {q}}, {3, kExplicit, {p}}}), 0);
    EXPECT_EQ(ConstructedQueries::ExpectAgreement(Predicate::kInSphere, {through, RandomQuery(3)[0], through, RandomQuery(3)[0], RandomQuery(3)[0]}), 0);
    // The exact-path calls among them: only the _exact entry points'.
    EXPECT_EQ(QELExpPredicates::GetStageCounts().exact, 0u);
  }
}

TEST_F(ConstructedPredicatesTest, FilterDecidesRandomInputsAndCountsTheRest) {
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

// Rounding modes, flush-to-zero, and every exception unmasked; on x86-64 in
// the SSE unit and in the x87 unit too (whose extended precision the
// coordinates' rounding uses).
struct Environment {
  const char* name;
  int rounding;
  std::uint64_t extraControl;
  bool trapping;
  unsigned short x87;  // the x87 control word, x86-64 only
};
constexpr unsigned short kDefaultX87 = 0x037Fu;  // masked, extended precision, to nearest
constexpr Environment kEnvironments[] = {
    {"upward", FE_UPWARD, 0, false, kDefaultX87 | 0x0800u},
    {"downward", FE_DOWNWARD, 0, false, kDefaultX87 | 0x0400u},
    {"toward zero", FE_TOWARDZERO, 0, false, kDefaultX87 | 0x0C00u},
    {"flush to zero", FE_TONEAREST, FloatingPointControl::kFlushToZero, false, kDefaultX87},
    {"all exceptions unmasked", FE_TONEAREST, 0, true, kDefaultX87 & ~0x003Fu},
#if defined(__x86_64__)
    {"x87 at double precision", FE_TONEAREST, 0, false, kDefaultX87 & ~0x0100u},
    {"x87 rounding upward", FE_TONEAREST, 0, false, kDefaultX87 | 0x0800u},
#else
    {"alternate handling, inputs flushed", FE_TONEAREST, FloatingPointControl::kAh | FloatingPointControl::kFiz,
     false, kDefaultX87},
#endif
};

/// Runs `f` in the environment and checks that the caller's control bits
/// are back afterwards.
template <class F>
void InEnvironment(const Environment& env, F f) {
  const FloatingPointControl::Restorer restorer;
  std::fesetround(env.rounding);
  FloatingPointControl::WriteControl(FloatingPointControl::Read().control | env.extraControl);
  if (env.trapping) FloatingPointControl::Trap(true);
#if defined(__x86_64__)
  asm volatile("fnclex\n\tfldcw %0" : : "m"(env.x87));
#endif
  const std::uint64_t before = FloatingPointControl::Read().control & FloatingPointControl::kControlBits;
  f();
  const std::uint64_t after = FloatingPointControl::Read().control & FloatingPointControl::kControlBits;
#if defined(__x86_64__)
  unsigned short afterX87 = 0;
  asm volatile("fnstcw %0" : "=m"(afterX87));
  EXPECT_EQ(afterX87, env.x87);
#endif
  EXPECT_EQ(after, before);
}

TEST_F(ConstructedPredicatesTest, EveryPredicateGivesTheSameAnswersInEveryFloatingPointEnvironment) {
  // Degenerate queries and queries a few ulps off them, which take the later
  // stages, and random ones, which the filter decides; the points built in
  // the environment too.
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (int i = 0; i < 6; ++i) {
      std::vector<Recipe> query = i < 4 ? g_.Degenerate(shape.predicate) : g_.RandomQuery(shape.dimension, shape.arity);
      if (i % 2 == 1) g_.NudgeOne(query);
      const std::optional<int> oracle = OracleOf(shape.predicate, query);
      if (!oracle) continue;
      for (const Environment& env : kEnvironments) {
        SCOPED_TRACE(env.name);
        SCOPED_TRACE(Describe(query));
        Answers answers{};
        InEnvironment(env, [&] {
          if (shape.dimension == 2) {
            std::vector<Point2> v;
            std::vector<qelexp_point2> c(query.size());
            for (std::size_t k = 0; k < query.size(); ++k) {
              v.push_back(Make2(query[k]));
              MakeC(query[k], &c[k]);
            }
            answers = Ask(shape.predicate, v, c);
          } else {
            std::vector<Point3> v;
            std::vector<qelexp_point3> c(query.size());
            for (std::size_t k = 0; k < query.size(); ++k) {
              v.push_back(Make3(query[k]));
              MakeC(query[k], &c[k]);
            }
            answers = Ask(shape.predicate, v, c);
          }
        });
        EXPECT_EQ(answers.filtered, *oracle);
        EXPECT_EQ(answers.exact, *oracle);
        EXPECT_EQ(answers.cFiltered, *oracle);
        EXPECT_EQ(answers.cExact, *oracle);
        EXPECT_EQ(answers.cChecked, *oracle);
        EXPECT_EQ(answers.cStatus, QELEXP_OK);
      }
    }
    hold_.Refresh();
  }
}

TEST_F(ConstructedPredicatesTest, EveryFloatingPointEnvironmentGivesTheSameSigns) {
  // The orientations of the first two kinds of each dimension, more of them:
  // the same signs in every environment, and the caller's control bits back.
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
    for (const Environment& env : kEnvironments) {
      SCOPED_TRACE(env.name);
      SCOPED_TRACE(Describe(space) + Describe(flat));
      int signs[4] = {};
      InEnvironment(env, [&] {
        const Point3 p = Make3(space[0]), q = Make3(space[1]), r = Make3(space[2]), s = Make3(space[3]);
        const Point2 u = Make2(flat[0]), v = Make2(flat[1]), w = Make2(flat[2]);
        signs[0] = QELExpPredicates::Orient3d(p, q, r, s);
        signs[1] = QELExpPredicates::Orient3dExact(p, q, r, s);
        signs[2] = QELExpPredicates::Orient2d(u, v, w);
        signs[3] = QELExpPredicates::Orient2dExact(u, v, w);
      });
      EXPECT_EQ(signs[0], spaceSign);
      EXPECT_EQ(signs[1], spaceSign);
      EXPECT_EQ(signs[2], flatSign);
      EXPECT_EQ(signs[3], flatSign);
    }
    if (i % 16 == 0) hold_.Refresh();
  }
}

TEST(ConstructedPredicatesDemoGrid, EveryPointOfTheIntersectionPictureAgreesWithGmp) {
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

// The exact evaluations of constructions, predicates and batches on
// constructed points give back every word they obtain, with or without the
// caller's reference.
TEST(ConstructedPredicatesArena, ExactCallsLeaveTheCallersNumbersAndTheArenaAsTheyFoundThem) {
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
        QELExpPredicates::InCircleExact(centre, Point2::Explicit(a), Point2::Explicit(d), Point2::Explicit(b));
        QELExpPredicates::Orient3d(onPlane, Point3::Explicit(o), Point3::Explicit(x), Point3::Explicit(y));
        QELExpPredicates::Orient3dExact(onPlane, Point3::Explicit(o), Point3::Explicit(x), Point3::Explicit(y));
        const std::vector<Point2> points = {centre, Point2::Explicit(e), Point2::Explicit(a)};
        const std::vector<std::uint32_t> queries = {0, 1, 2, 2, 0, 1};
        std::vector<signed char> signs(2);
        QELExpPredicates::Orient2dBatch(points, queries, signs);
        EXPECT_EQ(signs[0] | signs[1], 0);
      }
      EXPECT_EQ(QELExpSThreadAllocatorLifeCycle_Mark()._position, mark._position);
      EXPECT_TRUE(kept == R(0.1) * R(-0x1.fffffffffffffp+900) * R(3e-300) - R(7.0));
    }
    if (held) QELExpSThreadAllocatorLifeCycle_Release();
    QELExpSThreadAllocatorLifeCycle_Reset();
  }
}

}  // namespace
