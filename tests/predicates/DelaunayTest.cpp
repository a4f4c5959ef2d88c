// The perturbed predicates serve an algorithm: a small incremental Delaunay
// triangulation (Bowyer and Watson's cavity, an infinite vertex for the
// hull), which asks nothing but Orient2dPerturbed / InCirclePerturbed or
// Orient3dPerturbed / InSpherePerturbed and never meets a tie, builds the
// triangulation of maximally degenerate point sets: a 30 x 30 grid, 512
// points exactly on one circle, a 10 x 10 x 10 grid. Each result is checked
// as a whole: every element positively oriented and locally Delaunay under
// the perturbed predicates, every neighbour relation mutual, every point a
// vertex, every hull facet with all points on its inner side, the element
// counts and Euler's formula, and the elements' exact areas or volumes
// (GMP) adding up to the hull's.
#include <QELExpPerturbedPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using QELExpPredicates::InCirclePerturbed;
using QELExpPredicates::InSpherePerturbed;
using QELExpPredicates::Orient2dPerturbed;
using QELExpPredicates::Orient3dPerturbed;

std::mt19937_64 Rng() {
  return std::mt19937_64(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
}

// --- the algorithm, in the plane and in space ------------------------------------

// Simplices of D + 1 vertices, the infinite vertex among them for the hull's
// outside; neighbour i lies across the facet opposite vertex i. A finite
// simplex is positively oriented; an infinite one is oriented so that the
// orientation with a point in place of the infinite vertex is positive
// exactly for the points beyond its hull facet, which is then its conflict
// test, as the in-circle (in-sphere) test is a finite one's.
template <std::size_t D>
class Delaunay {
 public:
  static constexpr std::size_t kVertices = D + 1;
  using Point = std::array<double, D>;
  struct Simplex {
    std::array<int, kVertices> v;
    std::array<int, kVertices> neighbour;
    bool alive;
  };

  explicit Delaunay(const std::vector<Point>& points) : points_(points), infinite_(static_cast<int>(points.size())) {}

  int Infinite() const { return infinite_; }
  const std::vector<Simplex>& Simplices() const { return simplices_; }
  const double* At(int v) const { return points_[static_cast<std::size_t>(v)].data(); }

  // The perturbed orientation of D + 1 finite vertices.
  int Orient(const std::array<int, kVertices>& v) const {
    if constexpr (D == 2) {
      return Orient2dPerturbed(At(v[0]), At(v[1]), At(v[2]));
    } else {
      return Orient3dPerturbed(At(v[0]), At(v[1]), At(v[2]), At(v[3]));
    }
  }

  bool InConflict(const Simplex& s, int p) const {
    std::array<int, kVertices> v = s.v;
    for (int& x : v) {
      if (x == infinite_) {
        x = p;
        return Orient(v) > 0;
      }
    }
    if constexpr (D == 2) {
      return InCirclePerturbed(At(v[0]), At(v[1]), At(v[2]), At(p)) > 0;
    } else {
      return InSpherePerturbed(At(v[0]), At(v[1]), At(v[2]), At(v[3]), At(p)) > 0;
    }
  }

  // The first D + 1 points, then every other one.
  void Build(const std::vector<int>& order) {
    std::array<int, kVertices> first;
    std::copy(order.begin(), order.begin() + kVertices, first.begin());
    if (Orient(first) < 0) std::swap(first[0], first[1]);
    std::vector<int> created = {Add(first)};
    for (std::size_t i = 0; i < kVertices; ++i) {
      std::array<int, kVertices> outside = first;
      outside[i] = infinite_;
      std::swap(outside[(i + 1) % kVertices], outside[(i + 2) % kVertices]);
      created.push_back(Add(outside));
    }
    Link(created);
    for (std::size_t i = kVertices; i < order.size(); ++i) Insert(order[i]);
  }

 private:
  int Add(const std::array<int, kVertices>& v) {
    Simplex s{v, {}, true};
    s.neighbour.fill(-1);
    simplices_.push_back(s);
    return static_cast<int>(simplices_.size()) - 1;
  }

  // Connects the new simplices across their shared facets, found by their
  // vertex sets.
  void Link(const std::vector<int>& created) {
    std::map<std::array<int, D>, std::pair<int, std::size_t>> open;
    for (const int t : created) {
      for (std::size_t i = 0; i < kVertices; ++i) {
        if (simplices_[static_cast<std::size_t>(t)].neighbour[i] >= 0) continue;
        std::array<int, D> facet;
        for (std::size_t j = 0, k = 0; j < kVertices; ++j)
          if (j != i) facet[k++] = simplices_[static_cast<std::size_t>(t)].v[j];
        std::sort(facet.begin(), facet.end());
        const auto found = open.find(facet);
        if (found == open.end()) {
          open.emplace(facet, std::pair{t, i});
          continue;
        }
        const auto [u, j] = found->second;
        simplices_[static_cast<std::size_t>(t)].neighbour[i] = u;
        simplices_[static_cast<std::size_t>(u)].neighbour[j] = t;
        open.erase(found);
      }
    }
    ASSERT_TRUE(open.empty()) << "a new facet without its other side";
  }

  void Insert(int p) {
    int start = -1;
    for (std::size_t t = 0; t < simplices_.size() && start < 0; ++t) {
      if (simplices_[t].alive && InConflict(simplices_[t], p)) start = static_cast<int>(t);
    }
    ASSERT_GE(start, 0) << "no simplex in conflict with point " << p;
    // The cavity: the simplices in conflict, connected to the first one.
    std::vector<int> cavity = {start};
    std::set<int> inCavity = {start};
    for (std::size_t k = 0; k < cavity.size(); ++k) {
      for (const int n : simplices_[static_cast<std::size_t>(cavity[k])].neighbour) {
        if (inCavity.count(n) == 0 && InConflict(simplices_[static_cast<std::size_t>(n)], p)) {
          inCavity.insert(n);
          cavity.push_back(n);
        }
      }
    }
    // Its boundary facets, each joined to p: the facet's simplex with p in
    // place of the vertex opposite it, oriented as that simplex was.
    std::vector<int> created;
    for (const int t : cavity) {
      for (std::size_t i = 0; i < kVertices; ++i) {
        const int outside = simplices_[static_cast<std::size_t>(t)].neighbour[i];
        if (inCavity.count(outside) != 0) continue;
        std::array<int, kVertices> v = simplices_[static_cast<std::size_t>(t)].v;
        v[i] = p;
        const int s = Add(v);
        simplices_[static_cast<std::size_t>(s)].neighbour[i] = outside;
        for (int& back : simplices_[static_cast<std::size_t>(outside)].neighbour)
          if (back == t) back = s;
        created.push_back(s);
      }
    }
    for (const int t : cavity) simplices_[static_cast<std::size_t>(t)].alive = false;
    Link(created);
  }

  const std::vector<Point>& points_;
  const int infinite_;
  std::vector<Simplex> simplices_;
};

// --- checks --------------------------------------------------------------------------

// Exact D! times the signed volume of a finite simplex, on GMP rationals.
template <std::size_t D>
mpq_class ExactVolume(const Delaunay<D>& t, const std::array<int, D + 1>& v) {
  std::array<std::array<mpq_class, D>, D> m;
  for (std::size_t i = 0; i < D; ++i)
    for (std::size_t j = 0; j < D; ++j) m[i][j] = mpq_class(t.At(v[i])[j]) - mpq_class(t.At(v[D])[j]);
  if constexpr (D == 2) {
    return m[0][0] * m[1][1] - m[0][1] * m[1][0];
  } else {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
}

struct Counts {
  std::size_t vertices = 0, edges = 0, facets = 0, elements = 0, hullVertices = 0, hullFacets = 0;
  mpq_class volume = 0;  // D! times the sum of the elements' exact volumes
};

// Everything a correct triangulation of the perturbed points satisfies that a
// faulty predicate or a broken tie would break; returns the counts.
template <std::size_t D>
Counts Check(const Delaunay<D>& t, std::size_t pointCount) {
  constexpr std::size_t kV = D + 1;
  const auto& s = t.Simplices();
  Counts c;
  std::set<int> vertices, hull;
  std::set<std::vector<int>> edges, facets;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!s[i].alive) continue;
    const bool infinite = std::count(s[i].v.begin(), s[i].v.end(), t.Infinite()) != 0;
    for (std::size_t k = 0; k < kV; ++k) {
      const int n = s[i].neighbour[k];
      EXPECT_TRUE(n >= 0 && s[static_cast<std::size_t>(n)].alive) << "simplex " << i << " neighbour " << k;
      if (n < 0) continue;
      const auto& other = s[static_cast<std::size_t>(n)];
      const auto back = std::find(other.neighbour.begin(), other.neighbour.end(), static_cast<int>(i));
      EXPECT_NE(back, other.neighbour.end()) << "neighbours not mutual";
      if (back == other.neighbour.end()) continue;
      const int opposite = other.v[static_cast<std::size_t>(back - other.neighbour.begin())];
      // The other side's far vertex: outside this one's circle or sphere
      // (finite), behind its hull facet (infinite).
      if (opposite != t.Infinite()) {
        EXPECT_FALSE(t.InConflict(s[i], opposite)) << "simplex " << i << " not locally Delaunay";
      }
    }
    if (infinite) {
      ++c.hullFacets;
      for (const int v : s[i].v)
        if (v != t.Infinite()) hull.insert(v);
      // A hull facet has every point on its inner side.
      int beyond = 0;
      for (std::size_t p = 0; p < pointCount; ++p) {
        const int q = static_cast<int>(p);
        beyond += std::count(s[i].v.begin(), s[i].v.end(), q) == 0 && t.InConflict(s[i], q) ? 1 : 0;
      }
      EXPECT_EQ(beyond, 0) << "points beyond the hull facet of simplex " << i;
      continue;
    }
    ++c.elements;
    EXPECT_GT(t.Orient(s[i].v), 0) << "simplex " << i;
    const mpq_class volume = ExactVolume(t, s[i].v);
    EXPECT_GE(volume, 0) << "an element the exact orientation calls negative";
    c.volume += volume;
    for (std::size_t a = 0; a < kV; ++a) {
      vertices.insert(s[i].v[a]);
      for (std::size_t b = a + 1; b < kV; ++b) {
        std::vector<int> e = {s[i].v[a], s[i].v[b]};
        std::sort(e.begin(), e.end());
        edges.insert(e);
      }
      std::vector<int> f;
      for (std::size_t b = 0; b < kV; ++b)
        if (b != a) f.push_back(s[i].v[b]);
      std::sort(f.begin(), f.end());
      facets.insert(f);
    }
  }
  c.vertices = vertices.size();
  c.edges = edges.size();
  c.facets = facets.size();
  c.hullVertices = hull.size();
  EXPECT_EQ(c.vertices, pointCount) << "a point that is no vertex";
  return c;
}

