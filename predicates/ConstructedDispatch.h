// From a predicate's description (ConstructedPolynomials.h) to its stages over
// every mix of kinds of points: one place for every predicate.
//
// A query's points are sorted by kind, constructed ones first, among the
// arguments the predicate may reorder; for an alternating predicate the sign
// of the permutation goes with the result. For each sorted mix of kinds the
// filter is compiled as straight-line code on those kinds' kept rows, with
// the origin at the last explicit point (whose row is then the constant
// (0, ..., 0, 1)) or, when there is none, at the anchor of the first point.
// The second stage and the exact path are compiled once per predicate: they
// compute each row with its kind's typed code and run the predicate's
// polynomial on numbers that carry their counts (and the constants) at run
// time, so that they cost no code per mix, of which in-sphere has 126. A
// table indexed by the kinds of the arguments, built at compile time, holds
// for each combination the sorting order, the sign and the filter to call.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDDISPATCH_H
#define QELEXP_PREDICATES_CONSTRUCTEDDISPATCH_H

#include "ConstructedDoubleDouble.h"
#include "ConstructedPolynomials.h"
#include "ConstructedStages.h"
#include "Environment.h"

#include <QELExpArenaGuard.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>

namespace QELExpPredicates::Detail {

// The stage counts of the predicates on doubles, which these predicates
// share (defined in QELExpPredicates.cpp).
extern constinit thread_local StageCounts tCounts __attribute__((tls_model("initial-exec")));

namespace Constructed {

// --- the second stage and the exact path: kinds at run time ------------------------
//
// Both compute every row from the inputs with the kind's typed code, then
// turn its entries into one number type, T, on which the predicate's
// polynomial runs once for every mix of kinds.

template <class T, class R>
UniformRow<T, 2> ToUniformRow(R r, std::integral_constant<int, 2>) {
  return {T(std::move(r.x)), T(std::move(r.y)), T(std::move(r.w))};
}
template <class T, class R>
UniformRow<T, 3> ToUniformRow(R r, std::integral_constant<int, 3>) {
  return {T(std::move(r.x)), T(std::move(r.y)), T(std::move(r.z)), T(std::move(r.w))};
}

template <class T, int kDimension, unsigned kDense = 0, class Leaves>
UniformRow<T, kDimension> RowAtRunTime(Leaves& leaf, const Stored<kDimension>& p, const double* o, Place place) {
  if constexpr (kDense < KindsOf<kDimension>::kCount) {
    using Kind = KindAt<kDimension, kDense>;
    if (KindsOf<kDimension>::Dense(static_cast<unsigned>(p.kind)) != kDense) {
      return RowAtRunTime<T, kDimension, kDense + 1>(leaf, p, o, place);
    }
    constexpr std::integral_constant<int, kDimension> kD{};
    switch (place) {
      case Place::kOrigin: return ToUniformRow<T>(RowAt<Kind, Place::kOrigin>(leaf, p, o), kD);
      case Place::kAnchorIsOrigin: return ToUniformRow<T>(RowAt<Kind, Place::kAnchorIsOrigin>(leaf, p, o), kD);
      case Place::kElsewhere: break;
    }
    return ToUniformRow<T>(RowAt<Kind, Place::kElsewhere>(leaf, p, o), kD);
  } else {
    return {};
  }
}

/// The predicate's polynomial on T for points in any order of any kinds,
/// with the origin at the last explicit point, or at the first point's
/// anchor when there is none.
template <class P, class T, class Leaves>
T EvaluateAtRunTime(Leaves& leaf, const Points<P>* p) {
  int origin = -1;
  for (int i = 0; i < P::kArity; ++i) {
    if (p[i]->kind == kExplicit) origin = i;
  }
  const double* o = p[origin < 0 ? 0 : origin]->coordinates;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    const UniformRow<T, P::kDimension> rows[] = {RowAtRunTime<T, P::kDimension>(
        leaf, *p[I], o,
        static_cast<int>(I) == origin ? Place::kOrigin
                                      : (origin < 0 && I == 0 ? Place::kAnchorIsOrigin : Place::kElsewhere))...};
    return T(P::Evaluate(rows[I]...));
  }(std::make_index_sequence<P::kArity>());
}

/// The second stage (ConstructedDoubleDouble.h), or kUndecided; `noted`
/// when the filter found a leaf below its threshold. Defined in
/// ConstructedSecondStages.h and compiled twice: with fused multiply-adds
/// (kFused, ConstructedFused.cpp, built for processors that have them) and
/// without (ConstructedSecondStages.cpp); no other file sees the definitions,
/// so that no code built for one processor stands in for the other's.
template <class P, bool kFused>
int SecondStage(const Points<P>* p, bool noted);

/// The same for the kinds of one mix with a single constructed point, the
/// common query (a crossing against a triangle's corners), compiled for
/// those kinds like the filter.
template <class P, bool kFused, unsigned... kDense>
int TypedSecondStage(const Points<P>* p, bool noted);

/// Whether the processor has fused multiply-adds, and they are exact (an
/// emulator may run them as a product and a sum). Read once.
bool FusedMultiplyAddWorks();

/// The sign of the predicate's polynomial, exactly, for points in any order
/// of any kinds.
template <class P>
[[gnu::noinline]] int ExactSign(const Points<P>* p) {
  const QELExpArenaScope scope;
  ExactLeaves leaf;
  return EvaluateAtRunTime<P, Exact>(leaf, p).Sign();
}

/// What follows the second stage: the zeros by construction, then the exact
/// path. Out of line, once per predicate.
template <class P>
[[gnu::noinline]] int PastSecondStage(const Points<P>* p) {
  if (ZeroByConstruction<P>(p)) return 0;
  ++tCounts.exact;
  return ExactSign<P>(p);
}

// --- the filter: kinds at compile time ------------------------------------------------

/// The filter of predicate P on points of the given dense kinds, in the order
/// the dispatch sorted them, and what follows it.
template <class P, unsigned... kDense>
struct Stages {
  static constexpr std::array<unsigned, sizeof...(kDense)> kKinds = {kDense...};

