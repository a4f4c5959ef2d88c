// CGAL's algorithms on the installed CGAL kernel; exits non-zero on any
// answer that differs from Epick's or that did not come from our predicates.
#include <QELExpCgalKernel.h>
#include <QELExpPredicates.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/convex_hull_2.h>

#include <cstdio>
#include <iterator>
#include <vector>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("wrong: %s\n", what);
    ++failures;
  }
}

template <class K>
std::vector<typename K::Point_2> Grid() {
  std::vector<typename K::Point_2> points;
  for (int x = 0; x < 6; ++x) {
    for (int y = 0; y < 6; ++y) points.emplace_back(x, y);
  }
  return points;
}

}  // namespace

int main() {
  using Ours = QELExpPredicates::CgalKernel;
  using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;

  // A point one ulp above the line y = x, where the determinant in doubles
  // is 0: decided past the double filter, so by our predicates.
  QELExpPredicates::ResetStageCounts();
  const Ours::Point_2 a(0.5, 0.5 + 0x1p-53), b(12.0, 12.0), c(24.0, 24.0);
  Check(CGAL::orientation(a, b, c) == CGAL::LEFT_TURN, "orientation just above the line");
  const QELExpPredicates::StageCounts counts = QELExpPredicates::GetStageCounts();
  Check(counts.adaptive + counts.exact == 1, "the orientation reached our predicates");

  // A grid: every square cocircular, so the Delaunay triangulation rests on
  // CGAL's symbolic perturbation of exact zeros.
  const std::vector<Ours::Point_2> grid = Grid<Ours>();
  const std::vector<Epick::Point_2> epickGrid = Grid<Epick>();
  const CGAL::Delaunay_triangulation_2<Ours> ours(grid.begin(), grid.end());
  const CGAL::Delaunay_triangulation_2<Epick> epick(epickGrid.begin(), epickGrid.end());
  Check(ours.is_valid() && ours.number_of_faces() == epick.number_of_faces() && ours.number_of_faces() == 50,
        "Delaunay triangulation of a 6 x 6 grid");

  std::vector<Ours::Point_2> hull;
  CGAL::convex_hull_2(grid.begin(), grid.end(), std::back_inserter(hull));
  Check(hull.size() == 4, "convex hull of a 6 x 6 grid");

  if (failures != 0) return 1;
  std::printf("cgal consumer: all exact\n");
  return 0;
}
