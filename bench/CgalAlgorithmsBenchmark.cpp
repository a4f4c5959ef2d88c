// CGAL's Delaunay triangulations and convex hull on the CGAL kernel and on
// Epick, on the same points: general position, integer grids (exact zeros),
// points rounded onto a circle, a sphere, a line or a plane (near zeros), and
// sets scaled far below 1. One iteration is one whole run of the algorithm;
// our calls hold no arena reference, as a CGAL user's would not, except in
// the OursHeld rows, which hold one around the runs.
#include <QELExpCgalKernel.h>
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/convex_hull_2.h>

#include "tests/cgal/CgalPointSets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Ours = QELExpPredicates::CgalKernel;
using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalPointSets::Point2;
using CgalPointSets::Point3;
using CgalPointSets::Set;

constexpr unsigned kSeed = 20240601;
constexpr std::size_t kPoints2 = 100000;
constexpr std::size_t kPoints3 = 32768;

std::vector<Set<Point2>> Sets2() {
  using namespace CgalPointSets;
  return {{"random", Random2(kPoints2, kSeed)},
          {"grid", Grid2(316)},
          {"circle", Circle2(kPoints2)},
          {"near-line", NearLine2(kPoints2, kSeed)},
          {"circle_x2^-175", Scaled(Circle2(kPoints2), -175)},
          {"near-line_x2^-600", Scaled(NearLine2(kPoints2, kSeed), -600)}};
}

std::vector<Set<Point3>> Sets3() {
  using namespace CgalPointSets;
  return {{"random", Random3(kPoints3, kSeed)},
          {"grid", Grid3(32)},
          {"sphere", Sphere3(kPoints3, kSeed)},
          {"near-plane", NearPlane3(kPoints3, kSeed)},
          {"sphere_x2^-130", Scaled(Sphere3(kPoints3, kSeed), -130)},
          {"sphere_x2^-175", Scaled(Sphere3(kPoints3, kSeed), -175)},
          // The grid on which holding a reference once cost 60 % more time
          // and four times the memory.
          {"grid-50^3", Grid3(50)}};
}

template <class K>
std::vector<typename K::Point_2> Points(const std::vector<Point2>& v) {
  std::vector<typename K::Point_2> out;
  for (const Point2& p : v) out.emplace_back(p[0], p[1]);
  return out;
}
template <class K>
std::vector<typename K::Point_3> Points(const std::vector<Point3>& v) {
  std::vector<typename K::Point_3> out;
  for (const Point3& p : v) out.emplace_back(p[0], p[1], p[2]);
  return out;
}

// What a run yields, to check the two kernels against each other before
// timing: the number of faces, cells or extreme points.
template <class K>
struct Delaunay2 {
  static std::size_t Run(const std::vector<typename K::Point_2>& points) {
    const CGAL::Delaunay_triangulation_2<K> dt(points.begin(), points.end());
    return dt.number_of_faces();
  }
};
template <class K>
struct Delaunay3 {
  static std::size_t Run(const std::vector<typename K::Point_3>& points) {
    const CGAL::Delaunay_triangulation_3<K> dt(points.begin(), points.end());
    return dt.number_of_finite_cells();
  }
};
template <class K>
struct Hull2 {
  static std::size_t Run(const std::vector<typename K::Point_2>& points) {
    std::vector<typename K::Point_2> hull;
    hull.reserve(points.size());
    CGAL::convex_hull_2(points.begin(), points.end(), std::back_inserter(hull));
    return hull.size();
  }
};

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

template <template <class> class Algorithm, class P>
void Register(const char* algorithm, const Set<P>& set) {
  const std::string group = std::string("cgal/") + algorithm + "/" + set.name + "/";
  benchmark::RegisterBenchmark((group + "CGAL_Epick").c_str(), [points = set.points](benchmark::State& state) {
    const auto input = Points<Epick>(points);
    for (auto _ : state) benchmark::DoNotOptimize(Algorithm<Epick>::Run(input));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((group + "Ours").c_str(), [points = set.points, group](benchmark::State& state) {
    const auto input = Points<Ours>(points);
    const std::size_t expected = Algorithm<Epick>::Run(Points<Epick>(points));
    QELExpPredicates::ResetStageCounts();
    const std::size_t got = Algorithm<Ours>::Run(input);
    if (got != expected) {
      std::fprintf(stderr, "%s: %zu simplices or points, Epick %zu\n", group.c_str(), got, expected);
      state.SkipWithError("differs from Epick");
      return;
    }
    // How many calls of one run got past the double filter.
    const QELExpPredicates::StageCounts counts = QELExpPredicates::GetStageCounts();
    const long before = ResidentKiB();
    long highest = before;
    for (auto _ : state) {
      benchmark::DoNotOptimize(Algorithm<Ours>::Run(input));
      highest = std::max(highest, ResidentKiB());
    }
    state.counters["stage_adaptive"] = static_cast<double>(counts.adaptive);
    state.counters["stage_exact"] = static_cast<double>(counts.exact);
    state.counters["rss_growth_KiB"] = static_cast<double>(highest - before);
  })->Unit(benchmark::kMillisecond);
  // The same under one reference on the arena held around every run, as the
  // advice to callers of many exact evaluations used to have it, with what the
  // resident size grows by over the timed runs.
  benchmark::RegisterBenchmark((group + "OursHeld").c_str(), [points = set.points](benchmark::State& state) {
    const auto input = Points<Ours>(points);
    QELExpSThreadAllocatorLifeCycle_AddRef();
    Algorithm<Ours>::Run(input);
    const long before = ResidentKiB();
    long highest = before;
    for (auto _ : state) {
      benchmark::DoNotOptimize(Algorithm<Ours>::Run(input));
      highest = std::max(highest, ResidentKiB());
    }
    QELExpSThreadAllocatorLifeCycle_Release();
    state.counters["rss_growth_KiB"] = static_cast<double>(highest - before);
  })->Unit(benchmark::kMillisecond);
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Set<Point2>& s : Sets2()) Register<Delaunay2>("delaunay2", s);
  for (const Set<Point3>& s : Sets3()) Register<Delaunay3>("delaunay3", s);
  for (const Set<Point2>& s : Sets2()) Register<Hull2>("hull2", s);
  return true;
}();

}  // namespace
