// Every functor the CGAL kernel replaces, called directly beside Epick's on
// the same points: random, near their degenerate locus, exactly on it, and
// scaled from subnormal to near overflow. Epick answers in the default
// floating-point environment; ours in each environment a caller may be in.
#include <QELExpCgalKernel.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include "predicates/PredicateCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Ours = QELExpPredicates::CgalKernel;
using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;
using PredicateCalls::Point;
using PredicateCalls::Points;

template <class K>
typename K::Point_2 P2(const Point& p) {
  return {p[0], p[1]};
}
template <class K>
typename K::Point_3 P3(const Point& p) {
  return {p[0], p[1], p[2]};
}
template <class K>
typename K::Vector_2 V2(const Point& p) {
  return {p[0], p[1]};
}
template <class K>
typename K::Vector_3 V3(const Point& p) {
  return {p[0], p[1], p[2]};
}

// Each replaced overload, through the kernel's function object as CGAL's
// algorithms call it.
template <class K>
struct Calls {
  static int Orientation2(const Points& v) {
    return K().orientation_2_object()(P2<K>(v[0]), P2<K>(v[1]), P2<K>(v[2]));
  }
  static int Orientation2Vectors(const Points& v) { return K().orientation_2_object()(V2<K>(v[0]), V2<K>(v[1])); }
  static int LeftTurn2(const Points& v) { return K().left_turn_2_object()(P2<K>(v[0]), P2<K>(v[1]), P2<K>(v[2])); }
  static int Collinear2(const Points& v) { return K().collinear_2_object()(P2<K>(v[0]), P2<K>(v[1]), P2<K>(v[2])); }
  static int SideOfOrientedCircle2(const Points& v) {
    return K().side_of_oriented_circle_2_object()(P2<K>(v[0]), P2<K>(v[1]), P2<K>(v[2]), P2<K>(v[3]));
  }
  static int SideOfBoundedCircle2(const Points& v) {
    return K().side_of_bounded_circle_2_object()(P2<K>(v[0]), P2<K>(v[1]), P2<K>(v[2]), P2<K>(v[3]));
  }
  static int Orientation3(const Points& v) {
    return K().orientation_3_object()(P3<K>(v[0]), P3<K>(v[1]), P3<K>(v[2]), P3<K>(v[3]));
  }
  static int Orientation3Vectors(const Points& v) {
    return K().orientation_3_object()(V3<K>(v[0]), V3<K>(v[1]), V3<K>(v[2]));
  }
  static int Coplanar3(const Points& v) {
    return K().coplanar_3_object()(P3<K>(v[0]), P3<K>(v[1]), P3<K>(v[2]), P3<K>(v[3]));
  }
  static int Collinear3(const Points& v) { return K().collinear_3_object()(P3<K>(v[0]), P3<K>(v[1]), P3<K>(v[2])); }
  static int CoplanarOrientation3(const Points& v) {
    return K().coplanar_orientation_3_object()(P3<K>(v[0]), P3<K>(v[1]), P3<K>(v[2]));
  }
  static int CoplanarOrientation3Side(const Points& v) {
    return K().coplanar_orientation_3_object()(P3<K>(v[0]), P3<K>(v[1]), P3<K>(v[2]), P3<K>(v[3]));
  }
  static int SideOfOrientedSphere3(const Points& v) {
    return K().side_of_oriented_sphere_3_object()(P3<K>(v[0]), P3<K>(v[1]), P3<K>(v[2]), P3<K>(v[3]),
                                                  P3<K>(v[4]));
  }
  static int SideOfBoundedSphere3(const Points& v) {
    return K().side_of_bounded_sphere_3_object()(P3<K>(v[0]), P3<K>(v[1]), P3<K>(v[2]), P3<K>(v[3]),
                                                 P3<K>(v[4]));
  }
};

// Where a functor's answer is zero: the degenerate cases lie there.
enum class Locus { kLine2, kLine2Origin, kCircle2, kPlane3, kPlane3Origin, kLine3, kSphere3 };

int Dimension(Locus l) { return l == Locus::kLine2 || l == Locus::kLine2Origin || l == Locus::kCircle2 ? 2 : 3; }

struct Functor {
  const char* name;
  int points;
  Locus locus;
  // Defined only on exactly coplanar points with the first three not
  // collinear: the four-point coplanar orientation.
  bool exactlyCoplanarOnly;
  int (*ours)(const Points&);
  int (*epick)(const Points&);
};

