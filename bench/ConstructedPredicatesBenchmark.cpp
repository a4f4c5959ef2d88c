// Orientations of constructed points: ours (QELExpConstructedPredicates.h)
// against CGAL's exact-constructions kernel (construct the intersection, then
// orientation) and GMP mpq_class (construct the rational point, then the
// determinant); for reference the naive double construction followed by our
// filtered predicate on the rounded point, with its count of wrong signs, and
// our explicit filtered predicates of about the same degree on random points.
// Built with -frounding-math, as CGAL's interval arithmetic requires.
//
// Names are constructed/<query>/<input set>/<implementation>; the queries are
//   orient2d-1   Orient2d(ab x cd, q, r)
//   orient2d-3   Orient2d of three line intersections
//   orient3d-lp  Orient3d(line pq x plane rst, three explicit points)
//   orient3d-tp  Orient3d(three planes, three explicit points)
// and the input sets `random` (every input uniform in [0, 1) on the 2^-53
// grid) and `near` (the constructed point within rounding of the line or plane
// of the others; every 16th case exactly on it).
//
// The matrix constructed/<predicate>/<kind>/<input set>/<implementation>
// crosses every predicate with every kind of point in the predicate's first
// argument, the other arguments explicit; on `random` every input is
// uniform, on `near` the explicit points make the predicate nearly zero at
// the constructed point rounded to doubles (see NearOthers). Ours and CGAL_Epeck construct
// the point and evaluate the predicate in the timed part, OursPrebuilt and
// CGAL_EpeckPrebuilt evaluate the predicate on points built beforehand (a
// mesh queried again and again); GMP_mpq makes the rational point (Cramer's
// rule or the point's definition) and evaluates the predicate on it. Each
// implementation's signs are checked against our exact path first.
#include "CaseOrder.h"

#include <QELExpConstructedPredicates.h>
#include <QELExpPredicates.h>

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Projection_traits_xy_3.h>
#include <CGAL/intersections.h>

#include <benchmark/benchmark.h>
#include <gmpxx.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using QELExpPredicates::Point2;
using QELExpPredicates::Point3;
using Epeck = CGAL::Exact_predicates_exact_constructions_kernel;

enum class Query { k2d1, k2d3, kLinePlane, kThreePlanes };
enum class Inputs { kRandom, kNear };

constexpr Query kQueries[] = {Query::k2d1, Query::k2d3, Query::kLinePlane, Query::kThreePlanes};
constexpr Inputs kInputSets[] = {Inputs::kRandom, Inputs::kNear};
constexpr std::size_t kCases = 4096;

std::string Name(Query q) {
  switch (q) {
    case Query::k2d1: return "orient2d-1";
    case Query::k2d3: return "orient2d-3";
    case Query::kLinePlane: return "orient3d-lp";
    case Query::kThreePlanes: return "orient3d-tp";
  }
  return "?";
}
std::string Name(Inputs s) { return s == Inputs::kRandom ? "random" : "near"; }

/// Doubles of one case: a, b, c, d, q, r (plane, one intersection); three
/// intersections; p, q, r, s, t and three explicit points; nine plane points
/// and three explicit points.
std::size_t Stride(Query q) {
  switch (q) {
    case Query::k2d1: return 12;
    case Query::k2d3: return 24;
    case Query::kLinePlane: return 24;
    case Query::kThreePlanes: return 36;
  }
  return 0;
}

// --- GMP: the rational point, then the determinant ----------------------------------

using Q = mpq_class;
struct Q2 {
  Q x, y;
};
struct Q3 {
  Q x, y, z;
};

