// Exact and filtered orient2d, orient3d, incircle and insphere: ours against
// GMP, Boost.Multiprecision and Shewchuk's predicates, on the shared operand
// pools in scrambled order and in the coherent orders of CoherentWorkloads.h;
// our batches, our exact calls under a reference the caller holds, and the
// throughput of several threads; the perturbed predicates against the plain
// ones on the same pools and on pools of exact ties.
// The CGAL peers live in a file of their own, built with -frounding-math.
//
// Names are <kind>/<predicate>/<input set>/<implementation>, so that the
// report pairs every peer with "Ours" of the same group.
#include "BatchWorkloads.h"
#include "CoherentWorkloads.h"
#include "PredicateBenchmarkSupport.h"
#include "PredicateInputs.h"

#include <QELExpPerturbedPredicates.h>
#include <QELExpPredicates.h>
#include <qelexp_predicates.h>

#include <QELExpExactSum.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <benchmark/benchmark.h>
#include <boost/multiprecision/cpp_int.hpp>
#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Shewchuk's robust predicates as compiled into TetGen's library, which
// installs no header for them. C++ linkage, as the library exports them.
double orient2d(double* pa, double* pb, double* pc);
double orient2dexact(double* pa, double* pb, double* pc);
double orient3d(double* pa, double* pb, double* pc, double* pd);
double orient3dexact(double* pa, double* pb, double* pc, double* pd);
double incircle(double* pa, double* pb, double* pc, double* pd);
double incircleexact(double* pa, double* pb, double* pc, double* pd);
double insphere(double* pa, double* pb, double* pc, double* pd, double* pe);
double insphereexact(double* pa, double* pb, double* pc, double* pd, double* pe);
void exactinit(int verbose, int noexact, int nofilter, double maxx, double maxy, double maxz);