#define QELEXP_FUNCTOR(name, points, locus, coplanarOnly) \
  Functor { #name, points, Locus::locus, coplanarOnly, &Calls<Ours>::name, &Calls<Epick>::name }

const Functor kFunctors[] = {
    QELEXP_FUNCTOR(Orientation2, 3, kLine2, false),
    QELEXP_FUNCTOR(Orientation2Vectors, 2, kLine2Origin, false),
    QELEXP_FUNCTOR(LeftTurn2, 3, kLine2, false),
    QELEXP_FUNCTOR(Collinear2, 3, kLine2, false),
    QELEXP_FUNCTOR(SideOfOrientedCircle2, 4, kCircle2, false),
    QELEXP_FUNCTOR(SideOfBoundedCircle2, 4, kCircle2, false),
    QELEXP_FUNCTOR(Orientation3, 4, kPlane3, false),
    QELEXP_FUNCTOR(Orientation3Vectors, 3, kPlane3Origin, false),
    QELEXP_FUNCTOR(Coplanar3, 4, kPlane3, false),
    QELEXP_FUNCTOR(Collinear3, 3, kLine3, false),
    QELEXP_FUNCTOR(CoplanarOrientation3, 3, kLine3, false),
    QELEXP_FUNCTOR(CoplanarOrientation3Side, 4, kPlane3, true),
    QELEXP_FUNCTOR(SideOfOrientedSphere3, 5, kSphere3, false),
    QELEXP_FUNCTOR(SideOfBoundedSphere3, 5, kSphere3, false),
};

#undef QELEXP_FUNCTOR

enum class Kind { kRandom, kNear, kExact };
const char* Name(Kind k) {
  switch (k) {
    case Kind::kRandom: return "random";
    case Kind::kNear: return "near the locus";
    case Kind::kExact: return "exactly on the locus";
  }
  return "?";
}

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  /// `count` points of the locus's dimension, of the given kind.
  Points Make(Locus locus, Kind kind, int count) {
    Points v(static_cast<std::size_t>(count), Point{0, 0, 0});
    const int dim = Dimension(locus);
    if (kind == Kind::kRandom) {
      for (Point& p : v) {
        for (int k = 0; k < dim; ++k) p[static_cast<std::size_t>(k)] = Uniform(-1, 1);
      }
      return v;
    }
    if (kind == Kind::kExact) {
      ExactOn(locus, v);
      return v;
    }
    NearOn(locus, v);
    // One coordinate of one point one unit in the last place off, or not.
    Point& p = v[Index(count)];
    const std::size_t k = Index(dim);
    p[k] = PredicateCalls::Nudge(p[k], static_cast<int>(Index(3)) - 1);
    return v;
  }

 private:
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::size_t Index(int n) { return static_cast<std::size_t>(Integer(0, n - 1)); }
  Point RandomPoint(int dim, double lo, double hi) {
    Point p{0, 0, 0};
    for (int k = 0; k < dim; ++k) p[static_cast<std::size_t>(k)] = Uniform(lo, hi);
    return p;
  }
  Point IntegerPoint(int dim, int lo, int hi) {
    Point p{0, 0, 0};
    for (int k = 0; k < dim; ++k) p[static_cast<std::size_t>(k)] = Integer(lo, hi);
    return p;
  }

  // Integer points exactly on the locus (repeats allowed: they are
  // degenerate too).
  void ExactOn(Locus locus, Points& v) {
    const int dim = Dimension(locus);
    const Point base = locus == Locus::kLine2Origin || locus == Locus::kPlane3Origin ? Point{0, 0, 0}
                                                                                     : IntegerPoint(dim, -20, 20);
    const Point d = IntegerPoint(dim, -5, 5), e = IntegerPoint(dim, -5, 5);
    for (Point& p : v) {
      switch (locus) {
        case Locus::kLine2:
        case Locus::kLine2Origin:
        case Locus::kLine3: {
          const int t = Integer(-6, 6);
          for (int k = 0; k < dim; ++k) p[static_cast<std::size_t>(k)] = base[static_cast<std::size_t>(k)] + t * d[static_cast<std::size_t>(k)];
          break;
        }
        case Locus::kPlane3:
        case Locus::kPlane3Origin: {
          const int s = Integer(-6, 6), t = Integer(-6, 6);
          for (std::size_t k = 0; k < 3; ++k) p[k] = base[k] + s * d[k] + t * e[k];
          break;
        }
        case Locus::kCircle2: {
          // x^2 + y^2 = 25^2 in integers.
          static constexpr int kTriples[][2] = {{0, 25}, {7, 24}, {15, 20}, {20, 15}, {24, 7}};
          const auto& t = kTriples[Index(5)];
          const bool swap = Integer(0, 1) == 1;
          p[0] = base[0] + (Integer(0, 1) ? 1 : -1) * (swap ? t[1] : t[0]);
          p[1] = base[1] + (Integer(0, 1) ? 1 : -1) * (swap ? t[0] : t[1]);
          break;
        }
        case Locus::kSphere3: {
          // x^2 + y^2 + z^2 = 9: the permutations of (1, 2, 2) and (3, 0, 0), any signs.
          std::array<double, 3> q = Integer(0, 4) == 0 ? std::array<double, 3>{3, 0, 0} : std::array<double, 3>{1, 2, 2};
          std::shuffle(q.begin(), q.end(), rng_);
          for (std::size_t k = 0; k < 3; ++k) p[k] = base[k] + (Integer(0, 1) ? 1 : -1) * q[k];
          break;
        }
      }
    }
  }

  // Points on the locus as doubles compute them: off it by the rounding.
  void NearOn(Locus locus, Points& v) {
    const int dim = Dimension(locus);
    const bool throughOrigin = locus == Locus::kLine2Origin || locus == Locus::kPlane3Origin;
    const Point a = throughOrigin ? Point{0, 0, 0} : RandomPoint(dim, -1, 1);
    const Point b = RandomPoint(dim, -1, 1), c = RandomPoint(dim, -1, 1);
    const double radius = Uniform(0.1, 1);
    for (Point& p : v) {
      switch (locus) {
        case Locus::kLine2:
        case Locus::kLine2Origin:
        case Locus::kLine3: {
          const double t = Uniform(-2, 2);
          for (std::size_t k = 0; k < 3; ++k) p[k] = a[k] + t * (b[k] - a[k]);
          break;
        }
        case Locus::kPlane3:
        case Locus::kPlane3Origin: {
          const double s = Uniform(-2, 2), t = Uniform(-2, 2);
          for (std::size_t k = 0; k < 3; ++k) p[k] = a[k] + s * (b[k] - a[k]) + t * (c[k] - a[k]);
          break;
        }
        case Locus::kCircle2: {
          const double angle = Uniform(0, 6.283185307179586);
          p = {a[0] + radius * std::cos(angle), a[1] + radius * std::sin(angle), 0};
          break;
        }
        case Locus::kSphere3: {
          Point u{0, 0, 0};
          double norm = 0;
          while (norm < 1e-3) {
            u = RandomPoint(3, -1, 1);
            norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
          }
          for (std::size_t k = 0; k < 3; ++k) p[k] = a[k] + radius * (u[k] / norm);
          break;
        }
      }
      if (dim == 2) p[2] = 0;
    }
  }

  std::mt19937_64 rng_;
};