Q2 Rational2(const double* p) { return {Q(p[0]), Q(p[1])}; }
Q3 Rational3(const double* p) { return {Q(p[0]), Q(p[1]), Q(p[2])}; }
Q3 Minus(const Q3& a, const Q3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Q3 Cross(const Q3& u, const Q3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
Q Dot(const Q3& u, const Q3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }

/// False for parallel lines.
bool GmpIntersection(const double* c, Q2& out) {
  const Q2 a = Rational2(c), b = Rational2(c + 2), p = Rational2(c + 4), q = Rational2(c + 6);
  const Q ux = b.x - a.x, uy = b.y - a.y, vx = q.x - p.x, vy = q.y - p.y;
  const Q w = ux * vy - uy * vx;
  if (w == 0) return false;
  const Q t = ((p.x - a.x) * vy - (p.y - a.y) * vx) / w;
  out = {a.x + t * ux, a.y + t * uy};
  return true;
}

bool GmpLinePlane(const double* c, Q3& out) {
  const Q3 p = Rational3(c), q = Rational3(c + 3), r = Rational3(c + 6);
  const Q3 n = Cross(Minus(Rational3(c + 9), r), Minus(Rational3(c + 12), r));
  const Q3 u = Minus(q, p);
  const Q w = Dot(n, u);
  if (w == 0) return false;
  const Q t = Dot(n, Minus(r, p)) / w;
  out = {p.x + t * u.x, p.y + t * u.y, p.z + t * u.z};
  return true;
}

bool GmpThreePlanes(const double* c, Q3& out) {
  Q3 n[3];
  Q d[3];
  for (int i = 0; i < 3; ++i) {
    const Q3 a = Rational3(c + 9 * i);
    n[i] = Cross(Minus(Rational3(c + 9 * i + 3), a), Minus(Rational3(c + 9 * i + 6), a));
    d[i] = Dot(n[i], a);
  }
  const Q3 c1 = Cross(n[1], n[2]), c2 = Cross(n[2], n[0]), c3 = Cross(n[0], n[1]);
  const Q w = Dot(n[0], c1);
  if (w == 0) return false;
  out = {(d[0] * c1.x + d[1] * c2.x + d[2] * c3.x) / w, (d[0] * c1.y + d[1] * c2.y + d[2] * c3.y) / w,
         (d[0] * c1.z + d[1] * c2.z + d[2] * c3.z) / w};
  return true;
}

int Orient(const Q2& a, const Q2& b, const Q2& c) {
  return sgn((a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x));
}

int Orient(const Q3& a, const Q3& b, const Q3& c, const Q3& d) {
  const Q3 ad = Minus(a, d), bd = Minus(b, d), cd = Minus(c, d);
  return sgn(Dot(ad, Cross(bd, cd)));
}

/// The exact sign, or 2 when a construction has no point.
int Gmp(Query query, const double* c) {
  switch (query) {
    case Query::k2d1: {
      Q2 p;
      if (!GmpIntersection(c, p)) return 2;
      return Orient(p, Rational2(c + 8), Rational2(c + 10));
    }
    case Query::k2d3: {
      Q2 p[3];
      for (int i = 0; i < 3; ++i) {
        if (!GmpIntersection(c + 8 * i, p[i])) return 2;
      }
      return Orient(p[0], p[1], p[2]);
    }
    case Query::kLinePlane: {
      Q3 p;
      if (!GmpLinePlane(c, p)) return 2;
      return Orient(p, Rational3(c + 15), Rational3(c + 18), Rational3(c + 21));
    }
    case Query::kThreePlanes: {
      Q3 p;
      if (!GmpThreePlanes(c, p)) return 2;
      return Orient(p, Rational3(c + 27), Rational3(c + 30), Rational3(c + 33));
    }
  }
  return 2;
}

// --- ours ------------------------------------------------------------------------

// The explicit points of every case, made once per pool outside the timed
// region like the kernel's input points below; the timed part constructs the
// intersection from the input doubles and evaluates the orientation.
struct OursPool {
  std::vector<Point2> points2;
  std::vector<Point3> points3;
};

OursPool MakeOursPool(Query query, const std::vector<double>& coords) {
  OursPool e;
  const std::size_t n = coords.size() / Stride(query);
  for (std::size_t i = 0; i < n; ++i) {
    const double* c = coords.data() + i * Stride(query);
    if (query == Query::k2d1) {
      e.points2.push_back(Point2::Explicit(c + 8));
      e.points2.push_back(Point2::Explicit(c + 10));
    } else if (query == Query::kLinePlane || query == Query::kThreePlanes) {
      const double* first = c + (query == Query::kLinePlane ? 15 : 27);
      for (int k = 0; k < 3; ++k) e.points3.push_back(Point3::Explicit(first + 3 * k));
    }
  }
  return e;
}

int Ours(Query query, const OursPool& e, std::size_t i, const double* c, bool exact) {
  using namespace QELExpPredicates;
  switch (query) {
    case Query::k2d1: {
      const Point2 p = Point2::Intersection(c, c + 2, c + 4, c + 6);
      const Point2* q = &e.points2[2 * i];
      return exact ? Orient2dExact(p, q[0], q[1]) : Orient2d(p, q[0], q[1]);
    }
    case Query::k2d3: {
      const Point2 p = Point2::Intersection(c, c + 2, c + 4, c + 6);
      const Point2 q = Point2::Intersection(c + 8, c + 10, c + 12, c + 14);
      const Point2 r = Point2::Intersection(c + 16, c + 18, c + 20, c + 22);
      return exact ? Orient2dExact(p, q, r) : Orient2d(p, q, r);
    }
    case Query::kLinePlane: {
      const Point3 p = Point3::LinePlane(c, c + 3, c + 6, c + 9, c + 12);
      const Point3* q = &e.points3[3 * i];
      return exact ? Orient3dExact(p, q[0], q[1], q[2]) : Orient3d(p, q[0], q[1], q[2]);
    }
    case Query::kThreePlanes: {
      const Point3 p = Point3::ThreePlanes(c, c + 3, c + 6, c + 9, c + 12, c + 15, c + 18, c + 21, c + 24);
      const Point3* q = &e.points3[3 * i];
      return exact ? Orient3dExact(p, q[0], q[1], q[2]) : Orient3d(p, q[0], q[1], q[2]);
    }
  }
  return 2;
}

// --- the naive double construction, then our filtered predicate --------------------

void NaiveIntersection(const double* c, double* out) {
  const double ux = c[2] - c[0], uy = c[3] - c[1], vx = c[6] - c[4], vy = c[7] - c[5];
  const double t = ((c[4] - c[0]) * vy - (c[5] - c[1]) * vx) / (ux * vy - uy * vx);
  out[0] = c[0] + t * ux;
  out[1] = c[1] + t * uy;
}

void NaiveCross(const double* u, const double* v, double* out) {
  out[0] = u[1] * v[2] - u[2] * v[1];
  out[1] = u[2] * v[0] - u[0] * v[2];
  out[2] = u[0] * v[1] - u[1] * v[0];
}

double NaiveDot(const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

void NaiveDifference(const double* a, const double* b, double* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void NaiveLinePlane(const double* c, double* out) {
  double g[3], h[3], n[3], u[3], f[3];
  NaiveDifference(c + 9, c + 6, g);
  NaiveDifference(c + 12, c + 6, h);
  NaiveCross(g, h, n);
  NaiveDifference(c + 3, c, u);
  NaiveDifference(c + 6, c, f);
  const double t = NaiveDot(n, f) / NaiveDot(n, u);
  for (int i = 0; i < 3; ++i) out[i] = c[i] + t * u[i];
}

void NaiveThreePlanes(const double* c, double* out) {
  double n[3][3], d[3], g[3], h[3];
  for (int i = 0; i < 3; ++i) {
    NaiveDifference(c + 9 * i + 3, c + 9 * i, g);
    NaiveDifference(c + 9 * i + 6, c + 9 * i, h);
    NaiveCross(g, h, n[i]);
    d[i] = NaiveDot(n[i], c + 9 * i);
  }
  double c1[3], c2[3], c3[3];
  NaiveCross(n[1], n[2], c1);
  NaiveCross(n[2], n[0], c2);
  NaiveCross(n[0], n[1], c3);
  const double w = NaiveDot(n[0], c1);
  for (int i = 0; i < 3; ++i) out[i] = (d[0] * c1[i] + d[1] * c2[i] + d[2] * c3[i]) / w;
}

int Naive(Query query, const double* c) {
  double p[3][3];
  switch (query) {
    case Query::k2d1:
      NaiveIntersection(c, p[0]);
      return QELExpPredicates::Orient2d(p[0], c + 8, c + 10);
    case Query::k2d3:
      for (int i = 0; i < 3; ++i) NaiveIntersection(c + 8 * i, p[i]);
      return QELExpPredicates::Orient2d(p[0], p[1], p[2]);
    case Query::kLinePlane:
      NaiveLinePlane(c, p[0]);
      return QELExpPredicates::Orient3d(p[0], c + 15, c + 18, c + 21);
    case Query::kThreePlanes:
      NaiveThreePlanes(c, p[0]);
      return QELExpPredicates::Orient3d(p[0], c + 27, c + 30, c + 33);
  }
  return 2;
}

// --- the pools ------------------------------------------------------------------

struct Pool {
  Query query;
  std::vector<double> coords;
  std::vector<int> sign;
  const double* Case(std::size_t i) const { return coords.data() + i * Stride(query); }
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}
  double Unit() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Nudge(double x) {
    for (int k = Int(1, 3), up = Int(0, 1); k > 0; --k) x = std::nextafter(x, up ? HUGE_VAL : -HUGE_VAL);
    return x;
  }

 private:
  std::mt19937_64 rng_;
};

// Fills a case of the near set from the random doubles already in it.
void MakeNear(Query query, double* c, bool exactlyOn, Generator& g) {
  switch (query) {
    case Query::k2d1: {
      // q and r on a line through the rounded intersection, rounded; or the
      // intersection's own a and b.
      if (exactlyOn) {
        for (int i = 0; i < 4; ++i) c[8 + i] = c[i];
        return;
      }
      double p[2];
      Q2 exact;
      GmpIntersection(c, exact);
      p[0] = exact.x.get_d();
      p[1] = exact.y.get_d();
      const double dx = g.Unit() - 0.5, dy = g.Unit() - 0.5, s = 0.5 + g.Unit(), t = 0.5 + g.Unit();
      c[8] = p[0] + s * dx;
      c[9] = p[1] + s * dy;
      c[10] = p[0] - t * dx;
      c[11] = p[1] - t * dy;
      return;
    }
    case Query::k2d3:
      // Three intersections with one line a b, the last through a moved by
      // a few ulps.
      for (int i = 1; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) c[8 * i + k] = c[k];
      }
      if (!exactlyOn) {
        double& moved = c[16 + g.Int(0, 1)];
        moved = g.Nudge(moved);
      }
      return;
    case Query::kLinePlane:
    case Query::kThreePlanes: {
      const std::size_t first = query == Query::kLinePlane ? 15 : 27;
      if (exactlyOn) {
        // The points of the construction's plane (the first plane for three).
        const std::size_t plane = query == Query::kLinePlane ? 6 : 0;
        for (std::size_t i = 0; i < 9; ++i) c[first + i] = c[plane + i];
        return;
      }
      Q3 exact;
      if (query == Query::kLinePlane) {
        GmpLinePlane(c, exact);
      } else {
        GmpThreePlanes(c, exact);
      }
      const double p[3] = {exact.x.get_d(), exact.y.get_d(), exact.z.get_d()};
      double u[3], v[3];
      for (int k = 0; k < 3; ++k) {
        u[k] = g.Unit() - 0.5;
        v[k] = g.Unit() - 0.5;
      }
      for (std::size_t i = 0; i < 3; ++i) {
        const double s = 2 * g.Unit() - 1, t = 2 * g.Unit() - 1;
        for (std::size_t k = 0; k < 3; ++k) c[first + 3 * i + k] = p[k] + s * u[k] + t * v[k];
      }
      return;
    }
  }
}

Pool MakePool(Query query, Inputs inputs) {
  Generator g(0x5EED0000u + 16 * static_cast<unsigned>(query) + static_cast<unsigned>(inputs));
  Pool pool{query, {}, {}};
  std::vector<double> c(Stride(query));
  while (pool.sign.size() < kCases) {
    for (double& x : c) x = g.Unit();
    const bool exactlyOn = pool.sign.size() % 16 == 0;
    if (inputs == Inputs::kNear) {
      // The construction first must have a point for MakeNear to round it.
      const int first = Gmp(query == Query::k2d3 ? Query::k2d1 : query, c.data());
      if (first == 2) continue;
      MakeNear(query, c.data(), exactlyOn, g);
    }
    const int s = Gmp(query, c.data());
    if (s == 2) continue;
    pool.coords.insert(pool.coords.end(), c.begin(), c.end());
    pool.sign.push_back(s);
  }
  return pool;
}

const Pool& GetPool(Query query, Inputs inputs) {
  static std::vector<Pool> pools = [] {
    std::vector<Pool> all;
    for (const Query q : kQueries) {
      for (const Inputs s : kInputSets) all.push_back(MakePool(q, s));
    }
    return all;
  }();
  return pools[2 * static_cast<std::size_t>(query) + static_cast<std::size_t>(inputs)];
}

// --- CGAL's exact-constructions kernel ------------------------------------------

// The kernel's input points are built once per pool, outside the timed
// region; the timed part constructs the lines or planes, the intersection,
// and the orientation.
struct EpeckPool {
  std::vector<Epeck::Point_2> points2;
  std::vector<Epeck::Point_3> points3;
};

EpeckPool MakeEpeckPool(const Pool& pool) {
  EpeckPool e;
  const std::size_t dimension = pool.query == Query::k2d1 || pool.query == Query::k2d3 ? 2 : 3;
  for (std::size_t i = 0; i < kCases; ++i) {
    const double* c = pool.Case(i);
    for (std::size_t k = 0; k < Stride(pool.query) / dimension; ++k) {
      if (dimension == 2) {
        e.points2.emplace_back(c[2 * k], c[2 * k + 1]);
      } else {
        e.points3.emplace_back(c[3 * k], c[3 * k + 1], c[3 * k + 2]);
      }
    }
  }
  return e;
}

Epeck::Point_2 EpeckIntersection(const Epeck::Point_2* p) {
  const auto x = CGAL::intersection(Epeck::Line_2(p[0], p[1]), Epeck::Line_2(p[2], p[3]));
  return *boost::get<Epeck::Point_2>(&*x);
}

int EpeckSign(Query query, const EpeckPool& e, std::size_t i) {
  switch (query) {
    case Query::k2d1: {
      const Epeck::Point_2* p = &e.points2[6 * i];
      return static_cast<int>(CGAL::orientation(EpeckIntersection(p), p[4], p[5]));
    }
    case Query::k2d3: {
      const Epeck::Point_2* p = &e.points2[12 * i];
      return static_cast<int>(
          CGAL::orientation(EpeckIntersection(p), EpeckIntersection(p + 4), EpeckIntersection(p + 8)));
    }
    case Query::kLinePlane: {
      const Epeck::Point_3* p = &e.points3[8 * i];
      const auto x = CGAL::intersection(Epeck::Line_3(p[0], p[1]), Epeck::Plane_3(p[2], p[3], p[4]));
      // The kernel orients the other way round: positive when the last point
      // lies above the plane of the first three taken counterclockwise.
      return -static_cast<int>(CGAL::orientation(*boost::get<Epeck::Point_3>(&*x), p[5], p[6], p[7]));
    }
    case Query::kThreePlanes: {
      const Epeck::Point_3* p = &e.points3[12 * i];
      const auto x = CGAL::intersection(Epeck::Plane_3(p[0], p[1], p[2]), Epeck::Plane_3(p[3], p[4], p[5]),
                                        Epeck::Plane_3(p[6], p[7], p[8]));
      return -static_cast<int>(CGAL::orientation(*boost::get<Epeck::Point_3>(&*x), p[9], p[10], p[11]));
    }
  }
  return 2;
}

// --- the timed loops --------------------------------------------------------------

/// Checks every case against the exact sign first, outside the timed region,
/// then times calls on cases in CaseOrder.
template <class F>
void RunOverPool(benchmark::State& state, const std::string& name, const Pool& pool, F f) {
  for (std::size_t i = 0; i < kCases; ++i) {
    const int s = f(i);
    if (s != pool.sign[i]) {
      std::fprintf(stderr, "%s: case %zu gives %d, exact sign %d\n", name.c_str(), i, s, pool.sign[i]);
      state.SkipWithError("wrong sign");
      return;
    }
  }
  QELExpBench::CaseOrder order(kCases);
  for (auto _ : state) benchmark::DoNotOptimize(f(order.Next()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The naive construction is timed as well, and its wrong signs over the pool
// counted instead of stopping the benchmark.
void RunNaive(benchmark::State& state, const Pool& pool) {
  long wrong = 0;
  for (std::size_t i = 0; i < kCases; ++i) wrong += Naive(pool.query, pool.Case(i)) != pool.sign[i];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Naive(pool.query, pool.Case(i)));
    if (++i == kCases) i = 0;
  }
  state.counters["wrong_signs"] = static_cast<double>(wrong);
  state.counters["wrong_of"] = static_cast<double>(kCases);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Our explicit filtered predicates of about the degree of each query, on
// random points: the cost the constructed points are measured against.
void RunExplicitReference(benchmark::State& state, Query query) {
  Generator g(0xE1u);
  const bool plane = query == Query::k2d1 || query == Query::k2d3;
  std::vector<double> coords(kCases * (plane ? 8 : 15));
  for (double& x : coords) x = g.Unit();
  std::size_t i = 0;
  for (auto _ : state) {
    const double* c = coords.data() + i * (plane ? 8 : 15);
    benchmark::DoNotOptimize(plane ? QELExpPredicates::InCircle(c, c + 2, c + 4, c + 6)
                                   : QELExpPredicates::InSphere(c, c + 3, c + 6, c + 9, c + 12));
    if (++i == kCases) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

const bool registered = [] {
  for (const Query q : kQueries) {
    for (const Inputs s : kInputSets) {
      const std::string group = "constructed/" + Name(q) + "/" + Name(s) + "/";
      const auto add = [&group](const std::string& implementation, auto body) {
        const std::string name = group + implementation;
        benchmark::RegisterBenchmark(name.c_str(), [name, body](benchmark::State& state) { body(state, name); });
      };
      add("Ours", [q, s](benchmark::State& state, const std::string& name) {
        const Pool& pool = GetPool(q, s);
        const OursPool e = MakeOursPool(q, pool.coords);
        // The share of the pool's calls (constructions and predicates) that
        // reach the exact path.
        QELExpPredicates::ResetStageCounts();
        for (std::size_t i = 0; i < kCases; ++i) Ours(q, e, i, pool.Case(i), false);
        state.counters["exact_per_case"] =
            static_cast<double>(QELExpPredicates::GetStageCounts().exact) / static_cast<double>(kCases);
        RunOverPool(state, name, pool, [&](std::size_t i) { return Ours(q, e, i, pool.Case(i), false); });
      });
      add("OursExactPath", [q, s](benchmark::State& state, const std::string& name) {
        const Pool& pool = GetPool(q, s);
        const OursPool e = MakeOursPool(q, pool.coords);
        RunOverPool(state, name, pool, [&](std::size_t i) { return Ours(q, e, i, pool.Case(i), true); });
      });
      add("CGAL_Epeck", [q, s](benchmark::State& state, const std::string& name) {
        const Pool& pool = GetPool(q, s);
        const EpeckPool e = MakeEpeckPool(pool);
        RunOverPool(state, name, pool, [&e, q](std::size_t i) { return EpeckSign(q, e, i); });
      });
      add("GMP_mpq", [q, s](benchmark::State& state, const std::string& name) {
        const Pool& pool = GetPool(q, s);
        RunOverPool(state, name, pool, [&pool](std::size_t i) { return Gmp(pool.query, pool.Case(i)); });
      });
      add("NaiveDouble", [q, s](benchmark::State& state, const std::string&) { RunNaive(state, GetPool(q, s)); });
      if (s == Inputs::kRandom) {
        add(q == Query::k2d1 || q == Query::k2d3 ? "ExplicitInCircle" : "ExplicitInSphere",
            [q](benchmark::State& state, const std::string&) { RunExplicitReference(state, q); });
      }
    }
  }
  return true;
}();

// --- the matrix: every predicate on every kind of point ------------------------------

enum class Kind { kExplicit, kIntersection, kLinePlane, kThreePlanes, kOnLine, kBarycentric };
enum class Predicate { kOrient, kInBall, kOrientXY, kDot, kCompareX };

std::string Name(Kind k) {
  switch (k) {
    case Kind::kExplicit: return "explicit";
    case Kind::kIntersection: return "intersection";
    case Kind::kLinePlane: return "line-plane";
    case Kind::kThreePlanes: return "three-planes";
    case Kind::kOnLine: return "on-line";
    case Kind::kBarycentric: return "barycentric";
  }
  return "?";
}

template <int kDimension>
std::string Name(Predicate p) {
  switch (p) {
    case Predicate::kOrient: return kDimension == 2 ? "orient2d" : "orient3d";
    case Predicate::kInBall: return kDimension == 2 ? "incircle" : "insphere";
    case Predicate::kOrientXY: return "orient2dxy";
    case Predicate::kDot: return kDimension == 2 ? "dot2" : "dot3";
    case Predicate::kCompareX: return kDimension == 2 ? "compare-x2" : "compare-x3";
  }
  return "?";
}

/// The points a query takes, the constructed one first.
template <int kDimension>
int Arity(Predicate p) {
  switch (p) {
    case Predicate::kOrient: return kDimension + 1;
    case Predicate::kInBall: return kDimension + 2;
    case Predicate::kOrientXY: return 3;
    case Predicate::kDot: return 3;
    case Predicate::kCompareX: return 2;
  }
  return 0;
}

/// The doubles a construction of the kind reads.
template <int kDimension>
std::size_t InputCount(Kind k) {
  switch (k) {
    case Kind::kExplicit: return kDimension;
    case Kind::kIntersection: return 8;
    case Kind::kLinePlane: return 15;
    case Kind::kThreePlanes: return 27;
    case Kind::kOnLine: return 2 * kDimension + 1;
    case Kind::kBarycentric: return 3 * kDimension + 3;
  }
  return 0;
}

template <int kDimension>
using OurPoint = std::conditional_t<kDimension == 2, Point2, Point3>;
template <int kDimension>
using EpeckPoint = std::conditional_t<kDimension == 2, Epeck::Point_2, Epeck::Point_3>;

constexpr int kOthers = 4;  // the explicit points of a query, at most

template <int kDimension>
OurPoint<kDimension> OursConstruct(Kind k, const double* c) {
  using P = OurPoint<kDimension>;
  constexpr int d = kDimension;
  switch (k) {
    case Kind::kExplicit: return P::Explicit(c);
    case Kind::kIntersection:
      if constexpr (d == 2) return P::Intersection(c, c + 2, c + 4, c + 6);
      break;
    case Kind::kLinePlane:
      if constexpr (d == 3) return P::LinePlane(c, c + 3, c + 6, c + 9, c + 12);
      break;
    case Kind::kThreePlanes:
      if constexpr (d == 3) return P::ThreePlanes(c, c + 3, c + 6, c + 9, c + 12, c + 15, c + 18, c + 21, c + 24);
      break;
    case Kind::kOnLine: return P::OnLine(c, c + d, c[2 * d]);
    case Kind::kBarycentric: return P::Barycentric(c, c + d, c + 2 * d, c[3 * d], c[3 * d + 1], c[3 * d + 2]);
  }
  return P();
}

template <int kDimension>
int OursPredicate(Predicate p, const OurPoint<kDimension>& a, const OurPoint<kDimension>* o, bool exact) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient:
      if constexpr (kDimension == 2) return exact ? Orient2dExact(a, o[0], o[1]) : Orient2d(a, o[0], o[1]);
      if constexpr (kDimension == 3) {
        return exact ? Orient3dExact(a, o[0], o[1], o[2]) : Orient3d(a, o[0], o[1], o[2]);
      }
      break;
    case Predicate::kInBall:
      if constexpr (kDimension == 2) {
        return exact ? InCircleExact(a, o[0], o[1], o[2]) : InCircle(a, o[0], o[1], o[2]);
      }
      if constexpr (kDimension == 3) {
        return exact ? InSphereExact(a, o[0], o[1], o[2], o[3]) : InSphere(a, o[0], o[1], o[2], o[3]);
      }
      break;
    case Predicate::kOrientXY:
      if constexpr (kDimension == 3) return exact ? Orient2dXYExact(a, o[0], o[1]) : Orient2dXY(a, o[0], o[1]);
      break;
    case Predicate::kDot: return exact ? DotProductSignExact(a, o[0], o[1]) : DotProductSign(a, o[0], o[1]);
    case Predicate::kCompareX: return exact ? CompareXExact(a, o[0]) : CompareX(a, o[0]);
  }
  return 2;
}

template <int kDimension>
EpeckPoint<kDimension> EpeckConstruct(Kind k, const EpeckPoint<kDimension>* e, const double* c) {
  using FT = Epeck::FT;
  constexpr int d = kDimension;
  switch (k) {
    case Kind::kExplicit: return e[0];
    case Kind::kIntersection:
      if constexpr (d == 2) return EpeckIntersection(e);
      break;
    case Kind::kLinePlane:
      if constexpr (d == 3) {
        const auto x = CGAL::intersection(Epeck::Line_3(e[0], e[1]), Epeck::Plane_3(e[2], e[3], e[4]));
        return *boost::get<Epeck::Point_3>(&*x);
      }
      break;
    case Kind::kThreePlanes:
      if constexpr (d == 3) {
        const auto x = CGAL::intersection(Epeck::Plane_3(e[0], e[1], e[2]), Epeck::Plane_3(e[3], e[4], e[5]),
                                          Epeck::Plane_3(e[6], e[7], e[8]));
        return *boost::get<Epeck::Point_3>(&*x);
      }
      break;
    case Kind::kOnLine: return e[0] + (e[1] - e[0]) * FT(c[2 * d]);
    case Kind::kBarycentric:
      return CGAL::barycenter(e[0], FT(c[3 * d]), e[1], FT(c[3 * d + 1]), e[2], FT(c[3 * d + 2]));
  }
  return EpeckPoint<kDimension>();
}

template <int kDimension>
int EpeckPredicate(Predicate p, const EpeckPoint<kDimension>& a, const EpeckPoint<kDimension>* o) {
  switch (p) {
    case Predicate::kOrient:
      // The kernel orients space the other way round (see EpeckSign).
      if constexpr (kDimension == 2) return static_cast<int>(CGAL::orientation(a, o[0], o[1]));
      if constexpr (kDimension == 3) return -static_cast<int>(CGAL::orientation(a, o[0], o[1], o[2]));
      break;
    case Predicate::kInBall:
      if constexpr (kDimension == 2) return static_cast<int>(CGAL::side_of_oriented_circle(a, o[0], o[1], o[2]));
      // Inside is positive for both once the orientations' senses are
      // accounted for, and they differ: the sign flips.
      if constexpr (kDimension == 3) {
        return -static_cast<int>(CGAL::side_of_oriented_sphere(a, o[0], o[1], o[2], o[3]));
      }
      break;
    case Predicate::kOrientXY:
      if constexpr (kDimension == 3) {
        return static_cast<int>(CGAL::Projection_traits_xy_3<Epeck>().orientation_2_object()(a, o[0], o[1]));
      }
      break;
    case Predicate::kDot: return static_cast<int>(CGAL::angle(a, o[0], o[1]));
    case Predicate::kCompareX: return static_cast<int>(CGAL::compare_x(a, o[0]));
  }
  return 2;
}

template <int kDimension>
using GmpPoint = std::conditional_t<kDimension == 2, Q2, Q3>;

/// The rational point by Cramer's rule or by its definition; the pool has no
/// case without one.
template <int kDimension>
GmpPoint<kDimension> GmpConstruct(Kind k, const double* c) {
  constexpr int d = kDimension;
  GmpPoint<d> p;
  const auto rational = [](const double* x) {
    if constexpr (d == 2) {
      return Rational2(x);
    } else {
      return Rational3(x);
    }
  };
  switch (k) {
    case Kind::kExplicit: return rational(c);
    case Kind::kIntersection:
      if constexpr (d == 2) GmpIntersection(c, p);
      return p;
    case Kind::kLinePlane:
      if constexpr (d == 3) GmpLinePlane(c, p);
      return p;
    case Kind::kThreePlanes:
      if constexpr (d == 3) GmpThreePlanes(c, p);
      return p;
    case Kind::kOnLine: {
      const GmpPoint<d> a = rational(c), b = rational(c + d);
      const Q t(c[2 * d]);
      p.x = a.x + t * (b.x - a.x);
      p.y = a.y + t * (b.y - a.y);
      if constexpr (d == 3) p.z = a.z + t * (b.z - a.z);
      return p;
    }
    case Kind::kBarycentric: {
      const GmpPoint<d> a = rational(c), b = rational(c + d), e = rational(c + 2 * d);
      const Q wa(c[3 * d]), wb(c[3 * d + 1]), wc(c[3 * d + 2]), sum = wa + wb + wc;
      p.x = (wa * a.x + wb * b.x + wc * e.x) / sum;
      p.y = (wa * a.y + wb * b.y + wc * e.y) / sum;
      if constexpr (d == 3) p.z = (wa * a.z + wb * b.z + wc * e.z) / sum;
      return p;
    }
  }
  return p;
}

Q Det3(const Q3& a, const Q3& b, const Q3& c) { return Dot(a, Cross(b, c)); }

template <int kDimension>
int GmpPredicate(Predicate p, const GmpPoint<kDimension>& a, const double* others) {
  constexpr int d = kDimension;
  GmpPoint<d> o[kOthers];
  for (int k = 0; k < kOthers; ++k) {
    if constexpr (d == 2) {
      o[k] = Rational2(others + 2 * k);
    } else {
      o[k] = Rational3(others + 3 * k);
    }
  }
  switch (p) {
    case Predicate::kOrient:
      if constexpr (d == 2) return Orient(a, o[0], o[1]);
      if constexpr (d == 3) return Orient(a, o[0], o[1], o[2]);
      break;
    case Predicate::kInBall:
      if constexpr (d == 2) {
        // The lifted points relative to the last one.
        const GmpPoint<d>* row[3] = {&a, &o[0], &o[1]};
        Q3 r[3];
        for (int i = 0; i < 3; ++i) {
          const Q x = row[i]->x - o[2].x, y = row[i]->y - o[2].y;
          r[i] = {x, y, x * x + y * y};
        }
        return sgn(Det3(r[0], r[1], r[2]));
      }
      if constexpr (d == 3) {
        const GmpPoint<d>* row[4] = {&a, &o[0], &o[1], &o[2]};
        Q3 r[4];
        Q lift[4];
        for (int i = 0; i < 4; ++i) {
          r[i] = Minus(*row[i], o[3]);
          lift[i] = Dot(r[i], r[i]);
        }
        // Along the lifted column: the cofactors' signs alternate from -.
        return sgn(-lift[0] * Det3(r[1], r[2], r[3]) + lift[1] * Det3(r[0], r[2], r[3]) -
                   lift[2] * Det3(r[0], r[1], r[3]) + lift[3] * Det3(r[0], r[1], r[2]));
      }
      break;
    case Predicate::kOrientXY:
      if constexpr (d == 3) return Orient(Q2{a.x, a.y}, Q2{o[0].x, o[0].y}, Q2{o[1].x, o[1].y});
      break;
    case Predicate::kDot: {
      Q dot = (a.x - o[0].x) * (o[1].x - o[0].x) + (a.y - o[0].y) * (o[1].y - o[0].y);
      if constexpr (d == 3) dot += (a.z - o[0].z) * (o[1].z - o[0].z);
      return sgn(dot);
    }
    case Predicate::kCompareX: return cmp(a.x, o[0].x) > 0 ? 1 : cmp(a.x, o[0].x) < 0 ? -1 : 0;
  }
  return 2;
}

/// The random inputs of kCases queries: each case's construction inputs
/// (weights in [0.5, 1.5), so that they never sum to zero), then the
/// explicit points; both implementations' explicit input points, made once.
template <int kDimension>
struct MatrixPool {
  Kind kind;
  std::vector<double> inputs;
  std::vector<OurPoint<kDimension>> others;
  std::vector<double> otherCoordinates;
  std::vector<EpeckPoint<kDimension>> epeckInputs, epeckOthers;
  std::size_t Stride() const { return InputCount<kDimension>(kind); }
  const double* Case(std::size_t i) const { return inputs.data() + i * Stride(); }
};

/// Explicit points that make the predicate nearly zero at p, the
/// constructed point rounded to doubles: on a line (a plane) through p for
/// the orientations, on a circle (a sphere) through it for in-circle and
/// in-sphere, the second point on the perpendicular at the first to the
/// direction of p for the dot product, the first point at p's x for the
/// comparison; every coordinate then rounded.
template <int kDimension>
void NearOthers(Predicate predicate, const std::array<double, 3>& p, double (*o)[3], Generator& g) {
  constexpr int d = kDimension;
  constexpr std::size_t n = kDimension;
  const auto random = [&g] { return std::array<double, 3>{g.Unit() - 0.5, g.Unit() - 0.5, g.Unit() - 0.5}; };
  switch (predicate) {
    case Predicate::kOrient:
    case Predicate::kOrientXY: {
      const std::array<double, 3> u = random(), v = random();
      const bool plane = d == 3 && predicate == Predicate::kOrient;
      for (int i = 0; i < 3; ++i) {
        const double s = 2 * g.Unit() - 1, t = plane ? 2 * g.Unit() - 1 : 0;
        for (std::size_t k = 0; k < 3; ++k) o[i][k] = p[k] + s * u[k] + t * v[k];
        if (!plane && d == 3) o[i][2] = g.Unit();
      }
      return;
    }
    case Predicate::kInBall: {
      const std::array<double, 3> m = random();
      double r2 = 0;
      for (std::size_t k = 0; k < n; ++k) r2 += (p[k] - m[k]) * (p[k] - m[k]);
      for (int i = 0; i < d + 1; ++i) {
        std::array<double, 3> u = random();
        double u2 = 0;
        for (std::size_t k = 0; k < n; ++k) u2 += u[k] * u[k];
        const double scale = std::sqrt(r2 / u2);
        for (std::size_t k = 0; k < n; ++k) o[i][k] = m[k] + scale * u[k];
      }
      return;
    }
    case Predicate::kDot: {
      const std::array<double, 3> w = random(), r = random();
      for (std::size_t k = 0; k < n; ++k) o[0][k] = p[k] + w[k];
      // (p - b) . v = 0 for v = -w x r in space, (w.y, -w.x) in the plane.
      const double v[3] = {d == 2 ? w[1] : -(w[1] * r[2] - w[2] * r[1]), d == 2 ? -w[0] : -(w[2] * r[0] - w[0] * r[2]),
                           -(w[0] * r[1] - w[1] * r[0])};
      for (std::size_t k = 0; k < n; ++k) o[1][k] = o[0][k] + v[k];
      return;
    }
    case Predicate::kCompareX:
      o[0][0] = p[0];
      return;
  }
}

template <int kDimension>
const MatrixPool<kDimension>& GetMatrixPool(Predicate predicate, Kind kind, bool near) {
  static std::vector<std::unique_ptr<MatrixPool<kDimension>>> pools(5 * 6 * 2);
  std::unique_ptr<MatrixPool<kDimension>>& pool =
      pools[(static_cast<std::size_t>(predicate) * 6 + static_cast<std::size_t>(kind)) * 2 + near];
  if (pool) return *pool;
  pool = std::make_unique<MatrixPool<kDimension>>();
  pool->kind = kind;
  // The random pools of one kind are the same for every predicate.
  Generator g(0x3A7u + 16 * static_cast<unsigned>(kind) + kDimension +
              (near ? 256 * (1 + static_cast<unsigned>(predicate)) : 0));
  constexpr int d = kDimension;
  const std::size_t n = InputCount<d>(kind);
  const std::size_t points = kind == Kind::kOnLine || kind == Kind::kBarycentric ? (n - 1) / d : n / d;
  std::vector<double> c(n);
  while (pool->inputs.size() < kCases * n) {
    for (double& x : c) x = g.Unit();
    if (kind == Kind::kBarycentric) {
      for (std::size_t k = 0; k < 3; ++k) c[3 * d + k] += 0.5;
    }
    std::array<double, 3> rounded{};
    try {
      const OurPoint<d> p = OursConstruct<d>(kind, c.data());
      const auto r = p.Rounded();
      std::copy(r.begin(), r.end(), rounded.begin());
    } catch (const std::invalid_argument&) {
      continue;  // parallel, by chance
    }
    pool->inputs.insert(pool->inputs.end(), c.begin(), c.end());
    for (std::size_t k = 0; k < points; ++k) {
      if constexpr (d == 2) {
        pool->epeckInputs.emplace_back(c[2 * k], c[2 * k + 1]);
      } else {
        pool->epeckInputs.emplace_back(c[3 * k], c[3 * k + 1], c[3 * k + 2]);
      }
    }
    double o[kOthers][3];
    for (auto& x : o) {
      for (double& y : x) y = g.Unit();
    }
    if (near) NearOthers<d>(predicate, rounded, o, g);
    for (const auto& x : o) {
      pool->others.push_back(OurPoint<d>::Explicit(x));
      pool->otherCoordinates.insert(pool->otherCoordinates.end(), x, x + d);
      if constexpr (d == 2) {
        pool->epeckOthers.emplace_back(x[0], x[1]);
      } else {
        pool->epeckOthers.emplace_back(x[0], x[1], x[2]);
      }
    }
  }
  return *pool;
}

template <int kDimension>
std::size_t EpeckPointsPerCase(Kind kind) {
  const std::size_t n = InputCount<kDimension>(kind);
  return kind == Kind::kOnLine || kind == Kind::kBarycentric ? (n - 1) / kDimension : n / kDimension;
}

/// Checks `f` on every case against our exact path, then times it on cases
/// in CaseOrder.
template <class Exact, class F>
void RunMatrix(benchmark::State& state, const std::string& name, Exact exact, F f) {
  for (std::size_t i = 0; i < kCases; ++i) {
    const int s = f(i), e = exact(i);
    if (s != e) {
      std::fprintf(stderr, "%s: case %zu gives %d, exact sign %d\n", name.c_str(), i, s, e);
      state.SkipWithError("wrong sign");
      return;
    }
  }
  QELExpBench::CaseOrder order(kCases);
  for (auto _ : state) benchmark::DoNotOptimize(f(order.Next()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

template <int kDimension>
void RegisterMatrix(const std::vector<Predicate>& predicates, const std::vector<Kind>& kinds) {
  constexpr int d = kDimension;
  for (const Predicate p : predicates) {
    for (const Kind k : kinds) {
     for (const bool near : {false, true}) {
      const std::string group = "constructed/" + Name<d>(p) + "/" + Name(k) + (near ? "/near/" : "/random/");
      const auto add = [&group](const std::string& implementation, auto body) {
        const std::string name = group + implementation;
        benchmark::RegisterBenchmark(name.c_str(), [name, body](benchmark::State& state) { body(state, name); });
      };
      // Our exact sign of every case, on points built beforehand.
      const auto prebuilt = [p, k, near] {
        const MatrixPool<d>& pool = GetMatrixPool<d>(p, k, near);
        std::vector<OurPoint<d>> built;
        for (std::size_t i = 0; i < kCases; ++i) built.push_back(OursConstruct<d>(k, pool.Case(i)));
        return built;
      };
      add("Ours", [p, k, near, prebuilt](benchmark::State& state, const std::string& name) {
        const MatrixPool<d>& pool = GetMatrixPool<d>(p, k, near);
        const std::vector<OurPoint<d>> built = prebuilt();
        // The share of the pool's calls (construction and predicate) that
        // reach the exact path.
        QELExpPredicates::ResetStageCounts();
        for (std::size_t i = 0; i < kCases; ++i) {
          OursPredicate<d>(p, OursConstruct<d>(k, pool.Case(i)), &pool.others[kOthers * i], false);
        }
        state.counters["exact_per_case"] =
            static_cast<double>(QELExpPredicates::GetStageCounts().exact) / static_cast<double>(kCases);
        RunMatrix(
            state, name,
            [&](std::size_t i) { return OursPredicate<d>(p, built[i], &pool.others[kOthers * i], true); },
            [&](std::size_t i) {
              return OursPredicate<d>(p, OursConstruct<d>(k, pool.Case(i)), &pool.others[kOthers * i], false);
            });
      });
      add("OursPrebuilt", [p, k, near, prebuilt](benchmark::State& state, const std::string& name) {
        const MatrixPool<d>& pool = GetMatrixPool<d>(p, k, near);
        const std::vector<OurPoint<d>> built = prebuilt();
        RunMatrix(
            state, name,
            [&](std::size_t i) { return OursPredicate<d>(p, built[i], &pool.others[kOthers * i], true); },
            [&](std::size_t i) { return OursPredicate<d>(p, built[i], &pool.others[kOthers * i], false); });
      });
      add("CGAL_Epeck", [p, k, near, prebuilt](benchmark::State& state, const std::string& name) {
        const MatrixPool<d>& pool = GetMatrixPool<d>(p, k, near);
        const std::vector<OurPoint<d>> built = prebuilt();
        const std::size_t m = EpeckPointsPerCase<d>(k);
        RunMatrix(
            state, name,
            [&](std::size_t i) { return OursPredicate<d>(p, built[i], &pool.others[kOthers * i], true); },
            [&](std::size_t i) {
              return EpeckPredicate<d>(p, EpeckConstruct<d>(k, &pool.epeckInputs[m * i], pool.Case(i)),
                                       &pool.epeckOthers[kOthers * i]);
            });
      });
      add("GMP_mpq", [p, k, near, prebuilt](benchmark::State& state, const std::string& name) {
        const MatrixPool<d>& pool = GetMatrixPool<d>(p, k, near);
        const std::vector<OurPoint<d>> built = prebuilt();
        RunMatrix(
            state, name,
            [&](std::size_t i) { return OursPredicate<d>(p, built[i], &pool.others[kOthers * i], true); },
            [&](std::size_t i) {
              return GmpPredicate<d>(p, GmpConstruct<d>(k, pool.Case(i)), &pool.otherCoordinates[d * kOthers * i]);
            });
      });
      add("CGAL_EpeckPrebuilt", [p, k, near, prebuilt](benchmark::State& state, const std::string& name) {
        const MatrixPool<d>& pool = GetMatrixPool<d>(p, k, near);
        const std::vector<OurPoint<d>> built = prebuilt();
        const std::size_t m = EpeckPointsPerCase<d>(k);
        std::vector<EpeckPoint<d>> epeck;
        for (std::size_t i = 0; i < kCases; ++i) {
          epeck.push_back(EpeckConstruct<d>(k, &pool.epeckInputs[m * i], pool.Case(i)));
        }
        RunMatrix(
            state, name,
            [&](std::size_t i) { return OursPredicate<d>(p, built[i], &pool.others[kOthers * i], true); },
            [&](std::size_t i) { return EpeckPredicate<d>(p, epeck[i], &pool.epeckOthers[kOthers * i]); });
      });
     }
    }
  }
}

const bool matrixRegistered = [] {
  RegisterMatrix<2>({Predicate::kOrient, Predicate::kInBall, Predicate::kDot, Predicate::kCompareX},
                    {Kind::kExplicit, Kind::kIntersection, Kind::kOnLine, Kind::kBarycentric});
  RegisterMatrix<3>(
      {Predicate::kOrient, Predicate::kInBall, Predicate::kOrientXY, Predicate::kDot, Predicate::kCompareX},
      {Kind::kExplicit, Kind::kLinePlane, Kind::kThreePlanes, Kind::kOnLine, Kind::kBarycentric});
  return true;
}();

}  // namespace
