// Operand pools for the predicate benchmarks. Every implementation, ours and
// the peers', reads the same pools: they are generated from fixed seeds, once
// per process, outside any timed region.
#ifndef QELEXP_BENCH_PREDICATEINPUTS_H
#define QELEXP_BENCH_PREDICATEINPUTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace QELExpBench {

enum class Predicate { kOrient2d, kOrient3d, kInCircle, kInSphere };
enum class InputSet { kRandom, kNearDegenerate, kHard, kTies, kDeepTies, kRandomTiny, kNearTiny, kNearHuge };

inline constexpr Predicate kPredicates[] = {Predicate::kOrient2d, Predicate::kOrient3d,
                                            Predicate::kInCircle, Predicate::kInSphere};
inline constexpr InputSet kInputSets[] = {InputSet::kRandom, InputSet::kNearDegenerate,
                                          InputSet::kHard};
/// Exact zeros only, for the perturbed predicates: ties that the
/// perturbation's first terms decide (collinear, coplanar, cocircular,
/// cospherical points as kNearDegenerate's exact cases), and deep ties that
/// go past them (points on an axis-parallel line or plane for the
/// orientations, four collinear points for incircle, five coplanar ones for
/// insphere).
inline constexpr InputSet kTieSets[] = {InputSet::kTies, InputSet::kDeepTies};
/// The random and near-degenerate pools, case for case, with every
/// coordinate multiplied by 2^-500 (random, near) or 2^500 (near): exactly,
/// since nothing becomes subnormal. The signs are those of the unscaled
/// cases; a call should cost what it costs on them.
inline constexpr InputSet kScaledSets[] = {InputSet::kRandomTiny, InputSet::kNearTiny, InputSet::kNearHuge};

/// Doubles per case: the points one after the other, coordinates contiguous,
/// so &coords[k * stride + d * point] is a point as the C predicates take it.
constexpr std::size_t Dimension(Predicate p) {
  return p == Predicate::kOrient3d || p == Predicate::kInSphere ? 3 : 2;
}
constexpr std::size_t PointCount(Predicate p) {
  return p == Predicate::kOrient2d ? 3 : p == Predicate::kInSphere ? 5 : 4;
}
constexpr std::size_t Stride(Predicate p) { return Dimension(p) * PointCount(p); }

struct Pool {
  Predicate predicate;
  std::size_t count;
  std::vector<double> coords;
  /// The exact sign of every case, from GMP rationals. Orientations are
  /// positive counterclockwise; the in-circle test is positive when the last
  /// point lies inside the circle through the others, taken counterclockwise,
  /// and the in-sphere test when it lies inside the sphere through the others,
  /// taken with a positive orientation.
  std::vector<int> sign;

  const double* Case(std::size_t i) const { return coords.data() + i * Stride(predicate); }
};

/// The pool for one predicate and one input set; built on first use, from
/// any thread.
const Pool& GetPool(Predicate p, InputSet s);

std::string Name(Predicate p);
std::string Name(InputSet s);

/// The perturbed predicate's sign of every case of the pool: the exact sign
/// where it is not zero, otherwise the perturbed determinant's sign from its
/// definition on GMP rationals (tests/oracle/PerturbedOracle.h).
const std::vector<int>& GetPerturbedSigns(Predicate p, InputSet s);

/// The determinant's exact sign, by GMP rationals.
int ExactSign(Predicate p, const double* c);

}  // namespace QELExpBench

#endif  // QELEXP_BENCH_PREDICATEINPUTS_H