Points Scaled(Points v, int exponent) {
  for (Point& p : v) {
    for (double& x : p) x = std::ldexp(x, exponent);
  }
  return v;
}

struct Case {
  Kind kind;
  int scale;
  Points points;
};

// The environments a caller may run CGAL in; the one with every exception
// trapping is left to the predicates' own tests, since CGAL's own double
// arithmetic (the constructions of the points) raises inexact.
std::vector<PredicateCalls::Environment> Environments() {
  std::vector<PredicateCalls::Environment> e;
  for (const PredicateCalls::Environment& env : PredicateCalls::kEnvironments) {
    if (!env.trapping) e.push_back(env);
  }
  return e;
}

// Scales from subnormal to where the lifted terms of the in-sphere test
// overflow: exact integers stay exact down to 2^-1040.
constexpr int kScales[] = {0, -600, 600, -1040, 900};
constexpr int kCasesPerKind = 150;

std::vector<Case> CasesFor(const Functor& f, unsigned seed) {
  Generator g(seed);
  std::vector<Case> cases;
  for (Kind kind : {Kind::kRandom, Kind::kNear, Kind::kExact}) {
    if (f.exactlyCoplanarOnly && kind != Kind::kExact) continue;
    for (int n = 0; n < kCasesPerKind; ++n) {
      const Points v = g.Make(f.locus, kind, f.points);
      for (int scale : kScales) {
        Case c{kind, scale, Scaled(v, scale)};
        // Outside the four-point coplanar orientation's domain.
        if (f.exactlyCoplanarOnly && Calls<Epick>::Collinear3(c.points)) continue;
        cases.push_back(std::move(c));
      }
    }
  }
  return cases;
}

