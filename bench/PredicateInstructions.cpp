// The loop that bench/predicate-instructions.sh runs under callgrind: one
// implementation of one predicate over one pool of the benchmarks, one pass
// per pool case, inside Measure() and nothing else, so that callgrind's count
// with collection toggled on Measure is the cost of the calls alone (the pool
// is built, and every sign checked against GMP, before).
//
//   qelexp_predicate_instructions <implementation> <predicate> <input set> [passes]
//
// Implementations: ours_exact (one arena bracket per call), ours_c_exact (the
// same through the C interface), ours_filtered, ours_batch (the whole pool as
// one batch), ours_held (exact calls inside a reference the caller holds),
// ours_perturbed, ours_perturbed_batch, ours_perturbed_held, cgal_mpzf,
// shewchuk_exact, shewchuk_adaptive. Input sets: random, near,
// hard, and the pools of exact ties, ties and deepties.
// This file alone needs -frounding-math, for CGAL's headers.
#include "PredicateBenchmarkSupport.h"
#include "PredicateInputs.h"

#include <QELExpPerturbedPredicates.h>
#include <QELExpPredicates.h>
#include <qelexp_predicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <CGAL/Mpzf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

double orient2d(double* pa, double* pb, double* pc);
double orient2dexact(double* pa, double* pb, double* pc);
double orient3d(double* pa, double* pb, double* pc, double* pd);
double orient3dexact(double* pa, double* pb, double* pc, double* pd);
double incircle(double* pa, double* pb, double* pc, double* pd);
double incircleexact(double* pa, double* pb, double* pc, double* pd);
double insphere(double* pa, double* pb, double* pc, double* pd, double* pe);
double insphereexact(double* pa, double* pb, double* pc, double* pd, double* pe);
void exactinit(int verbose, int noexact, int nofilter, double maxx, double maxy, double maxz);