  static constexpr int OriginIndex() {
    int origin = -1;
    for (int i = 0; i < static_cast<int>(kKinds.size()); ++i) {
      if (kKinds[static_cast<std::size_t>(i)] == 0) origin = i;
    }
    return origin;
  }
  static constexpr int kOrigin = OriginIndex();

  template <std::size_t I>
  static constexpr Place kPlace = static_cast<int>(I) == kOrigin ? Place::kOrigin
                                  : (kOrigin < 0 && I == 0)      ? Place::kAnchorIsOrigin
                                                                 : Place::kElsewhere;

  template <class Leaves>
  static auto Evaluate(Leaves& leaf, const Points<P>* p) {
    const double* o = p[kOrigin < 0 ? 0 : kOrigin]->coordinates;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return P::Evaluate(RowAt<KindAt<P::kDimension, kKinds[I]>, kPlace<I>>(leaf, *p[I], o)...);
    }(std::make_index_sequence<sizeof...(kDense)>());
  }

  // Out of line, so that the filter's caller stays small. `undecided` is what
  // the filter returned.
  // A query of one constructed point and explicit ones, the common case (a
  // crossing against a triangle's corners), gets its second stage compiled
  // for its kinds like the filter; every other mix shares the predicate's
  // second stage on kinds read at run time, which costs no code per mix.
  static constexpr bool kOneConstructed = [] {
    int constructed = 0;
    for (const unsigned k : kKinds) constructed += k != 0;
    return constructed == 1;
  }();

  [[gnu::noinline]] static int PastFilter(const Points<P>* p, int undecided) {
    const bool noted = undecided == kUndecidedSmallLeaf;
    const bool fused = FusedMultiplyAddWorks();
    int s;
    if constexpr (kOneConstructed) {
      s = fused ? TypedSecondStage<P, true, kDense...>(p, noted) : TypedSecondStage<P, false, kDense...>(p, noted);
    } else {
      s = fused ? SecondStage<P, true>(p, noted) : SecondStage<P, false>(p, noted);
    }
    if (s != kUndecided) return s;
    return PastSecondStage<P>(p);
  }

  // On a cache line of its own: the filters are short straight-line blocks,
  // and where one straddled line boundaries unluckily, its calls took three
  // times as long on the same instructions (measured on a Zen 4 core).
  [[gnu::flatten, gnu::aligned(64)]] static int Filtered(const Points<P>* p) {
    const int s = Filter([p](auto& leaf) { return Evaluate(leaf, p); });
    if (s < kUndecided) [[likely]]
      return s;
    return PastFilter(p, s);
  }
};

template <class P>
int ExplicitFiltered(const Points<P>* p) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    const double* const c[] = {p[I]->coordinates...};
    return P::Explicit(c);
  }(std::make_index_sequence<P::kArity>());
}

// --- the table over the kinds of the arguments ------------------------------------------

template <class P>
struct Dispatch {
  unsigned char order[P::kArity];
  signed char parity;
  int (*filtered)(const Points<P>*);
};

