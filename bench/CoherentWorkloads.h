// Single calls in coherent orders, as a real client makes them: the signs of
// successive calls repeat, and a branch predictor learns them, unlike the
// scrambled pools of PredicateInputs.h. Two workloads, each run over point
// indices so that every implementation (ours on coordinates, CGAL's kernel
// on its own point objects) runs the very same calls:
// - a monotone-chain convex hull (Andrew's) of 10^5 points sorted by x, then
//   y: grid points (every collinear triple an exact zero), points on a circle
//   (rounded to doubles, nearly all on the hull) and uniform random points;
// - a sweep of random points, sorted by their side of one line, plane,
//   circle or sphere through the first points, past it: the signs run from
//   one side to the other once.
#ifndef QELEXP_BENCH_COHERENTWORKLOADS_H
#define QELEXP_BENCH_COHERENTWORKLOADS_H

#include "PredicateBenchmarkSupport.h"
#include "PredicateInputs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace QELExpBench {

struct Workload {
  std::string name;  // hull-grid, hull-circle, hull-random, sweep
  Predicate predicate;
  /// Coordinates point after point, Dimension(predicate) each.
  std::vector<double> coords;
  /// The hull's points in sorted order, or the sweep's fixed points
  /// (PointCount - 1 of them) followed by the swept ones in sweep order.
  std::vector<std::uint32_t> order;
  /// Calls one pass makes, and the checksum of the exact signs (the hull's
  /// size, or the sum of the sweep's signs), from GMP's signs.
  std::size_t calls = 0;
  long checksum = 0;
};

inline const std::vector<std::string>& HullWorkloadNames() {
  static const std::vector<std::string> names = {"hull-grid", "hull-circle", "hull-random"};
  return names;
}

/// One pass of the monotone-chain hull; `orient(i, j, k)` is the sign of
/// orient2d of the points with those indices. Returns the number of hull
/// vertices and counts the calls.
template <class Orient>
long Hull(const std::vector<std::uint32_t>& sorted, Orient orient, std::vector<std::uint32_t>& stack,
          std::size_t& calls) {
  stack.clear();
  calls = 0;
  // Lower hull left to right, then upper hull right to left; a point joins
  // after every point that does not turn left before it is dropped.
  const auto chain = [&](auto first, auto last, std::size_t keep) {
    for (auto it = first; it != last; ++it) {
      while (stack.size() >= keep + 2) {
        ++calls;
        if (orient(stack[stack.size() - 2], stack.back(), *it) > 0) break;
        stack.pop_back();
      }
      stack.push_back(*it);
    }
  };
  chain(sorted.begin(), sorted.end(), 0);
  const std::size_t lower = stack.size();
  stack.pop_back();
  chain(sorted.rbegin(), sorted.rend(), lower - 1);
  return static_cast<long>(stack.size()) - 1;
}

/// One pass of the sweep; `sign(fixed, i)` is the predicate's sign with the
/// fixed points first and point i last. Returns the sum of the signs.
template <class Sign>
long Sweep(const Workload& w, Sign sign) {
  const std::size_t fixed = PointCount(w.predicate) - 1;
  long sum = 0;
  for (std::size_t i = fixed; i < w.order.size(); ++i) sum += sign(w.order.data(), w.order[i]);
  return sum;
}