std::string Describe(const Case& c) {
  std::string s = std::string(Name(c.kind)) + ", scale 2^" + std::to_string(c.scale) + ":";
  char buffer[96];
  for (const Point& p : c.points) {
    std::snprintf(buffer, sizeof buffer, " (%a, %a, %a)", p[0], p[1], p[2]);
    s += buffer;
  }
  return s;
}

TEST(CgalKernel, EveryReplacedFunctorAnswersAsEpickInEveryEnvironment) {
  const unsigned seed = static_cast<unsigned>(testing::UnitTest::GetInstance()->random_seed());
  PredicateCalls::ArenaHold hold;
  for (const Functor& f : kFunctors) {
    SCOPED_TRACE(f.name);
    const std::vector<Case> cases = CasesFor(f, seed);
    std::vector<int> expected;
    for (const Case& c : cases) expected.push_back(f.epick(c.points));

    // The answers come from our predicates: exact zeros and near zeros get
    // past the double filter, which the stage counts see.
    QELExpPredicates::ResetStageCounts();
    for (const PredicateCalls::Environment& env : Environments()) {
      SCOPED_TRACE(env.name);
      int wrong = 0;
      const bool restored = PredicateCalls::InEnvironment(env, [&] {
        for (std::size_t i = 0; i < cases.size(); ++i) {
          const int got = f.ours(cases[i].points);
          if (got != expected[i] && ++wrong <= 3) {
            ADD_FAILURE() << Describe(cases[i]) << ": ours " << got << ", Epick " << expected[i];
          }
        }
      });
      EXPECT_TRUE(restored) << "the caller's floating-point environment was not given back";
      EXPECT_EQ(wrong, 0) << "of " << cases.size() << " cases";
      hold.Refresh();
    }
    const QELExpPredicates::StageCounts counts = QELExpPredicates::GetStageCounts();
    EXPECT_GT(counts.adaptive + counts.exact, 0u) << "no call reached our predicates past their filter";
  }
}

// The kernel's own point types, and the structural filtering the
// triangulations look up by kernel: both silently lost by a kernel derived
// from Epick.
static_assert(std::is_same_v<CGAL::Kernel_traits<Ours::Point_2>::Kernel, Ours>);
static_assert(std::is_same_v<CGAL::Kernel_traits<Ours::Point_3>::Kernel, Ours>);
static_assert(CGAL::Triangulation_structural_filtering_traits<Ours>::Use_structural_filtering_tag::value);

TEST(CgalKernel, FreeFunctionsOnTheKernelsPointsReachOurPredicates) {
  // One unit in the last place above the line y = x: the determinant in
  // doubles is 0, so only an exact evaluation past the filter finds LEFT_TURN.
  const Ours::Point_2 a(0.5, 0.5 + 0x1p-53), b(12.0, 12.0), c(24.0, 24.0);
  QELExpPredicates::ResetStageCounts();
  EXPECT_EQ(CGAL::orientation(a, b, c), CGAL::LEFT_TURN);
  EXPECT_TRUE(CGAL::left_turn(a, b, c));
  EXPECT_FALSE(CGAL::collinear(a, b, c));
  const QELExpPredicates::StageCounts counts = QELExpPredicates::GetStageCounts();
  EXPECT_EQ(counts.adaptive + counts.exact, 3u);
}

TEST(CgalKernel, NonFiniteCoordinatesThrowDomainError) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const Ours::Point_2 p(0, 0), q(1, 1), r(nan, 2), s(3, inf);
  EXPECT_THROW(CGAL::orientation(p, q, r), std::domain_error);
  EXPECT_THROW(CGAL::side_of_oriented_circle(p, q, s, Ours::Point_2(2, 0)), std::domain_error);
  const Ours::Point_3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(0, 0, inf);
  EXPECT_THROW(CGAL::orientation(a, b, c, d), std::domain_error);
  EXPECT_THROW(CGAL::side_of_oriented_sphere(a, b, c, Ours::Point_3(0, 0, 1), Ours::Point_3(nan, 0, 0)),
               std::domain_error);
}

}  // namespace
