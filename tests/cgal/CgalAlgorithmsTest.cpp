// CGAL's own algorithms on the CGAL kernel give what they give on Epick: the
// same Delaunay triangles and tetrahedra, the same convex hull, on point sets
// that drive the predicates into every stage (general position, exact zeros
// of integer grids, near zeros of rounded circles, spheres, lines and planes,
// and the same sets scaled far from 1). Epick's results are computed once in
// the default floating-point environment; ours in each environment a caller
// may run CGAL in.
#include <QELExpCgalKernel.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>
#include <CGAL/convex_hull_2.h>

#include "cgal/CgalPointSets.h"
#include "predicates/PredicateCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Ours = QELExpPredicates::CgalKernel;
using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalPointSets::Point2;
using CgalPointSets::Point3;
using CgalPointSets::Set;

// Simplices as the indices of their input points (-1 for the infinite
// vertex, kUnused past a triangle's third), each sorted, the whole list
// sorted: equal lists are equal triangulations.
using Simplex = std::array<int, 4>;
constexpr int kUnused = std::numeric_limits<int>::max();
struct Triangulation {
  int dimension = -2;
  std::vector<Simplex> simplices;
  bool operator==(const Triangulation&) const = default;
};

template <class K>
Triangulation Delaunay2(const std::vector<Point2>& points) {
  using Vb = CGAL::Triangulation_vertex_base_with_info_2<int, K>;
  using Dt = CGAL::Delaunay_triangulation_2<K, CGAL::Triangulation_data_structure_2<Vb>>;
  std::vector<std::pair<typename K::Point_2, int>> input;
  for (std::size_t i = 0; i < points.size(); ++i) input.emplace_back(typename K::Point_2(points[i][0], points[i][1]), int(i));
  const Dt dt(input.begin(), input.end());
  Triangulation t;
  t.dimension = dt.dimension();
  for (auto f = dt.all_faces_begin(); f != dt.all_faces_end(); ++f) {
    Simplex s{kUnused, kUnused, kUnused, kUnused};
    for (int k = 0; k < 3; ++k) s[std::size_t(k)] = dt.is_infinite(f->vertex(k)) ? -1 : f->vertex(k)->info();
    std::sort(s.begin(), s.end());
    t.simplices.push_back(s);
  }
  std::sort(t.simplices.begin(), t.simplices.end());
  return t;
}

template <class K>
Triangulation Delaunay3(const std::vector<Point3>& points) {
  using Vb = CGAL::Triangulation_vertex_base_with_info_3<int, K>;
  using Dt = CGAL::Delaunay_triangulation_3<K, CGAL::Triangulation_data_structure_3<Vb, CGAL::Delaunay_triangulation_cell_base_3<K>>>;
  std::vector<std::pair<typename K::Point_3, int>> input;
  for (std::size_t i = 0; i < points.size(); ++i) {
    input.emplace_back(typename K::Point_3(points[i][0], points[i][1], points[i][2]), int(i));
  }
  const Dt dt(input.begin(), input.end());
  Triangulation t;
  t.dimension = dt.dimension();
  // The data structure's cells are the triangles when the points are
  // coplanar, the tetrahedra otherwise.
  for (auto c = dt.tds().raw_cells_begin(); c != dt.tds().raw_cells_end(); ++c) {
    Simplex s{kUnused, kUnused, kUnused, kUnused};
    for (int k = 0; k <= t.dimension; ++k) {
      s[std::size_t(k)] = dt.is_infinite(c->vertex(k)) ? -1 : c->vertex(k)->info();
    }
    std::sort(s.begin(), s.end());
    t.simplices.push_back(s);
  }
  std::sort(t.simplices.begin(), t.simplices.end());
  return t;
}

/// The extreme points in the order convex_hull_2 gives them.
template <class K>
std::vector<Point2> Hull(const std::vector<Point2>& points) {
  std::vector<typename K::Point_2> input, hull;
  for (const Point2& p : points) input.emplace_back(p[0], p[1]);
  CGAL::convex_hull_2(input.begin(), input.end(), std::back_inserter(hull));
  std::vector<Point2> out;
  for (const auto& p : hull) out.push_back({p.x(), p.y()});
  return out;
}

void ExpectSame(const Triangulation& expected, const Triangulation& got) {
  EXPECT_EQ(got.dimension, expected.dimension);
  EXPECT_EQ(got.simplices.size(), expected.simplices.size());
  std::vector<Simplex> missing, extra;
  std::set_difference(expected.simplices.begin(), expected.simplices.end(), got.simplices.begin(),
                      got.simplices.end(), std::back_inserter(missing));
  std::set_difference(got.simplices.begin(), got.simplices.end(), expected.simplices.begin(),
                      expected.simplices.end(), std::back_inserter(extra));
  EXPECT_TRUE(missing.empty() && extra.empty())
      << missing.size() << " of Epick's simplices missing, " << extra.size() << " not in Epick's"
      << (missing.empty() ? "" : ", first missing: ") << (missing.empty() ? 0 : missing[0][0]) << " "
      << (missing.empty() ? 0 : missing[0][1]) << " " << (missing.empty() ? 0 : missing[0][2]) << " "
      << (missing.empty() ? 0 : missing[0][3]);
}

