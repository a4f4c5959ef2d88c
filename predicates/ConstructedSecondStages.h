// The definitions of the second stages (ConstructedDispatch.h), for the two
// files that compile them: ConstructedSecondStages.cpp without fused
// multiply-adds, ConstructedFused.cpp with them. Each instantiates, for every
// predicate, the stage on kinds read at run time and the stages of every mix
// with one constructed point, for its own kFused only.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDSECONDSTAGES_H
#define QELEXP_PREDICATES_CONSTRUCTEDSECONDSTAGES_H

#include "ConstructedDispatch.h"

#include <array>
#include <cstddef>
#include <utility>

namespace QELExpPredicates::Detail::Constructed {

template <class P, bool kFused>
[[gnu::noinline]] int SecondStage(const Points<P>* p, bool noted) {
  DoubleDoubleLeaves<kFused> leaf(noted);
  const auto root = EvaluateAtRunTime<P, DoubleDoubleApproximate<kFused>>(leaf, p);
  return root.Decide(noted ? leaf.Smallest() : 0.0);
}

template <class P, bool kFused, unsigned... kDense>
[[gnu::noinline, gnu::flatten]] int TypedSecondStage(const Points<P>* p, bool noted) {
  DoubleDoubleLeaves<kFused> leaf(noted);
  const DoubleDoubleApproximate<kFused> root = Stages<P, kDense...>::Evaluate(leaf, p);
  return root.Decide(noted ? leaf.Smallest() : 0.0);
}

template <class P, bool kFused, std::size_t kIndex>
void* TypedSecondStageFor() {
  constexpr Sorting<P> s = SortingOf<P>(kIndex);
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> void* {
    if constexpr (Stages<P, s.sorted[I]...>::kOneConstructed) {
      return reinterpret_cast<void*>(&TypedSecondStage<P, kFused, s.sorted[I]...>);
    } else {
      return nullptr;
    }
  }(std::make_index_sequence<P::kArity>());
}

/// Takes the address of every second stage of predicate P for kFused, which
/// makes the file that instantiates this compile them all.
template <class P, bool kFused, std::size_t... I>
void UseSecondStages(std::index_sequence<I...>, void** sink) {
  // An initializer list, not a fold over the comma: in-sphere's 3125 terms
  // would nest deeper than some compilers allow.
  void* const typed[] = {TypedSecondStageFor<P, kFused, I>()...};
  sink[0] = reinterpret_cast<void*>(&SecondStage<P, kFused>);
  for (std::size_t i = 0; i < sizeof...(I); ++i) sink[i + 1] = typed[i];
}

#define QELEXP_CONSTRUCTED_SECOND_STAGES(P, kFused) \
  template void UseSecondStages<P, kFused>(std::make_index_sequence<Combinations<P>()>, void**);

#define QELEXP_CONSTRUCTED_ALL_SECOND_STAGES(kFused)                 \
  QELEXP_CONSTRUCTED_SECOND_STAGES(Orient2dPredicate, kFused)        \
  QELEXP_CONSTRUCTED_SECOND_STAGES(InCirclePredicate, kFused)        \
  QELEXP_CONSTRUCTED_SECOND_STAGES(Dot2Predicate, kFused)            \
  QELEXP_CONSTRUCTED_SECOND_STAGES(CompareX2Predicate, kFused)       \
  QELEXP_CONSTRUCTED_SECOND_STAGES(CompareY2Predicate, kFused)       \
  QELEXP_CONSTRUCTED_SECOND_STAGES(Orient3dPredicate, kFused)        \
  QELEXP_CONSTRUCTED_SECOND_STAGES(InSpherePredicate, kFused)        \
  QELEXP_CONSTRUCTED_SECOND_STAGES(OrientXYPredicate, kFused)        \
  QELEXP_CONSTRUCTED_SECOND_STAGES(OrientYZPredicate, kFused)        \
  QELEXP_CONSTRUCTED_SECOND_STAGES(OrientZXPredicate, kFused)        \
  QELEXP_CONSTRUCTED_SECOND_STAGES(Dot3Predicate, kFused)            \
  QELEXP_CONSTRUCTED_SECOND_STAGES(CompareX3Predicate, kFused)       \
  QELEXP_CONSTRUCTED_SECOND_STAGES(CompareY3Predicate, kFused)       \
  QELEXP_CONSTRUCTED_SECOND_STAGES(CompareZ3Predicate, kFused)

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDSECONDSTAGES_H
