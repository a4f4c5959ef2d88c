// Instructions per exact predicate without a filter: our dyadic number through
// the shared library, the determinant written plainly with one arena bracket
// per call (OursDyadicInline of the timed benchmark), against CGAL's Mpzf, on
// the benchmark's pools. Every case of a pool is evaluated once per row. Then
// the single operations the determinants are made of (dyadic/<op>/<impl>).
// Run by bench/instructions.sh under callgrind.
#include "InstructionCounts.h"
#include "PredicateBenchmarkSupport.h"
#include "PredicateInputs.h"

#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <CGAL/Mpzf.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace QELExpBench;

struct MakeOurs {
  QELExpFloatRingExtensionTS operator()(double d) const { return QELExpFloatRingExtensionTS(d); }
};

int OursDyadicInline(Predicate p, const double* c) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  int s = 0;
  {
    s = static_cast<int>(Determinant<QELExpFloatRingExtensionTS>(p, c, MakeOurs()).v.Sign());
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  return s;
}

struct MakeMpzf {
  CGAL::Mpzf operator()(double d) const { return CGAL::Mpzf(d); }
};

int Mpzf(Predicate p, const double* c) { return static_cast<int>(CGAL::sign(Determinant<CGAL::Mpzf>(p, c, MakeMpzf()).v)); }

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

// The single operations the predicates are made of, on operands built before
// the region from the in-circle pool's coordinates: the difference of two
// doubles, the product of two such differences, the sum and the comparison of
// two such products.
template <class T, class Make, class Sign>
void OperationRows(InstructionRows& rows, const std::string& impl, Make make, Sign sign) {
  const char* const names[] = {"difference", "product", "sum", "compare"};
  bool wanted = false;
  for (const char* name : names) wanted = wanted || rows.Wants(std::string("dyadic/") + name + "/" + impl);
  if (!wanted) return;
  const Pool& pool = GetPool(Predicate::kInCircle, InputSet::kRandom);
  const std::size_t count = pool.count;
  std::vector<T> coordinates, differences, products;
  for (std::size_t i = 0; i < count; ++i) coordinates.push_back(make(pool.Case(i)[0]));
  for (std::size_t i = 0; i + 1 < count; ++i) differences.push_back(coordinates[i] - coordinates[i + 1]);
  for (std::size_t i = 0; i + 2 < count; ++i) products.push_back(differences[i] * differences[i + 1]);
  const long ops = static_cast<long>(count) - 3;
  int sink = 0;
  rows.Run("dyadic/difference/" + impl, ops, 1, [&](long i) {
    const T r = coordinates[static_cast<std::size_t>(i)] - coordinates[static_cast<std::size_t>(i) + 1];
    sink += sign(r);
  });
  rows.Run("dyadic/product/" + impl, ops, 1, [&](long i) {
    const T r = differences[static_cast<std::size_t>(i)] * differences[static_cast<std::size_t>(i) + 1];
    sink += sign(r);
  });
  rows.Run("dyadic/sum/" + impl, ops, 1, [&](long i) {
    const T r = products[static_cast<std::size_t>(i)] + products[static_cast<std::size_t>(i) + 1];
    sink += sign(r);
  });
  rows.Run("dyadic/compare/" + impl, ops, 1, [&](long i) {
    sink += products[static_cast<std::size_t>(i)] < products[static_cast<std::size_t>(i) + 1];
  });
  benchmark::DoNotOptimize(sink);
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
  OperationRows<QELExpFloatRingExtensionTS>(
      rows, "OursDyadic", [](double d) { return QELExpFloatRingExtensionTS(d); },
      [](const QELExpFloatRingExtensionTS& x) { return static_cast<int>(x.Sign()); });
  OperationRows<CGAL::Mpzf>(
      rows, "CGAL_Mpzf", [](double d) { return CGAL::Mpzf(d); },
      [](const CGAL::Mpzf& x) { return static_cast<int>(CGAL::sign(x)); });
  return 0;
}