namespace {

using namespace QELExpBench;

int Sgn(double x) { return (x > 0) - (x < 0); }

int OursExact(Predicate p, const double* c) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dExact(c, c + 2, c + 4);
    case Predicate::kOrient3d: return Orient3dExact(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return InCircleExact(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return InSphereExact(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

// The same exact calls through the C interface.
int OursCExact(Predicate p, const double* c) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_exact(c, c + 2, c + 4);
    case Predicate::kOrient3d: return qelexp_orient3d_exact(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return qelexp_incircle_exact(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return qelexp_insphere_exact(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

int OursFiltered(Predicate p, const double* c) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2d(c, c + 2, c + 4);
    case Predicate::kOrient3d: return Orient3d(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return InCircle(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return InSphere(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

int OursPerturbed(Predicate p, const double* c) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dPerturbed(c, c + 2, c + 4);
    case Predicate::kOrient3d: return Orient3dPerturbed(c, c + 3, c + 6, c + 9);
    case Predicate::kInCircle: return InCirclePerturbed(c, c + 2, c + 4, c + 6);
    case Predicate::kInSphere: return InSpherePerturbed(c, c + 3, c + 6, c + 9, c + 12);
  }
  return 2;
}

int ShewchukExact(Predicate p, const double* c) {
  double* m = const_cast<double*>(c);
  switch (p) {
    case Predicate::kOrient2d: return Sgn(orient2dexact(m, m + 2, m + 4));
    case Predicate::kOrient3d: return Sgn(orient3dexact(m, m + 3, m + 6, m + 9));
    case Predicate::kInCircle: return Sgn(incircleexact(m, m + 2, m + 4, m + 6));
    case Predicate::kInSphere: return Sgn(insphereexact(m, m + 3, m + 6, m + 9, m + 12));
  }
  return 2;
}

int ShewchukAdaptive(Predicate p, const double* c) {
  double* m = const_cast<double*>(c);
  switch (p) {
    case Predicate::kOrient2d: return Sgn(orient2d(m, m + 2, m + 4));
    case Predicate::kOrient3d: return Sgn(orient3d(m, m + 3, m + 6, m + 9));
    case Predicate::kInCircle: return Sgn(incircle(m, m + 2, m + 4, m + 6));
    case Predicate::kInSphere: return Sgn(insphere(m, m + 3, m + 6, m + 9, m + 12));
  }
  return 2;
}

int Mpzf(Predicate p, const double* c) {
  return static_cast<int>(CGAL::sign(Determinant<CGAL::Mpzf>(p, c, [](double d) { return CGAL::Mpzf(d); }).v));
}

using SignFunction = int (*)(Predicate, const double*);

struct Batch {
  std::vector<double> points;
  std::vector<std::uint32_t> queries;
  std::vector<signed char> signs;
};

// Every case of the pool as one query over points of its own.
Batch MakeBatch(const Pool& pool) {
  Batch b;
  b.points = pool.coords;
  for (std::size_t i = 0; i < pool.count * PointCount(pool.predicate); ++i)
    b.queries.push_back(static_cast<std::uint32_t>(i));
  b.signs.assign(pool.count, 0);
  return b;
}

void RunBatch(Predicate p, Batch& b, bool perturbed) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d:
      return perturbed ? Orient2dPerturbedBatch(b.points, b.queries, b.signs) : Orient2dBatch(b.points, b.queries, b.signs);
    case Predicate::kOrient3d:
      return perturbed ? Orient3dPerturbedBatch(b.points, b.queries, b.signs) : Orient3dBatch(b.points, b.queries, b.signs);
    case Predicate::kInCircle:
      return perturbed ? InCirclePerturbedBatch(b.points, b.queries, b.signs) : InCircleBatch(b.points, b.queries, b.signs);
    case Predicate::kInSphere:
      return perturbed ? InSpherePerturbedBatch(b.points, b.queries, b.signs) : InSphereBatch(b.points, b.queries, b.signs);
  }
}

// What callgrind counts: everything below this call and nothing else.
[[gnu::noinline]] long Measure(const std::string& implementation, SignFunction f, const Pool& pool, Batch& batch,
                               int passes) {
  long sum = 0;
  for (int pass = 0; pass < passes; ++pass) {
    if (implementation == "ours_batch" || implementation == "ours_perturbed_batch") {
      RunBatch(pool.predicate, batch, implementation == "ours_perturbed_batch");
      for (const signed char s : batch.signs) sum += s;
    } else if (implementation == "ours_held" || implementation == "ours_perturbed_held") {
      // Each exact call gives back what it obtained: the reference is never
      // given up in between.
      QELExpSThreadAllocatorLifeCycle_AddRef();
      for (std::size_t i = 0; i < pool.count; ++i) sum += f(pool.predicate, pool.Case(i));
      QELExpSThreadAllocatorLifeCycle_Release();
    } else {
      for (std::size_t i = 0; i < pool.count; ++i) sum += f(pool.predicate, pool.Case(i));
    }
  }
  return sum;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: qelexp_predicate_instructions ours_exact|ours_c_exact|ours_filtered|ours_batch|ours_held|ours_perturbed|"
               "ours_perturbed_batch|ours_perturbed_held|cgal_mpzf|shewchuk_exact|shewchuk_adaptive orient2d|orient3d|incircle|insphere "
               "random|near|hard|ties|deepties [passes]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Usage();
  const std::string implementation = argv[1];
  Predicate predicate{};
  InputSet set{};
  bool found = false;
  for (const Predicate p : kPredicates) {
    if (Name(p) == argv[2]) predicate = p, found = true;
  }
  if (!found) Usage();
  found = false;
  for (const InputSet s : kInputSets) {
    if (Name(s) == argv[3]) set = s, found = true;
  }
  for (const InputSet s : kTieSets) {
    if (Name(s) == argv[3]) set = s, found = true;
  }
  if (!found) Usage();
  const int passes = argc > 4 ? std::atoi(argv[4]) : 1;

  SignFunction f = nullptr;
  if (implementation == "ours_exact" || implementation == "ours_held") f = OursExact;
  if (implementation == "ours_c_exact") f = OursCExact;
  if (implementation == "ours_filtered" || implementation == "ours_batch") f = OursFiltered;
  const bool perturbed = implementation == "ours_perturbed" || implementation == "ours_perturbed_batch" ||
                         implementation == "ours_perturbed_held";
  if (perturbed) f = OursPerturbed;
  if (implementation == "cgal_mpzf") f = Mpzf;
  if (implementation == "shewchuk_exact") f = ShewchukExact;
  if (implementation == "shewchuk_adaptive") f = ShewchukAdaptive;
  if (f == nullptr) Usage();
  exactinit(0, 0, 1, 1.0, 1.0, 1.0);

  const Pool& pool = GetPool(predicate, set);
  const std::vector<int>& expected = perturbed ? GetPerturbedSigns(predicate, set) : pool.sign;
  for (std::size_t i = 0; i < pool.count; ++i) {
    if (f(predicate, pool.Case(i)) != expected[i]) {
      std::fprintf(stderr, "%s: case %zu gives the wrong sign\n", implementation.c_str(), i);
      return 1;
    }
  }
  Batch batch = MakeBatch(pool);
  RunBatch(predicate, batch, perturbed);
  for (std::size_t i = 0; i < pool.count; ++i) {
    if (batch.signs[i] != expected[i]) {
      std::fprintf(stderr, "batch: case %zu gives the wrong sign\n", i);
      return 1;
    }
  }
  const long sum = Measure(implementation, f, pool, batch, passes);
  std::printf("calls %zu checksum %ld\n", pool.count * static_cast<std::size_t>(passes), sum);
  return 0;
}