template <class P>
constexpr std::size_t Combinations() {
  std::size_t n = 1;
  for (int i = 0; i < P::kArity; ++i) n *= KindsOf<P::kDimension>::kCount;
  return n;
}

/// The dense kinds of the arguments whose digits in base (number of kinds)
/// are `index`, the first argument's the lowest digit.
template <class P>
constexpr std::array<unsigned, P::kArity> KindsOfIndex(std::size_t index) {
  std::array<unsigned, P::kArity> kinds{};
  for (auto& k : kinds) {
    k = static_cast<unsigned>(index % KindsOf<P::kDimension>::kCount);
    index /= KindsOf<P::kDimension>::kCount;
  }
  return kinds;
}

/// The order that sorts the permutable arguments by kind, highest first (so
/// explicit points come last), leaving the others in place, and its parity.
template <class P>
struct Sorting {
  std::array<unsigned char, P::kArity> order;
  int parity;
  std::array<unsigned, P::kArity> sorted;
};

template <class P>
constexpr Sorting<P> SortingOf(std::size_t index) {
  const std::array<unsigned, P::kArity> kinds = KindsOfIndex<P>(index);
  Sorting<P> s{};
  s.parity = 1;
  for (std::size_t i = 0; i < kinds.size(); ++i) s.order[i] = static_cast<unsigned char>(i);
  // Insertion sort of the permutable positions among themselves.
  std::array<std::size_t, P::kArity> positions{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (P::kPermutable[i]) positions[n++] = i;
  }
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = i; j > 0 && kinds[s.order[positions[j - 1]]] < kinds[s.order[positions[j]]]; --j) {
      const unsigned char t = s.order[positions[j]];
      s.order[positions[j]] = s.order[positions[j - 1]];
      s.order[positions[j - 1]] = t;
      if (P::kAlternating) s.parity = -s.parity;
    }
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) s.sorted[i] = kinds[s.order[i]];
  return s;
}

template <class P, std::size_t kIndex>
constexpr auto FilteredFor() {
  // Index 0 is every argument explicit.
  constexpr Sorting<P> s = SortingOf<P>(kIndex);
  if constexpr (kIndex == 0 && P::kHasExplicit) {
    return static_cast<int (*)(const Points<P>*)>(&ExplicitFiltered<P>);
  } else {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return &Stages<P, s.sorted[I]...>::Filtered;
    }(std::make_index_sequence<P::kArity>());
  }
}

template <class P, std::size_t kIndex>
constexpr Dispatch<P> DispatchFor() {
  constexpr Sorting<P> s = SortingOf<P>(kIndex);
  Dispatch<P> d{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(P::kArity); ++i) d.order[i] = s.order[i];
  d.parity = static_cast<signed char>(s.parity);
  d.filtered = FilteredFor<P, kIndex>();
  return d;
}

// Each entry a constant of its own: evaluated as one expression, in-sphere's
// 3125 sortings exceed the steps some compilers allow a constant expression.
template <class P, std::size_t kIndex>
constexpr Dispatch<P> kDispatch = DispatchFor<P, kIndex>();

template <class P, std::size_t... I>
constexpr std::array<Dispatch<P>, sizeof...(I)> MakeTable(std::index_sequence<I...>) {
  return {kDispatch<P, I>...};
}

template <class P>
constexpr auto kTable = MakeTable<P>(std::make_index_sequence<Combinations<P>()>());

template <class P>
std::size_t TableIndex(const Points<P>* p) {
  std::size_t index = 0;
  for (int i = P::kArity - 1; i >= 0; --i) {
    index = index * KindsOf<P::kDimension>::kCount + KindsOf<P::kDimension>::Dense(static_cast<unsigned>(p[i]->kind));
  }
  return index;
}

template <class P>
int FilteredInDefaultEnvironment(const Points<P>* p) {
  const Dispatch<P>& d = kTable<P>[TableIndex<P>(p)];
  Points<P> sorted[P::kArity];
  for (int i = 0; i < P::kArity; ++i) sorted[i] = p[d.order[i]];
  return d.parity * d.filtered(sorted);
}

template <class P>
int ExactInDefaultEnvironment(const Points<P>* p) {
  if constexpr (P::kHasExplicit) {
    bool allExplicit = true;
    for (int i = 0; i < P::kArity; ++i) allExplicit = allExplicit && p[i]->kind == kExplicit;
    if (allExplicit) {
      return [&]<std::size_t... I>(std::index_sequence<I...>) {
        const double* const c[] = {p[I]->coordinates...};
        return P::ExplicitExact(c);
      }(std::make_index_sequence<P::kArity>());
    }
  }
  return ExactSign<P>(p);
}

// --- batches -------------------------------------------------------------------------