// The elements as vertex sets. The Delaunay triangulation of points in
// general position is unique, so under consistent predicates any insertion
// order must give the same set.
template <std::size_t D>
std::set<std::array<int, D + 1>> Elements(const Delaunay<D>& t) {
  std::set<std::array<int, D + 1>> elements;
  for (const auto& s : t.Simplices()) {
    if (!s.alive) continue;
    std::array<int, D + 1> v = s.v;
    std::sort(v.begin(), v.end());
    elements.insert(v);
  }
  return elements;
}

// The triangulation in a second order, reversed, has the same elements.
template <std::size_t D>
void ExpectSameInReverseOrder(const Delaunay<D>& t, const std::vector<typename Delaunay<D>::Point>& points,
                              std::vector<int> order) {
  std::reverse(order.begin(), order.end());
  Delaunay<D> reversed(points);
  reversed.Build(order);
  EXPECT_TRUE(Elements(t) == Elements(reversed)) << "the triangulation depends on the insertion order";
}

std::vector<int> Shuffled(std::size_t n) {
  std::vector<int> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  std::mt19937_64 rng = Rng();
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

class PerturbedDelaunay : public testing::Test {
 protected:
  // One reference for the whole build, so that the exact evaluations of the
  // ties do not each set up and free the arena.
  void SetUp() override { QELExpSThreadAllocatorLifeCycle_AddRef(); }
  void TearDown() override { QELExpSThreadAllocatorLifeCycle_Release(); }
};

// The plane: n points, h of them on the hull, make 2n - 2 - h triangles and
// 3n - 3 - h edges (Euler: n - e + t = 1), h hull edges.
void ExpectPlanarCounts(const Counts& c, std::size_t n) {
  EXPECT_EQ(c.elements, 2 * n - 2 - c.hullVertices);
  EXPECT_EQ(c.edges, 3 * n - 3 - c.hullVertices);
  EXPECT_EQ(c.hullFacets, c.hullVertices);
  EXPECT_EQ(static_cast<long>(c.vertices) - static_cast<long>(c.edges) + static_cast<long>(c.elements), 1);
}

TEST_F(PerturbedDelaunay, IntegerGridOf30By30) {
  std::vector<Delaunay<2>::Point> points;
  for (int x = 0; x < 30; ++x)
    for (int y = 0; y < 30; ++y) points.push_back({double(x), double(y)});
  const std::vector<int> order = Shuffled(points.size());
  Delaunay<2> t(points);
  t.Build(order);
  ExpectSameInReverseOrder(t, points, order);
  const Counts c = Check(t, points.size());
  ExpectPlanarCounts(c, points.size());
  EXPECT_GE(c.hullVertices, 4u);
  EXPECT_LE(c.hullVertices, 4u * 29u);
  EXPECT_EQ(c.volume, 2 * 29 * 29);  // twice the square's area
}

TEST_F(PerturbedDelaunay, PointsExactlyOnOneCircle) {
  // x^2 + y^2 = 5 13 17 29 37 41 53 (primes 1 mod 4) has 4 * 2^7 integer
  // solutions; scaled by 2^-20 they are doubles that are not integers, every
  // four of them exactly cocircular.
  const long long r2 = 5LL * 13 * 17 * 29 * 37 * 41 * 53;
  std::vector<std::pair<long long, long long>> lattice;
  for (long long x = 0; x * x <= r2; ++x) {
    long long y = static_cast<long long>(std::sqrt(static_cast<double>(r2 - x * x)));
    while (y * y > r2 - x * x) --y;
    while ((y + 1) * (y + 1) <= r2 - x * x) ++y;
    if (x * x + y * y != r2) continue;
    for (const long long sx : {-1LL, 1LL})
      for (const long long sy : {-1LL, 1LL}) lattice.push_back({sx * x, sy * y});
  }
  std::sort(lattice.begin(), lattice.end());
  lattice.erase(std::unique(lattice.begin(), lattice.end()), lattice.end());
  ASSERT_EQ(lattice.size(), 512u);
  std::vector<Delaunay<2>::Point> points;
  for (const auto& [x, y] : lattice) points.push_back({std::ldexp(double(x), -20), std::ldexp(double(y), -20)});
  const std::vector<int> order = Shuffled(points.size());
  Delaunay<2> t(points);
  t.Build(order);
  ExpectSameInReverseOrder(t, points, order);
  const Counts c = Check(t, points.size());
  // Convex position: every point on the hull, n - 2 triangles.
  ExpectPlanarCounts(c, points.size());
  EXPECT_EQ(c.hullVertices, points.size());
  EXPECT_EQ(c.elements, points.size() - 2);
  // Twice the polygon's area, by the shoelace formula over the points in
  // angular order.
  std::vector<std::size_t> around(points.size());
  for (std::size_t i = 0; i < around.size(); ++i) around[i] = i;
  std::sort(around.begin(), around.end(), [&](std::size_t a, std::size_t b) {
    return std::atan2(points[a][1], points[a][0]) < std::atan2(points[b][1], points[b][0]);
  });
  mpq_class twiceArea = 0;
  for (std::size_t i = 0; i < around.size(); ++i) {
    const auto& p = points[around[i]];
    const auto& q = points[around[(i + 1) % around.size()]];
    twiceArea += mpq_class(p[0]) * mpq_class(q[1]) - mpq_class(q[0]) * mpq_class(p[1]);
  }
  EXPECT_EQ(c.volume, twiceArea);
}

TEST_F(PerturbedDelaunay, IntegerGridOf10By10By10) {
  std::vector<Delaunay<3>::Point> points;
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y)
      for (int z = 0; z < 10; ++z) points.push_back({double(x), double(y), double(z)});
  const std::vector<int> order = Shuffled(points.size());
  Delaunay<3> t(points);
  t.Build(order);
  ExpectSameInReverseOrder(t, points, order);
  const Counts c = Check(t, points.size());
  // A triangulated ball: v - e + f - t = 1; its boundary a triangulated
  // sphere with 2h - 4 triangles; every element has four facets, each inner
  // facet two elements.
  EXPECT_EQ(static_cast<long>(c.vertices) - static_cast<long>(c.edges) + static_cast<long>(c.facets) -
                static_cast<long>(c.elements),
            1);
  EXPECT_EQ(c.hullFacets, 2 * c.hullVertices - 4);
  EXPECT_EQ(4 * c.elements, 2 * c.facets - c.hullFacets);
  EXPECT_GE(c.hullVertices, 8u);
  EXPECT_EQ(c.volume, 6 * 9 * 9 * 9);  // six times the cube's volume
}

}  // namespace
