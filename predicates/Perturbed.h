// The perturbed predicates as stages: the plain predicate's stages with every
// zero passed on, and at the end of the exact path the perturbation, which
// decides what the determinant's exact zero leaves open. Single calls and
// batches then run on the plain predicates' drivers unchanged. The scheme is
// in QELExpPerturbedPredicates.h, its evaluation in Perturbed.cpp.
#ifndef QELEXP_PREDICATES_PERTURBED_H
#define QELEXP_PREDICATES_PERTURBED_H

#include "Stages.h"

namespace QELExpPredicates::Detail {

// The sign of the perturbed determinant of a query whose exact determinant is
// zero, in the default floating-point environment, coordinates finite: 0 only
// when two of the points are equal. May take the exact path of lower-order
// minors, under a reference of its own on the calling thread's arena.
int Orient2dTie(const double* a, const double* b, const double* c);
int Orient3dTie(const double* a, const double* b, const double* c, const double* d);
int InCircleTie(const double* a, const double* b, const double* c, const double* d);
int InSphereTie(const double* a, const double* b, const double* c, const double* d, const double* e);

// kTakesWords: whether the perturbation may take words from the arena
// (through the exact path of a minor); orient2d's only compares coordinates.
template <class Stages>
struct TieOf;
template <>
struct TieOf<Orient2dStages> {
  static constexpr bool kTakesWords = false;
  static int Sign(const Orient2dStages::Arguments& p) { return Orient2dTie(p[0], p[1], p[2]); }
};
template <>
struct TieOf<Orient3dStages> {
  static constexpr bool kTakesWords = true;
  static int Sign(const Orient3dStages::Arguments& p) { return Orient3dTie(p[0], p[1], p[2], p[3]); }
};
template <>
struct TieOf<InCircleStages> {
  static constexpr bool kTakesWords = true;
  static int Sign(const InCircleStages::Arguments& p) { return InCircleTie(p[0], p[1], p[2], p[3]); }
};
template <>
struct TieOf<InSphereStages> {
  static constexpr bool kTakesWords = true;
  static int Sign(const InSphereStages::Arguments& p) { return InSphereTie(p[0], p[1], p[2], p[3], p[4]); }
};

// A stage that answers 0 has proven the determinant zero, which a perturbed
// predicate cannot return: the drivers pass every such zero to SettleZero,
// which gives the perturbation's sign (in the default environment, past the
// filter). Before the filter's caller has had the environment checked
// (SettleZeroEarly), only orient2d's, which compares coordinates only, runs
// at once; the others' go on as if undecided, and the stages past the filter
// find the zero again. A decided sign leaves each stage as before, so a
// non-degenerate query costs what the plain one does.
template <class Stages>
struct PerturbedStages : Stages {
  using Arguments = typename Stages::Arguments;
  static int SettleZero(const Arguments& p) { return TieOf<Stages>::Sign(p); }
  static int SettleZeroEarly(const Arguments& p) {
    if constexpr (!TieOf<Stages>::kTakesWords) {
      return TieOf<Stages>::Sign(p);
    } else {
      return kUndecided;
    }
  }
  static constexpr bool kSettlesZeroEarly = !TieOf<Stages>::kTakesWords;
  static int Exact(const Arguments& p) {
    const int s = Stages::Exact(p);
    return s != 0 ? s : TieOf<Stages>::Sign(p);
  }
};

using PerturbedOrient2dStages = PerturbedStages<Orient2dStages>;
using PerturbedOrient3dStages = PerturbedStages<Orient3dStages>;
using PerturbedInCircleStages = PerturbedStages<InCircleStages>;
using PerturbedInSphereStages = PerturbedStages<InSphereStages>;

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_PERTURBED_H