/// Evaluates the batch's queries in order, `position` the one under
/// evaluation. A query that names a point past the last one, or (with
/// `check`) a point whose kind or inputs no construction gives, goes to
/// `bad(query, status)`, which may throw or return to go on.
template <class P, class Bad>
[[gnu::noinline]] void RunBatch(const BatchArguments<P>& b, std::size_t& position, Bad bad) {
  // Every exact evaluation gives its words back, so the batch runs in flat
  // memory however long it is, and takes no reference: its Release could
  // reset the arena under numbers the caller made without one.
  for (std::size_t q = 0; q < b.queryCount; ++q) {
    position = q;
    Points<P> p[P::kArity];
    int status = QELEXP_OK;
    for (int k = 0; k < P::kArity; ++k) {
      const std::uint32_t index = b.queries[q * P::kArity + static_cast<std::size_t>(k)];
      if (index >= b.pointCount) {
        status = QELEXP_INVALID_ARGUMENT;
        p[k] = b.points;
      } else {
        p[k] = b.points + index;
        if (b.check && status == QELEXP_OK) status = b.check(p[k]);
      }
    }
    if (status != QELEXP_OK) {
      b.signs[q] = 0;
      bad(q, status);
      continue;
    }
    b.signs[q] = static_cast<signed char>(FilteredInDefaultEnvironment<P>(p));
  }
}

template <class P, class Bad>
void Batch(const BatchArguments<P>& b, std::size_t& position, Bad bad) {
  if (InDefaultEnvironment()) {
    RunBatch<P>(b, position, bad);
    return;
  }
  const DefaultEnvironment environment;
  RunBatch<P>(b, position, bad);
}

template <class P>
void CxxBatch(const BatchArguments<P>& b) {
  std::size_t position = 0;
  Batch<P>(b, position, [](std::size_t q, int) {
    throw std::out_of_range("QELExpPredicates: query " + std::to_string(q) + " names a point past the last one");
  });
}

template <class P>
int CBatch(const BatchArguments<P>& b, unsigned char* statuses) {
  std::size_t position = 0;
  int first = QELEXP_OK;
  if (statuses != nullptr) {
    for (std::size_t q = 0; q < b.queryCount; ++q) statuses[q] = QELEXP_OK;
  }
  try {
    Batch<P>(b, position, [&](std::size_t q, int status) {
      if (statuses != nullptr) statuses[q] = static_cast<unsigned char>(status);
      if (first == QELEXP_OK) first = status;
    });
  } catch (...) {
    // Only the arena's exceptions leave the stages: no memory from here on.
    for (std::size_t q = position; q < b.queryCount; ++q) {
      b.signs[q] = 0;
      if (statuses != nullptr) statuses[q] = QELEXP_NO_MEMORY;
    }
    return first == QELEXP_OK ? QELEXP_NO_MEMORY : first;
  }
  return first;
}

// --- the floating-point environment ---------------------------------------------------

// The evaluation in a non-default environment: switched to the default around
// a call that is not inlined, so that no floating-point operation of it can be
// scheduled before the switch or after the restore.
template <class Argument, int (*Evaluate)(Argument)>
[[gnu::noinline]] int EvaluateCall(Argument p) {
  return Evaluate(p);
}

template <class Argument, int (*Evaluate)(Argument)>
[[gnu::noinline]] int InDefaultEnvironmentCall(Argument p) {
  const DefaultEnvironment environment;
  return EvaluateCall<Argument, Evaluate>(p);
}

template <class Argument, int (*Evaluate)(Argument)>
inline int InAnyEnvironment(Argument p) {
  if (InDefaultEnvironment()) [[likely]]
    return Evaluate(p);
  return InDefaultEnvironmentCall<Argument, Evaluate>(p);
}

template <class P>
int Sign(const Points<P>* p) {
  return InAnyEnvironment<const Points<P>*, FilteredInDefaultEnvironment<P>>(p);
}

template <class P>
int ExactOnlySign(const Points<P>* p) {
  return InAnyEnvironment<const Points<P>*, ExactInDefaultEnvironment<P>>(p);
}

/// The public functions of one predicate, compiled in the file that includes
/// this line.
#define QELEXP_CONSTRUCTED_INSTANTIATE(P)               \
  template int Sign<P>(const Points<P>*);               \
  template int ExactOnlySign<P>(const Points<P>*);      \
  template void CxxBatch<P>(const BatchArguments<P>&);  \
  template int CBatch<P>(const BatchArguments<P>&, unsigned char*);

}  // namespace Constructed
}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_CONSTRUCTEDDISPATCH_H