const unsigned kSeed = static_cast<unsigned>(testing::UnitTest::GetInstance()->random_seed());

// Each set, and whether some of its predicates are decided past the double
// filter (so that our stage counts must move): in the triangulations, and in
// the hull (where the consecutive points of a circle turn clearly enough, at
// any scale: scaled points run the filter as a scaled copy).
template <class P>
struct TestSet {
  Set<P> set;
  bool delaunayPastTheFilter;
  bool hullPastTheFilter;
};

std::vector<TestSet<Point2>> Sets2() {
  using namespace CgalPointSets;
  return {{{"random", Random2(2000, kSeed)}, false, false},
          {{"grid 45 x 45", Grid2(45)}, true, true},
          {{"circle", Circle2(1500)}, true, false},
          {{"near a line", NearLine2(2000, kSeed)}, true, true},
          {{"circle x 2^-600", Scaled(Circle2(1500), -600)}, true, false},
          {{"grid 45 x 45 x 2^900", Scaled(Grid2(45), 900)}, true, true},
          {{"near a line x 2^600", Scaled(NearLine2(2000, kSeed), 600)}, true, true}};
}

std::vector<TestSet<Point3>> Sets3() {
  using namespace CgalPointSets;
  return {{{"random", Random3(1500, kSeed)}, false, false},
          {{"grid 10 x 10 x 10", Grid3(10)}, true, false},
          {{"sphere", Sphere3(1000, kSeed)}, true, false},
          {{"near a plane", NearPlane3(1500, kSeed)}, true, false},
          {{"coplanar grid 20 x 20", CoplanarGrid3(20)}, true, false},
          {{"sphere x 2^-600", Scaled(Sphere3(1000, kSeed), -600)}, true, false},
          {{"grid 10 x 10 x 10 x 2^900", Scaled(Grid3(10), 900)}, true, false}};
}

// The environments a caller may run CGAL in. Trapping floating-point
// exceptions is not one: CGAL's own double arithmetic raises inexact.
std::vector<PredicateCalls::Environment> Environments() {
  std::vector<PredicateCalls::Environment> e;
  for (const PredicateCalls::Environment& env : PredicateCalls::kEnvironments) {
    if (!env.trapping) e.push_back(env);
  }
  return e;
}

// Runs ours in every environment and compares each result with Epick's.
template <class P, class Run, class Compare>
void InEveryEnvironment(const std::vector<TestSet<P>>& sets, bool TestSet<P>::*pastTheFilter, Run run,
                        Compare compare) {
  for (const TestSet<P>& t : sets) {
    SCOPED_TRACE(t.set.name);
    const auto expected = run(Epick(), t.set.points);
    for (const PredicateCalls::Environment& env : Environments()) {
      SCOPED_TRACE(env.name);
      // A reference on the arena for the run, so that the exact calls do not
      // each obtain and free a block.
      PredicateCalls::ArenaHold hold;
      QELExpPredicates::ResetStageCounts();
      decltype(run(Ours(), t.set.points)) got{};
      const bool restored = PredicateCalls::InEnvironment(env, [&] { got = run(Ours(), t.set.points); });
      EXPECT_TRUE(restored) << "the caller's floating-point environment was not given back";
      compare(expected, got);
      if (t.*pastTheFilter) {
        const QELExpPredicates::StageCounts counts = QELExpPredicates::GetStageCounts();
        EXPECT_GT(counts.adaptive + counts.exact, 0u) << "the algorithm never reached our predicates";
      }
    }
  }
}

TEST(CgalAlgorithms, Delaunay2GivesEpicksTriangles) {
  InEveryEnvironment(
      Sets2(), &TestSet<Point2>::delaunayPastTheFilter,
      [](auto k, const std::vector<Point2>& v) { return Delaunay2<decltype(k)>(v); }, ExpectSame);
}

TEST(CgalAlgorithms, Delaunay3GivesEpicksTetrahedra) {
  InEveryEnvironment(
      Sets3(), &TestSet<Point3>::delaunayPastTheFilter,
      [](auto k, const std::vector<Point3>& v) { return Delaunay3<decltype(k)>(v); }, ExpectSame);
}

TEST(CgalAlgorithms, ConvexHull2GivesEpicksHull) {
  InEveryEnvironment(
      Sets2(), &TestSet<Point2>::hullPastTheFilter,
      [](auto k, const std::vector<Point2>& v) { return Hull<decltype(k)>(v); },
      [](const std::vector<Point2>& expected, const std::vector<Point2>& got) {
        EXPECT_EQ(got, expected) << got.size() << " extreme points, Epick " << expected.size();
      });
}

}  // namespace