namespace QELExpBench {
namespace {

using boost::multiprecision::cpp_int;
using boost::multiprecision::cpp_rational;

int Sgn(const mpq_class& x) { return sgn(x); }
int Sgn(const mpz_class& x) { return sgn(x); }
int Sgn(const cpp_rational& x) { return x.sign(); }
int Sgn(const cpp_int& x) { return x.sign(); }
int Sgn(double x) { return (x > 0) - (x < 0); }

// An integer times a power of two, built on a peer's integers the way a user
// of that peer would: frexp for the conversion, a shift to align a sum.
template <class Z>
struct Dyadic {
  Z m;
  long e;
};

template <class Z>
Dyadic<Z> MakeDyadic(double d) {
  if (d == 0) return {Z(0), 0};
  int exponent = 0;
  const double f = std::frexp(d, &exponent);
  return {Z(static_cast<std::int64_t>(std::ldexp(f, 53))), static_cast<long>(exponent) - 53};
}

template <class Z>
Dyadic<Z> Combine(const Dyadic<Z>& a, const Dyadic<Z>& b, bool subtract) {
  if (Sgn(b.m) == 0) return a;
  if (Sgn(a.m) == 0) return subtract ? Dyadic<Z>{Z(-b.m), b.e} : b;
  const auto shifted = [](const Z& m, long k) { return Z(m << static_cast<unsigned>(k)); };
  if (a.e == b.e) return {subtract ? Z(a.m - b.m) : Z(a.m + b.m), a.e};
  if (a.e > b.e) {
    const Z x = shifted(a.m, a.e - b.e);
    return {subtract ? Z(x - b.m) : Z(x + b.m), b.e};
  }
  const Z y = shifted(b.m, b.e - a.e);
  return {subtract ? Z(a.m - y) : Z(a.m + y), a.e};
}

template <class Z>
Dyadic<Z> operator+(const Dyadic<Z>& a, const Dyadic<Z>& b) { return Combine(a, b, false); }
template <class Z>
Dyadic<Z> operator-(const Dyadic<Z>& a, const Dyadic<Z>& b) { return Combine(a, b, true); }
template <class Z>
Dyadic<Z> operator*(const Dyadic<Z>& a, const Dyadic<Z>& b) { return {Z(a.m * b.m), a.e + b.e}; }
template <class Z>
int Sgn(const Dyadic<Z>& x) { return Sgn(x.m); }

struct MakeMpq {
  mpq_class operator()(double d) const { return mpq_class(d); }
};
struct MakeMpzDyadic {
  Dyadic<mpz_class> operator()(double d) const { return MakeDyadic<mpz_class>(d); }
};
struct MakeCppRational {
  cpp_rational operator()(double d) const { return cpp_rational(d); }
};
struct MakeCppIntDyadic {
  Dyadic<cpp_int> operator()(double d) const { return MakeDyadic<cpp_int>(d); }
};

// Our dyadic numbers as a caller would write the determinant, one bracket per
// call; the predicates module's exact functions are measured beside it.
struct MakeOurs {
  QELExpFloatRingExtensionTS operator()(double d) const { return QELExpFloatRingExtensionTS(d); }
};
int Sgn(const QELExpFloatRingExtensionTS& x) { return static_cast<int>(x.Sign()); }

template <class Make>
int Exact(Predicate p, const double* c) {
  const Make make;
  using T = decltype(make(0.0));
  return Sgn(Determinant<T>(p, c, make).v);
}

template <>
int Exact<MakeOurs>(Predicate p, const double* c) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  int s = 0;
  {
    const MakeOurs make;
    s = Sgn(Determinant<QELExpFloatRingExtensionTS>(p, c, make).v);
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  return s;
}

int OursExact(Predicate p, const double* c) {
  switch (p) {
    case Predicate::kOrient2d: return QELExpPredicates::Orient2dExact(c, c + 2, c + 4);
    case Predicate::kOrient3d: return QELExpPredicates::Orient3dExact(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return QELExpPredicates::InCircleExact(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return QELExpPredicates::InSphereExact(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

int OursFiltered(Predicate p, const double* c) {
  switch (p) {
    case Predicate::kOrient2d: return QELExpPredicates::Orient2d(c, c + 2, c + 4);
    case Predicate::kOrient3d: return QELExpPredicates::Orient3d(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return QELExpPredicates::InCircle(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return QELExpPredicates::InSphere(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

int OursC(Predicate p, const double* c) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d(c, c + 2, c + 4);
    case Predicate::kOrient3d: return qelexp_orient3d(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return qelexp_incircle(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return qelexp_insphere(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

int OursPerturbed(Predicate p, const double* c) {
  switch (p) {
    case Predicate::kOrient2d: return QELExpPredicates::Orient2dPerturbed(c, c + 2, c + 4);
    case Predicate::kOrient3d: return QELExpPredicates::Orient3dPerturbed(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return QELExpPredicates::InCirclePerturbed(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return QELExpPredicates::InSpherePerturbed(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

// The C predicates take non-const pointers but do not write through them.
double* Mutable(const double* c) { return const_cast<double*>(c); }

int ShewchukExact(Predicate p, const double* c) {
  double* m = Mutable(c);
  switch (p) {
    case Predicate::kOrient2d: return Sgn(orient2dexact(m, m + 2, m + 4));
    case Predicate::kOrient3d: return Sgn(orient3dexact(m, m + 3, m + 6, m + 9));
    case Predicate::kInCircle: return Sgn(incircleexact(m, m + 2, m + 4, m + 6));
    case Predicate::kInSphere: return Sgn(insphereexact(m, m + 3, m + 6, m + 9, m + 12));
  }
  return 2;
}

int ShewchukAdaptive(Predicate p, const double* c) {
  double* m = Mutable(c);
  switch (p) {
    case Predicate::kOrient2d: return Sgn(orient2d(m, m + 2, m + 4));
    case Predicate::kOrient3d: return Sgn(orient3d(m, m + 3, m + 6, m + 9));
    case Predicate::kInCircle: return Sgn(incircle(m, m + 2, m + 4, m + 6));
    case Predicate::kInSphere: return Sgn(insphere(m, m + 3, m + 6, m + 9, m + 12));
  }
  return 2;
}

void InitShewchuk() {
  // No static filter: the classic adaptive predicates, the first error bound
  // and then the adaptive stages.
  static const bool done = [] {
    exactinit(0, 0, 1, 1.0, 1.0, 1.0);
    return true;
  }();
  (void)done;
}

using SignFunction = int (*)(Predicate, const double*);

// The single calls on points given by indices into a workload's coordinates,
// for the coherent orders.
struct Indexed {
  const char* implementation;
  int (*orient2d)(const double*, const double*, const double*);
  int (*orient3d)(const double*, const double*, const double*, const double*);
  int (*incircle)(const double*, const double*, const double*, const double*);
  int (*insphere)(const double*, const double*, const double*, const double*, const double*);
};

int ShewchukOrient2d(const double* a, const double* b, const double* c) {
  return Sgn(orient2d(Mutable(a), Mutable(b), Mutable(c)));
}
int ShewchukOrient3d(const double* a, const double* b, const double* c, const double* d) {
  return Sgn(orient3d(Mutable(a), Mutable(b), Mutable(c), Mutable(d)));
}
int ShewchukInCircle(const double* a, const double* b, const double* c, const double* d) {
  return Sgn(incircle(Mutable(a), Mutable(b), Mutable(c), Mutable(d)));
}
int ShewchukInSphere(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return Sgn(insphere(Mutable(a), Mutable(b), Mutable(c), Mutable(d), Mutable(e)));
}

const Indexed kIndexed[] = {
    {"Ours", QELExpPredicates::Orient2d, QELExpPredicates::Orient3d, QELExpPredicates::InCircle,
     QELExpPredicates::InSphere},
    {"OursC", qelexp_orient2d, qelexp_orient3d, qelexp_incircle, qelexp_insphere},
    {"Shewchuk_adaptive", ShewchukOrient2d, ShewchukOrient3d, ShewchukInCircle, ShewchukInSphere},
};

void RegisterCoherent(const Indexed& f) {
  for (const Predicate p : kPredicates) {
    for (std::size_t k = 0; k < (p == Predicate::kOrient2d ? 4u : 1u); ++k) {
      const std::string workload = p == Predicate::kOrient2d && k < 3 ? HullWorkloadNames()[k] : "sweep";
      const std::string name = "coherent/" + Name(p) + "/" + workload + "/" + f.implementation;
      benchmark::RegisterBenchmark(name.c_str(), [name, p, k, f](benchmark::State& state) {
        InitShewchuk();
        const Workload& w = CoherentWorkloads(p)[k];
        const double* c = w.coords.data();
        const std::size_t d = Dimension(p);
        switch (p) {
          case Predicate::kOrient2d:
            return RunCoherent(state, name, w, [&](const std::uint32_t* i) {
              return f.orient2d(c + d * i[0], c + d * i[1], c + d * i[2]);
            });
          case Predicate::kOrient3d:
            return RunCoherent(state, name, w, [&](const std::uint32_t* i) {
              return f.orient3d(c + d * i[0], c + d * i[1], c + d * i[2], c + d * i[3]);
            });
          case Predicate::kInCircle:
            return RunCoherent(state, name, w, [&](const std::uint32_t* i) {
              return f.incircle(c + d * i[0], c + d * i[1], c + d * i[2], c + d * i[3]);
            });
          case Predicate::kInSphere:
            return RunCoherent(state, name, w, [&](const std::uint32_t* i) {
              return f.insphere(c + d * i[0], c + d * i[1], c + d * i[2], c + d * i[3], c + d * i[4]);
            });
        }
      });
    }
  }
}

void Register(const std::string& kind, const std::string& implementation, SignFunction f) {
  for (const Predicate p : kPredicates) {
    for (const InputSet s : kInputSets) {
      const std::string name = kind + "/" + Name(p) + "/" + Name(s) + "/" + implementation;
      benchmark::RegisterBenchmark(name.c_str(), [name, p, s, f](benchmark::State& state) {
        InitShewchuk();
        RunOverPool(state, name, GetPool(p, s), [p, f](const double* c) { return f(p, c); });
      });
    }
  }
}

// Our batch call over the whole pool: every case one query on points of its
// own. Checked against the pool's signs first; timed per query.
void OursBatch(benchmark::State& state, const std::string& name, Predicate p, InputSet s) {
  const Pool& pool = GetPool(p, s);
  const std::vector<double> points = pool.coords;
  std::vector<std::uint32_t> queries(pool.count * PointCount(p));
  for (std::size_t i = 0; i < queries.size(); ++i) queries[i] = static_cast<std::uint32_t>(i);
  std::vector<signed char> signs(pool.count);
  const auto run = [&] {
    switch (p) {
      case Predicate::kOrient2d: return QELExpPredicates::Orient2dBatch(points, queries, signs);
      case Predicate::kOrient3d: return QELExpPredicates::Orient3dBatch(points, queries, signs);
      case Predicate::kInCircle: return QELExpPredicates::InCircleBatch(points, queries, signs);
      case Predicate::kInSphere: return QELExpPredicates::InSphereBatch(points, queries, signs);
    }
  };
  run();
  for (std::size_t i = 0; i < pool.count; ++i) {
    if (signs[i] != pool.sign[i]) {
      std::fprintf(stderr, "%s: case %zu gives %d, exact sign %d\n", name.c_str(), i, signs[i], pool.sign[i]);
      state.SkipWithError("wrong sign");
      return;
    }
  }
  while (state.KeepRunningBatch(static_cast<benchmark::IterationCount>(pool.count))) {
    run();
    benchmark::DoNotOptimize(signs.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The plain double loop over the same queries as OursBatch: the limit of
// what any filter can cost, and its wrong signs.
void PlainDoubles(benchmark::State& state, const std::string& name, Predicate p, InputSet s) {
  const BatchPool& pool = GeneralBatch(p, s);
  TimeBatch(state, name, pool, false, [&](signed char* signs) {
    PlainDoubleBatch(p, pool.all.data(), pool.queries.data(), pool.count, signs);
  });
}

// Many points against one line or plane: the shared batch (C++ and C), the
// general batch on the same queries, Shewchuk's single calls on them in
// order, and the plain double loops, indexed and with the line's or plane's
// terms hoisted.
void RegisterShared() {
  for (const Predicate p : {Predicate::kOrient2d, Predicate::kOrient3d}) {
    for (const InputSet s : {InputSet::kRandom, InputSet::kNearDegenerate}) {
      const std::string group = "shared/" + Name(p) + "/" + Name(s) + "/";
      const auto add = [&](const char* implementation, bool robust, auto run) {
        const std::string name = group + implementation;
        benchmark::RegisterBenchmark(name.c_str(), [name, p, s, robust, run](benchmark::State& state) {
          InitShewchuk();
          const BatchPool& pool = SharedBatch(p, s);
          TimeBatch(state, name, pool, robust, [&](signed char* signs) { run(pool, signs); });
        });
      };
      const bool plane = p == Predicate::kOrient3d;
      add("OursShared", true, [plane](const BatchPool& b, signed char* signs) {
        const double* f = b.fixed.data();
        const std::span<signed char> out(signs, b.count);
        if (plane) return QELExpPredicates::Orient3dPlaneBatch(f, f + 3, f + 6, b.points, out);
        QELExpPredicates::Orient2dLineBatch(f, f + 2, b.points, out);
      });
      add("OursSharedC", true, [plane](const BatchPool& b, signed char* signs) {
        const double* f = b.fixed.data();
        if (plane) {
          qelexp_orient3d_plane_batch(f, f + 3, f + 6, b.points.data(), b.count, signs, nullptr);
        } else {
          qelexp_orient2d_line_batch(f, f + 2, b.points.data(), b.count, signs, nullptr);
        }
      });
      add("OursBatch", true, [plane](const BatchPool& b, signed char* signs) {
        const std::span<signed char> out(signs, b.count);
        if (plane) return QELExpPredicates::Orient3dBatch(b.all, b.queries, out);
        QELExpPredicates::Orient2dBatch(b.all, b.queries, out);
      });
      add("Shewchuk_adaptive", true, [plane](const BatchPool& b, signed char* signs) {
        double* f = Mutable(b.fixed.data());
        double* points = Mutable(b.points.data());
        for (std::size_t q = 0; q < b.count; ++q) {
          signs[q] = static_cast<signed char>(plane ? Sgn(orient3d(f, f + 3, f + 6, points + 3 * q))
                                                    : Sgn(orient2d(f, f + 2, points + 2 * q)));
        }
      });
      add("PlainDoubles", false, [p](const BatchPool& b, signed char* signs) {
        PlainDoubleShared(p, b.fixed.data(), b.points.data(), b.count, signs);
      });
      add("PlainDoublesIndexed", false, [p](const BatchPool& b, signed char* signs) {
        PlainDoubleBatch(p, b.all.data(), b.queries.data(), b.count, signs);
      });
    }
  }
}

// Our exact calls inside a reference the caller holds, given up and taken
// again every 1024 calls as a batch does: what the exact path costs without
// setting up and freeing the arena in every call.
void OursExactHeld(benchmark::State& state, const std::string& name, Predicate p, InputSet s) {
  const Pool& pool = GetPool(p, s);
  // Held for the whole run: each exact call gives back what it obtained.
  QELExpSThreadAllocatorLifeCycle_AddRef();
  RunOverPool(state, name, pool, [p](const double* c) { return OursExact(p, c); });
  QELExpSThreadAllocatorLifeCycle_Release();
}

// The filtered calls under a reference the caller holds, beside the plain
// ones: what holding one saves (or costs) a caller whose calls mostly stop at
// the filter or the adaptive stage.
void OursFilteredHeld(benchmark::State& state, const std::string& name, Predicate p, InputSet s) {
  const Pool& pool = GetPool(p, s);
  QELExpSThreadAllocatorLifeCycle_AddRef();
  RunOverPool(state, name, pool, [p](const double* c) { return OursFiltered(p, c); });
  QELExpSThreadAllocatorLifeCycle_Release();
}

// Throughput of T threads calling at once, each over the whole pool from its
// own starting case (items_per_second is the sum over the threads). Every
// thread checks the pool's signs first.
void OursThreads(benchmark::State& state, Predicate p, InputSet s, SignFunction f) {
  const Pool& pool = GetPool(p, s);
  for (std::size_t k = 0; k < pool.count; ++k) {
    if (f(p, pool.Case(k)) != pool.sign[k]) {
      state.SkipWithError("wrong sign");
      return;
    }
  }
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 509 % pool.count;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f(p, pool.Case(i)));
    if (++i == pool.count) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void RegisterThreads(const std::string& kind, SignFunction f) {
  std::vector<int> counts = {1, 2, 4, 8};
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > 8) counts.push_back(cores);
  for (const Predicate p : {Predicate::kOrient2d, Predicate::kInCircle}) {
    for (const int t : counts) {
      const std::string name = "threads/" + kind + "/" + Name(p) + "/near/T" + std::to_string(t);
      benchmark::RegisterBenchmark(name.c_str(), [p, f](benchmark::State& state) {
        OursThreads(state, p, InputSet::kNearDegenerate, f);
      })->Threads(t)->UseRealTime();
    }
  }
}

// perturbed/<predicate>/<input set>/: the perturbed call against the plain
// filtered one (Plain) on the ordinary pools, and against the plain exact
// call (PlainExact, which also finds the zero) on the pools of ties, where
// the plain filtered call is timed too. Every perturbed sign is checked
// against the perturbed determinant's definition first. The cases come in
// CaseOrder; perturbed-inorder/ repeats the random and tie pools one case
// after the other.
void RegisterPerturbed() {
  for (const bool inOrder : {false, true}) {
    for (const Predicate p : kPredicates) {
      for (const InputSet s : {InputSet::kRandom, InputSet::kNearDegenerate, InputSet::kHard, InputSet::kTies,
                               InputSet::kDeepTies}) {
        const bool ties = s == InputSet::kTies || s == InputSet::kDeepTies;
        if (inOrder && s != InputSet::kRandom && !ties) continue;
        const std::string group =
            std::string(inOrder ? "perturbed-inorder/" : "perturbed/") + Name(p) + "/" + Name(s) + "/";
        const auto plain = [group, p, s, inOrder](const std::string& implementation, SignFunction f) {
          const std::string name = group + implementation;
          benchmark::RegisterBenchmark(name.c_str(), [name, p, s, f, inOrder](benchmark::State& state) {
            RunOverPool(state, name, GetPool(p, s), [p, f](const double* c) { return f(p, c); }, nullptr, inOrder);
          });
        };
        plain("Plain", OursFiltered);
        if (ties) plain("PlainExact", OursExact);
        const std::string name = group + "OursPerturbed";
        benchmark::RegisterBenchmark(name.c_str(), [name, p, s, inOrder](benchmark::State& state) {
          RunOverPool(state, name, GetPool(p, s), [p](const double* c) { return OursPerturbed(p, c); },
                      &GetPerturbedSigns(p, s), inOrder);
        });
      }
    }
  }
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The process's peak resident size so far (VmHWM); each memory row runs in a
// process of its own (bench/run.sh), so it is the row's peak.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Runs `step(i)` 10^7 times, sampling the resident size every 10^5 steps;
// reported as counters.
template <class Step>
void MemoryOver(benchmark::State& state, Step step) {
  long before = 0, highest = 0, after = 0;
  for (auto _ : state) {
    before = ResidentKiB();
    highest = before;
    for (long i = 0; i < 10000000; ++i) {
      step(i);
      if (i % 100000 == 99999) highest = std::max(highest, ResidentKiB());
    }
    after = ResidentKiB();
  }
  state.counters["rss_before_KiB"] = static_cast<double>(before);
  state.counters["rss_highest_KiB"] = static_cast<double>(highest);
  state.counters["rss_after_KiB"] = static_cast<double>(after);
  state.counters["rss_growth_KiB"] = static_cast<double>(highest - before);
  state.counters["rss_peak_KiB"] = static_cast<double>(PeakResidentKiB());
}

// 10^7 exact in-circle tests on the hard set, each call bracketed by itself
// (`held` false) or all under one reference the caller holds: either way the
// resident size must not grow.
void MemoryOverExactPredicates(benchmark::State& state, bool held) {
  const Pool& pool = GetPool(Predicate::kInCircle, InputSet::kHard);
  if (held) QELExpSThreadAllocatorLifeCycle_AddRef();
  std::size_t k = 0;
  MemoryOver(state, [&](long) {
    const double* c = pool.Case(k);
    benchmark::DoNotOptimize(QELExpPredicates::InCircleExact(c, c + 2, c + 4, c + 6));
    if (++k == pool.count) k = 0;
  });
  if (held) QELExpSThreadAllocatorLifeCycle_Release();
}

// Terms of a 10^7-term sum: doubles of every sign with exponents -60 to 60,
// from a fixed seed.
double Term(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  const double m = static_cast<double>(state >> 11) * 0x1p-53;
  const int e = static_cast<int>((state >> 3) % 121) - 60;
  return std::ldexp((state & 1) != 0 ? -m : m, e);
}

// A 10^7-term exact sum under a reference the caller holds: ours, which
// compacts in flat memory, and GMP's mpq_class as the reference.
void MemoryOverExactSum(benchmark::State& state) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    QELExpExactSum sum;
    std::uint64_t seed = 1;
    MemoryOver(state, [&](long) { sum.Add(Term(seed)); });
    benchmark::DoNotOptimize(sum.Rounded());
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

void MemoryOverMpqSum(benchmark::State& state) {
  mpq_class sum = 0;
  std::uint64_t seed = 1;
  MemoryOver(state, [&](long) { sum += mpq_class(Term(seed)); });
  benchmark::DoNotOptimize(sum.get_d());
}

const bool registered = [] {
  Register("exact", "Ours", OursExact);
  Register("exact", "OursDyadicInline", Exact<MakeOurs>);
  Register("exact", "mpq_class", Exact<MakeMpq>);
  Register("exact", "mpz_class*2^e", Exact<MakeMpzDyadic>);
  Register("exact", "cpp_rational", Exact<MakeCppRational>);
  Register("exact", "cpp_int*2^e", Exact<MakeCppIntDyadic>);
  Register("exact", "Shewchuk_exact", ShewchukExact);
  Register("filtered", "Ours", OursFiltered);
  Register("filtered", "OursC", OursC);
  Register("filtered", "Shewchuk_adaptive", ShewchukAdaptive);
  for (const Indexed& f : kIndexed) RegisterCoherent(f);
  for (const Predicate p : kPredicates) {
    for (const InputSet s : kInputSets) {
      const std::string group = Name(p) + "/" + Name(s) + "/";
      const std::string batch = "filtered/" + group + "OursBatch", held = "exact/" + group + "OursHeld";
      const std::string filteredHeld = "filtered/" + group + "OursHeld";
      const std::string plain = "filtered/" + group + "PlainDoubles";
      benchmark::RegisterBenchmark(batch.c_str(), [batch, p, s](benchmark::State& state) {
        OursBatch(state, batch, p, s);
      });
      benchmark::RegisterBenchmark(plain.c_str(), [plain, p, s](benchmark::State& state) {
        PlainDoubles(state, plain, p, s);
      });
      benchmark::RegisterBenchmark(held.c_str(), [held, p, s](benchmark::State& state) {
        OursExactHeld(state, held, p, s);
      });
      benchmark::RegisterBenchmark(filteredHeld.c_str(), [filteredHeld, p, s](benchmark::State& state) {
        OursFilteredHeld(state, filteredHeld, p, s);
      });
    }
    // The scaled pools: ours only, the peers' doubles overflow or underflow
    // there (Shewchuk's give wrong signs); the unscaled rows are the
    // reference.
    for (const InputSet s : kScaledSets) {
      const std::string group = "filtered/" + Name(p) + "/" + Name(s) + "/";
      const auto add = [&](const std::string& implementation, SignFunction f) {
        const std::string name = group + implementation;
        benchmark::RegisterBenchmark(name.c_str(), [name, p, s, f](benchmark::State& state) {
          RunOverPool(state, name, GetPool(p, s), [p, f](const double* c) { return f(p, c); });
        });
      };
      add("Ours", OursFiltered);
      add("OursC", OursC);
      const std::string batch = group + "OursBatch";
      benchmark::RegisterBenchmark(batch.c_str(), [batch, p, s](benchmark::State& state) {
        OursBatch(state, batch, p, s);
      });
    }
  }
  RegisterShared();
  RegisterPerturbed();
  RegisterThreads("filtered", OursFiltered);
  RegisterThreads("exact", OursExact);
  const auto memory = [](const char* name, auto f) {
    benchmark::RegisterBenchmark(name, f)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
  };
  memory("memory/incircle/hard/Ours_1e7_bracketed", [](benchmark::State& st) { MemoryOverExactPredicates(st, false); });
  memory("memory/incircle/hard/Ours_1e7_held", [](benchmark::State& st) { MemoryOverExactPredicates(st, true); });
  memory("memory/sum/Ours_1e7_held", MemoryOverExactSum);
  memory("memory/sum/mpq_class_1e7", MemoryOverMpqSum);
  return true;
}();

}  // namespace
}  // namespace QELExpBench