inline Workload MakeHullWorkload(const std::string& name) {
  constexpr std::size_t kPoints = 100000;
  Workload w{name, Predicate::kOrient2d, {}, {}, 0, 0};
  std::mt19937_64 rng(0x5eed1234u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  if (name == "hull-grid") {
    const int side = static_cast<int>(std::sqrt(static_cast<double>(kPoints)));
    for (int x = 0; x < side; ++x) {
      for (int y = 0; y < side; ++y) {
        w.coords.push_back(x);
        w.coords.push_back(y);
      }
    }
  } else {
    for (std::size_t i = 0; i < kPoints; ++i) {
      if (name == "hull-circle") {
        const double angle = unit(rng) * 6.283185307179586;
        w.coords.push_back(std::cos(angle));
        w.coords.push_back(std::sin(angle));
      } else {
        w.coords.push_back(unit(rng));
        w.coords.push_back(unit(rng));
      }
    }
  }
  const std::size_t n = w.coords.size() / 2;
  w.order.resize(n);
  std::iota(w.order.begin(), w.order.end(), 0u);
  const double* c = w.coords.data();
  std::sort(w.order.begin(), w.order.end(), [c](std::uint32_t a, std::uint32_t b) {
    return c[2 * a] < c[2 * b] || (c[2 * a] == c[2 * b] && c[2 * a + 1] < c[2 * b + 1]);
  });
  w.order.erase(std::unique(w.order.begin(), w.order.end(),
                            [c](std::uint32_t a, std::uint32_t b) {
                              return c[2 * a] == c[2 * b] && c[2 * a + 1] == c[2 * b + 1];
                            }),
                w.order.end());
  return w;
}

/// Random points of the unit square or cube, the first ones fixed, the rest
/// sorted by the double value of the predicate with them last (a key that
/// only orders them).
inline Workload MakeSweepWorkload(Predicate p) {
  constexpr std::size_t kPoints = 100000;
  Workload w{"sweep", p, {}, {}, 0, 0};
  std::mt19937_64 rng(0x5eed5678u + static_cast<unsigned>(p));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::size_t dimension = Dimension(p), fixed = PointCount(p) - 1;
  for (std::size_t i = 0; i < kPoints * dimension; ++i) w.coords.push_back(unit(rng));
  if (p == Predicate::kInSphere) {
    // Positively oriented, as the in-sphere test asks.
    const double tetrahedron[] = {0.2, 0.2, 0.2, 0.8, 0.3, 0.25, 0.3, 0.8, 0.3, 0.4, 0.4, 0.85};
    std::copy(std::begin(tetrahedron), std::end(tetrahedron), w.coords.begin());
  }
  if (p == Predicate::kInCircle) {
    const double triangle[] = {0.2, 0.2, 0.8, 0.3, 0.4, 0.85};
    std::copy(std::begin(triangle), std::end(triangle), w.coords.begin());
  }
  std::vector<double> key(kPoints);
  std::vector<double> q(PointCount(p) * dimension);
  for (std::size_t i = fixed; i < kPoints; ++i) {
    std::copy(w.coords.begin(), w.coords.begin() + static_cast<std::ptrdiff_t>(fixed * dimension), q.begin());
    std::copy(w.coords.begin() + static_cast<std::ptrdiff_t>(i * dimension),
              w.coords.begin() + static_cast<std::ptrdiff_t>((i + 1) * dimension),
              q.begin() + static_cast<std::ptrdiff_t>(fixed * dimension));
    key[i] = Determinant<double>(p, q.data(), [](double d) { return d; }).v;
  }
  for (std::uint32_t i = 0; i < fixed; ++i) w.order.push_back(i);
  std::vector<std::uint32_t> swept(kPoints - fixed);
  std::iota(swept.begin(), swept.end(), static_cast<std::uint32_t>(fixed));
  std::sort(swept.begin(), swept.end(), [&key](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
  w.order.insert(w.order.end(), swept.begin(), swept.end());
  return w;
}

/// The workloads of one predicate (the hulls for orient2d, the sweep for
/// all): built on first use, once per process, their checksums from GMP.
const std::vector<Workload>& CoherentWorkloads(Predicate p);

/// One pass of the workload with `sign(indices)`, the predicate's sign on
/// the points of PointCount indices; returns the checksum and counts calls.
template <class F>
long RunWorkload(const Workload& w, F& sign, std::vector<std::uint32_t>& stack, std::size_t& calls) {
  if (w.name == "sweep") {
    const std::size_t fixed = PointCount(w.predicate) - 1;
    calls = w.order.size() - fixed;
    std::uint32_t indices[5] = {};
    std::copy(w.order.begin(), w.order.begin() + static_cast<std::ptrdiff_t>(fixed), indices);
    return Sweep(w, [&](const std::uint32_t*, std::uint32_t i) {
      indices[fixed] = i;
      return sign(static_cast<const std::uint32_t*>(indices));
    });
  }
  return Hull(
      w.order,
      [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Room for every predicate's indices: only orient2d runs a hull.
        const std::uint32_t indices[5] = {a, b, c, 0, 0};
        return sign(static_cast<const std::uint32_t*>(indices));
      },
      stack, calls);
}

/// Checks one pass against GMP's checksum, then times passes, per call.
template <class F>
void RunCoherent(benchmark::State& state, const std::string& name, const Workload& w, F sign) {
  std::vector<std::uint32_t> stack;
  std::size_t calls = 0;
  const long checksum = RunWorkload(w, sign, stack, calls);
  if (checksum != w.checksum || calls != w.calls) {
    std::fprintf(stderr, "%s: checksum %ld over %zu calls, exact %ld over %zu\n", name.c_str(), checksum, calls,
                 w.checksum, w.calls);
    state.SkipWithError("wrong signs");
    return;
  }
  while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(w.calls))) {
    benchmark::DoNotOptimize(RunWorkload(w, sign, stack, calls));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace QELExpBench

#endif  // QELEXP_BENCH_COHERENTWORKLOADS_H
