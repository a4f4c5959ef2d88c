// CGAL's exact number types and its filtered kernel on the shared operand
// pools, and the kernel in the coherent orders. This file alone is built with -frounding-math, as CGAL's interval
// arithmetic requires.
#include "CoherentWorkloads.h"
#include "PredicateBenchmarkSupport.h"
#include "PredicateInputs.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Gmpq.h>
#include <CGAL/Gmpzf.h>
#include <CGAL/Mpzf.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace QELExpBench {
namespace {

using Epick = CGAL::Exact_predicates_inexact_constructions_kernel;

template <class T>
int Sgn(const T& x) {
  return static_cast<int>(CGAL::sign(x));
}

template <class T>
struct MakeFromDouble {
  T operator()(double d) const { return T(d); }
};

template <class T>
int Exact(Predicate p, const double* c) {
  return Sgn(Determinant<T>(p, c, MakeFromDouble<T>()).v);
}

// The kernel's predicates take its own point objects; they are built once per
// pool, outside the timed region, and indexed by case like the coordinates.
struct EpickPool {
  std::vector<Epick::Point_2> points2;
  std::vector<Epick::Point_3> points3;
};

EpickPool MakeEpickPool(const Pool& pool) {
  EpickPool e;
  for (std::size_t i = 0; i < pool.count; ++i) {
    const double* c = pool.Case(i);
    if (Dimension(pool.predicate) == 3) {
      for (std::size_t k = 0; k < PointCount(pool.predicate); ++k) e.points3.emplace_back(c[3 * k], c[3 * k + 1], c[3 * k + 2]);
    } else {
      for (std::size_t k = 0; k < PointCount(pool.predicate); ++k) e.points2.emplace_back(c[2 * k], c[2 * k + 1]);
    }
  }
  return e;
}

void EpickFiltered(benchmark::State& state, const std::string& name, Predicate p, InputSet s) {
  const Pool& pool = GetPool(p, s);
  const EpickPool e = MakeEpickPool(pool);
  const Pool* base = &pool;
  // The case index is recovered from the coordinate pointer, so that the
  // shared loop can check and time the kernel like every other peer.
  const auto index = [base](const double* c) {
    return static_cast<std::size_t>(c - base->coords.data()) / Stride(base->predicate);
  };
  switch (p) {
    case Predicate::kOrient2d:
      RunOverPool(state, name, pool, [&](const double* c) {
        const Epick::Point_2* q = &e.points2[3 * index(c)];
        return static_cast<int>(CGAL::orientation(q[0], q[1], q[2]));
      });
      break;
    case Predicate::kOrient3d:
      // The kernel orients the other way round: positive when d lies above
      // the plane of counterclockwise a, b, c.
      RunOverPool(state, name, pool, [&](const double* c) {
        const Epick::Point_3* q = &e.points3[4 * index(c)];
        return -static_cast<int>(CGAL::orientation(q[0], q[1], q[2], q[3]));
      });
      break;
    case Predicate::kInCircle:
      RunOverPool(state, name, pool, [&](const double* c) {
        const Epick::Point_2* q = &e.points2[4 * index(c)];
        return static_cast<int>(CGAL::side_of_oriented_circle(q[0], q[1], q[2], q[3]));
      });
      break;
    case Predicate::kInSphere:
      // With the kernel's opposite orientation, its positive side of the
      // sphere is the other one too.
      RunOverPool(state, name, pool, [&](const double* c) {
        const Epick::Point_3* q = &e.points3[5 * index(c)];
        return -static_cast<int>(CGAL::side_of_oriented_sphere(q[0], q[1], q[2], q[3], q[4]));
      });
      break;
  }
}

using SignFunction = int (*)(Predicate, const double*);

void RegisterExact(const std::string& implementation, SignFunction f) {
  for (const Predicate p : kPredicates) {
    for (const InputSet s : kInputSets) {
      const std::string name = "exact/" + Name(p) + "/" + Name(s) + "/" + implementation;
      benchmark::RegisterBenchmark(name.c_str(), [name, p, s, f](benchmark::State& state) {
        RunOverPool(state, name, GetPool(p, s), [p, f](const double* c) { return f(p, c); });
      });
    }
  }
}

// The kernel in the coherent orders: its points built once per workload.
void EpickCoherent(benchmark::State& state, const std::string& name, Predicate p, std::size_t k) {
  const Workload& w = CoherentWorkloads(p)[k];
  const std::size_t n = w.coords.size() / Dimension(p);
  std::vector<Epick::Point_2> points2;
  std::vector<Epick::Point_3> points3;
  for (std::size_t i = 0; i < n; ++i) {
    const double* c = w.coords.data() + i * Dimension(p);
    if (Dimension(p) == 3) {
      points3.emplace_back(c[0], c[1], c[2]);
    } else {
      points2.emplace_back(c[0], c[1]);
    }
  }
  const Epick::Point_2* q2 = points2.data();
  const Epick::Point_3* q3 = points3.data();
  switch (p) {
    case Predicate::kOrient2d:
      return RunCoherent(state, name, w, [q2](const std::uint32_t* i) {
        return static_cast<int>(CGAL::orientation(q2[i[0]], q2[i[1]], q2[i[2]]));
      });
    case Predicate::kOrient3d:
      return RunCoherent(state, name, w, [q3](const std::uint32_t* i) {
        return -static_cast<int>(CGAL::orientation(q3[i[0]], q3[i[1]], q3[i[2]], q3[i[3]]));
      });
    case Predicate::kInCircle:
      return RunCoherent(state, name, w, [q2](const std::uint32_t* i) {
        return static_cast<int>(CGAL::side_of_oriented_circle(q2[i[0]], q2[i[1]], q2[i[2]], q2[i[3]]));
      });
    case Predicate::kInSphere:
      return RunCoherent(state, name, w, [q3](const std::uint32_t* i) {
        return -static_cast<int>(CGAL::side_of_oriented_sphere(q3[i[0]], q3[i[1]], q3[i[2]], q3[i[3]], q3[i[4]]));
      });
  }
}

const bool registered = [] {
  RegisterExact("CGAL_Mpzf", Exact<CGAL::Mpzf>);
  RegisterExact("CGAL_Gmpzf", Exact<CGAL::Gmpzf>);
  RegisterExact("CGAL_Gmpq", Exact<CGAL::Gmpq>);
  for (const Predicate p : kPredicates) {
    for (const InputSet s : kInputSets) {
      const std::string name = "filtered/" + Name(p) + "/" + Name(s) + "/CGAL_Epick";
      benchmark::RegisterBenchmark(name.c_str(),
                                   [name, p, s](benchmark::State& state) { EpickFiltered(state, name, p, s); });
    }
    for (std::size_t k = 0; k < (p == Predicate::kOrient2d ? 4u : 1u); ++k) {
      const std::string workload = p == Predicate::kOrient2d && k < 3 ? HullWorkloadNames()[k] : "sweep";
      const std::string name = "coherent/" + Name(p) + "/" + workload + "/CGAL_Epick";
      benchmark::RegisterBenchmark(name.c_str(),
                                   [name, p, k](benchmark::State& state) { EpickCoherent(state, name, p, k); });
    }
  }
  return true;
}();

}  // namespace
}  // namespace QELExpBench
