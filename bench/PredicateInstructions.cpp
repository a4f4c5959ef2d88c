// Instructions per exact predicate without a filter: our dyadic number through
// the shared library, the determinant written plainly with one arena bracket
// per call (OursDyadicInline of the timed benchmark), against CGAL's Mpzf, on
// the benchmark's pools. Every case of a pool is evaluated once per row. Run
// by bench/instructions.sh under callgrind.
#include "InstructionCounts.h"
#include "PredicateBenchmarkSupport.h"
#include "PredicateInputs.h"

#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <CGAL/Mpzf.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace QELExpBench;

struct MakeOurs {
  QELExpFloatRingExtensionTS operator()(double d) const { return QELExpFloatRingExtensionTS(d); }
};

int OursDyadicInline(Predicate p, const double* c) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  int s = 0;
  {
    s = static_cast<int>(Determinant<QELExpFloatRingExtensionTS>(p, c, MakeOurs()).Sign());
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  return s;
}

struct MakeMpzf {
  CGAL::Mpzf operator()(double d) const { return CGAL::Mpzf(d); }
};

int Mpzf(Predicate p, const double* c) { return static_cast<int>(CGAL::sign(Determinant<CGAL::Mpzf>(p, c, MakeMpzf()))); }

template <class F>
void Row(InstructionRows& rows, const std::string& name, Predicate p, InputSet s, F f) {
  if (rows.Listing()) {
    rows.Run(name, 0, 0, [](long) {});
    return;
  }
  if (!rows.Wants(name)) return;
  const Pool& pool = GetPool(p, s);
  const long ops = static_cast<long>(pool.count);
  bool right = true;
  rows.Run(name, ops, 16, [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i);
    if (f(pool.Case(k)) != pool.sign[k]) right = false;
  });
  if (!right) {
    std::fprintf(stderr, "%s: wrong sign\n", name.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  InstructionRows rows = InstructionRows::FromArguments(argc, argv);
  for (const Predicate p : kPredicates) {
    for (const InputSet s : kInputSets) {
      const std::string group = "exact/" + Name(p) + "/" + Name(s) + "/";
      Row(rows, group + "OursDyadicInline", p, s, [p](const double* c) { return OursDyadicInline(p, c); });
      Row(rows, group + "CGAL_Mpzf", p, s, [p](const double* c) { return Mpzf(p, c); });
    }
  }
  return 0;
}
