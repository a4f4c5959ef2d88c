// The stages of every predicate behind one shape, and the drivers that run
// them for single calls and for batches: the guard and the filter (in the
// caller's environment), the small-grid test, then, past the environment
// check, the coordinate check, the filter's second bound, the adaptive stage,
// the exact-difference stage and the exact path. Points outside the guard's
// window or the adaptive stage's range by their magnitude alone run those
// stages on a copy scaled into them (Scaling.h). Shared by the C++ and the C
// interface.
#ifndef QELEXP_PREDICATES_STAGES_H
#define QELEXP_PREDICATES_STAGES_H

#include "QELExpPredicates.h"

#include "Adaptive.h"
#include "AdaptiveFused.h"
#include "Environment.h"
#include "ExactPaths.h"
#include "Expansions.h"
#include "ConstructedFilters.h"
#include "Filters.h"
#include "LaneFilters.h"
#include "Scaling.h"
#include "Shapes.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The entry points of the plain single calls, whose filter is most of what
// a call costs, are compiled twice on x86-64 ELF: for the baseline and with
// AVX2, chosen once when the library is loaded (an IFUNC). The VEX forms
// take unaligned memory operands and need no register copies, which removes a
// fifth of the filter's instructions; nothing else changes (no fused
// multiply-add is formed: contraction stays off).
// (GCC only: clang 14 does not resolve the C entry points' clones when their
// declarations in the header lack the attribute.)
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define QELEXP_PREDICATES_ENTRY __attribute__((target_clones("avx2", "default")))
#else
#define QELEXP_PREDICATES_ENTRY
#endif

namespace QELExpPredicates::Detail {

// Per thread, and reached without a call into the TLS resolver: the counter is
// only touched past the filter, but it should not cost a lookup there either.
extern constinit thread_local StageCounts tCounts __attribute__((tls_model("initial-exec")));

// One predicate's stages behind its shape (Shapes.h), so that single calls
// and batches are written once for all four: Filter, the single calls' filter
// (any environment, behind the guard); BatchFilter, the batches' (default
// environment); then, past the filter and in the default environment,
// SecondFilter (the permanent's bound, tighter and dearer, where the filter
// used the largest difference), Adaptive, ExactDifferences and Exact.
//
// The single calls' filter bounds orient2d, orient3d and incircle from their
// permanent and insphere from its largest difference, whichever costs fewer
// instructions per decided call (measured with make
// bench-predicate-instructions: for orient3d and incircle the permanent,
// whose products are at hand, costs no more and decides more near inputs;
// insphere's has 72 monomials).
template <class Self, bool kLargestDifference>
struct CommonStages {
  [[gnu::always_inline]] static bool InGuard(const typename Self::Arguments& p) {
    return InWindow<RootOf<Self>, Self::kDimension, Self::kPoints>(p);
  }
  [[gnu::always_inline]] static bool InGuardWithZeros(const typename Self::Arguments& p) {
    return InWindowOrZero<RootOf<Self>, Self::kDimension, Self::kPoints>(p);
  }
  static int SecondFilter(const typename Self::Arguments& p) {
    if constexpr (kLargestDifference) {
      // The constructed points' filter, whose bound comes from the permanent:
      // a leaf below its threshold leaves the query to the later stages.
      const int s = Constructed::Filter<-53>([&p](auto& leaves) { return Self::Polynomial(leaves, p); });
      return s == Constructed::kUndecidedSmallLeaf ? kUndecided : s;
    } else {
      return kUndecided;
    }
  }
  /// The adaptive stage, and the exact-difference one where it finds every
  /// difference exact: the sign or kUndecided.
  static int Adaptive(const typename Self::Arguments& p) {
    if (kHasFusedMultiplyAdd) return FusedAdaptive<Self>(p);
    const int s = AdaptiveStage<Self, DekkerProducts>(p);
    return s == kExactDifferences ? ExactDifferenceStage<Self, DekkerProducts>(p, true) : s;
  }
  static int ExactDifferences(const typename Self::Arguments& p, bool known) {
    if (kHasFusedMultiplyAdd) return FusedExactDifferences<Self>(p, known);
    return ExactDifferenceStage<Self, DekkerProducts>(p, known);
  }
  /// Whether a likely zero tries the exact-difference stage before the
  /// adaptive one: when that is much dearer than finding out whether every
  /// difference is exact, as it is past degree 2.
  static constexpr bool kExactDifferencesFirst = RootOf<Self>::kDegree > 2;
  /// What a proven zero gives: the sign itself here; the perturbed
  /// predicates (Perturbed.h) put their perturbation in. SettleZeroEarly runs
  /// in the caller's environment and may answer kUndecided, for a query that
  /// is to go on past the filter, unless kSettlesZeroEarly says it never
  /// does.
  static int SettleZero(const typename Self::Arguments&) { return 0; }
  static int SettleZeroEarly(const typename Self::Arguments&) { return 0; }
  static constexpr bool kSettlesZeroEarly = true;
  /// Whether the filter's zero determinant is tried on the small grids
  /// before the environment is read: past degree 2, where the adaptive stage
  /// is dearer than that test.
  static constexpr bool kGridFirst = RootOf<Self>::kDegree > 2;
};

struct Orient2dStages : Orient2dShape, CommonStages<Orient2dShape, false> {
  static FilterOutcome Filter(const Arguments& p) { return AnyModePermanentFilter<Orient2dShape>(p); }
  static FilterOutcome BatchFilter(const Arguments& p) { return Orient2dBatchFilter(p[0], p[1], p[2]); }
  static int Exact(const Arguments& p) { return ExactOrient2d(p[0], p[1], p[2]); }
};
struct Orient3dStages : Orient3dShape, CommonStages<Orient3dShape, false> {
  static FilterOutcome Filter(const Arguments& p) { return AnyModePermanentFilter<Orient3dShape>(p); }
  static FilterOutcome BatchFilter(const Arguments& p) { return BatchLargestDifferenceFilter<Orient3dShape>(p); }
  static int Exact(const Arguments& p) { return ExactOrient3d(p[0], p[1], p[2], p[3]); }
};
struct InCircleStages : InCircleShape, CommonStages<InCircleShape, false> {
  static FilterOutcome Filter(const Arguments& p) { return AnyModePermanentFilter<InCircleShape>(p); }
  static FilterOutcome BatchFilter(const Arguments& p) { return BatchLargestDifferenceFilter<InCircleShape>(p); }
  static int Exact(const Arguments& p) { return ExactInCircle(p[0], p[1], p[2], p[3]); }
};
struct InSphereStages : InSphereShape, CommonStages<InSphereShape, true> {
  static FilterOutcome Filter(const Arguments& p) { return AnyModeLargestDifferenceFilter<InSphereShape>(p); }
  static FilterOutcome BatchFilter(const Arguments& p) { return BatchLargestDifferenceFilter<InSphereShape>(p); }
  static int Exact(const Arguments& p) { return ExactInSphere(p[0], p[1], p[2], p[3], p[4]); }
};

template <class S>
bool AllFinite(const typename S::Arguments& p) {
  for (const double* point : p) {
    for (std::size_t i = 0; i < S::kDimension; ++i) {
      if (!std::isfinite(point[i])) return false;
    }
  }
  return true;
}

[[noreturn]] inline void ThrowNonFinite() {
  throw std::domain_error("QELExpPredicates: a coordinate is an infinity or a NaN");
}

struct Outcome {
  int sign;
  bool exact;  // from the exact path
};

template <class S>
bool ScaledAfterFilter(const typename S::Arguments& p, bool likelyZero, Outcome& outcome);

/// What follows an undecided filter, in the default environment, for finite
/// coordinates: counted. A determinant the filter found exactly zero is most
/// likely an exact zero, which only the exact-difference stage or the exact
/// path can decide: that stage then comes first. With kMayScale, points
/// outside the adaptive stage's range go through the stages again as a
/// scaled copy inside it, where there is one, before the exact path (out of
/// line, and without kMayScale for the copy: no recursion keeps this
/// function from being inlined).
template <class S, bool kMayScale = true>
inline Outcome AfterFilter(const typename S::Arguments& p, bool likelyZero) {
  int s = kUndecided;
  if (S::kExactDifferencesFirst && likelyZero) {
    s = S::ExactDifferences(p, false);
    if (s != kUndecided) {
      ++tCounts.adaptive;
      return {s != 0 ? s : S::SettleZero(p), false};
    }
  }
  s = S::SecondFilter(p);
  if (s != kUndecided) return {s != 0 ? s : S::SettleZero(p), false};
  s = S::Adaptive(p);
  if (s != kUndecided) {
    ++tCounts.adaptive;
    return {s != 0 ? s : S::SettleZero(p), false};
  }
  if constexpr (kMayScale) {
    if (Outcome scaled; ScaledAfterFilter<S>(p, likelyZero, scaled)) return scaled;
  }
  ++tCounts.exact;
  return {S::Exact(p), true};
}

/// The stages after the filter on the copy of p scaled into the adaptive
/// stage's range, if p lies outside it and there is one.
template <class S>
[[gnu::noinline]] bool ScaledAfterFilter(const typename S::Arguments& p, bool likelyZero, Outcome& outcome) {
  ScaledPoints<S> scaled;
  if (CoordinatesInRange<S>(p) || !ScaleInto<S>(p, AdaptiveRange<S>(), scaled)) return false;
  outcome = AfterFilter<S, false>(scaled.p, likelyZero);
  return true;
}

// --- single calls ---------------------------------------------------------------
//
// The filter runs in the caller's environment; only a call it cannot decide
// reads the control register, and switches to the default environment for the
// rest when it is not already that. `checkFinite` for calls whose coordinates
// the guard did not see.

template <class S, class... Points>
[[gnu::noinline]] int AfterFilterCall(bool likelyZero, bool checkFinite, Points... points) {
  const typename S::Arguments p{points...};
  if (checkFinite && !AllFinite<S>(p)) ThrowNonFinite();
  return AfterFilter<S>(p, likelyZero).sign;
}

// Switched around a call that is not inlined, so that no floating-point
// operation of it can be scheduled before the switch or after the restore.
template <class S, class... Points>
[[gnu::noinline]] int SwitchedAfterFilterCall(bool likelyZero, bool checkFinite, Points... points) {
  const DefaultEnvironment environment;
  return AfterFilterCall<S>(likelyZero, checkFinite, points...);
}

/// A query the filter could not decide: when its own determinant is zero it
/// is most likely an exact zero, and on a small grid (Filters.h) it is one,
/// decided in the caller's environment; otherwise the stages past the filter,
/// in the default environment, where the filter's bound holds halved.
template <class S, class... Points>
[[gnu::noinline]] int Undecided(FilterOutcome f, Points... points) {
  const typename S::Arguments p{points...};
  // A zero bound is a zero permanent or largest difference: inside the
  // guard's window a product is zero only for a zero factor, so every
  // monomial is zero, and so is E (the points of an axis-parallel line).
  const bool zero = f.det == 0.0;
  if (f.bound == 0.0 || (S::kGridFirst && zero && OnExactGrid<S>(p))) {
    if constexpr (S::kSettlesZeroEarly) {
      // A call that ends here: nothing below needs the points kept.
      ++tCounts.adaptive;
      return S::SettleZeroEarly(p);
    } else {
      const int s = S::SettleZeroEarly(p);
      if (s != kUndecided) {
        ++tCounts.adaptive;
        return s;
      }
    }
  }
  if (InDefaultEnvironment()) [[likely]] {
    const int s = SignReaching(f.det, 0.5 * f.bound);
    if (s != 0) return s;
    return AfterFilter<S>(p, zero).sign;
  }
  return SwitchedAfterFilterCall<S>(zero, false, points...);
}

template <class S, std::size_t... I>
[[gnu::always_inline]] inline int CallUndecided(const typename S::Arguments& p, FilterOutcome f,
                                                std::index_sequence<I...>) {
  return Undecided<S>(f, p[I]...);
}

/// A query the guard turned away: coordinates outside the window,
/// infinities and NaNs included. Finite points outside by their magnitude
/// alone run the filter and what follows it as a copy scaled into the
/// window, in the caller's environment like any other (the copy is made in
/// integer arithmetic); the stages past the filter decide the others, or
/// refuse them.
template <class S, class... Points>
[[gnu::noinline]] int Unguarded(Points... points) {
  if (ScaledPoints<S> scaled; ScaleInto<S>({points...}, GuardWindow<RootOf<S>>(), scaled)) {
    const FilterOutcome f = S::Filter(scaled.p);
    if (f.sign != 0) [[likely]]
      return f.sign;
    return CallUndecided<S>(scaled.p, f, std::make_index_sequence<S::kPoints>());
  }
  // The rest meet stages that compute before they test their ranges (the
  // second filter), on coordinates that may overflow or underflow there:
  // switched and restored even from the default environment, so that the
  // caller gets no flag but inexact back.
  return SwitchedAfterFilterCall<S>(false, true, points...);
}

template <class S, std::size_t... I>
[[gnu::always_inline]] inline int CallUnguarded(const typename S::Arguments& p, std::index_sequence<I...>) {
  return Unguarded<S>(p[I]...);
}

template <class S>
[[gnu::always_inline]] inline int Single(const typename S::Arguments& p) {
  // Zeros fail the first test and pass the second, dearer one, inline: grids
  // and axis-parallel data have many (the first points of a hull on a grid
  // that starts at 0 all do).
  if (S::InGuard(p) || S::InGuardWithZeros(p)) [[likely]] {
    const FilterOutcome f = S::Filter(p);
    if (f.sign != 0) [[likely]]
      return f.sign;
    return CallUndecided<S>(p, f, std::make_index_sequence<S::kPoints>());
  }
  return CallUnguarded<S>(p, std::make_index_sequence<S::kPoints>());
}

/// The plain single call where it is known to run in the default
/// environment, for the stages of other predicates that need it.
template <class S>
inline int Filtered(const typename S::Arguments& p) {
  return Single<S>(p);
}

template <class S>
inline int ExactOnly(const typename S::Arguments& p) {
  if (!AllFinite<S>(p)) ThrowNonFinite();
  return S::Exact(p);
}

// The whole evaluation in the default environment, for the calls that read
// the environment first: switched around a call that is not inlined. The
// points come one by one, as above.
template <class S, int (*Evaluate)(const typename S::Arguments&), class... Points>
[[gnu::noinline]] int InDefaultEnvironmentCall(Points... points) {
  const DefaultEnvironment environment;
  return Evaluate(typename S::Arguments{points...});
}

template <class S, int (*Evaluate)(const typename S::Arguments&), std::size_t... I>
[[gnu::always_inline]] inline int CallInDefaultEnvironment(const typename S::Arguments& p,
                                                          std::index_sequence<I...>) {
  return InDefaultEnvironmentCall<S, Evaluate>(p[I]...);
}

template <class S>
[[gnu::noinline]] int SingleCall(const typename S::Arguments& p) {
  return Single<S>(p);
}

template <class S>
[[gnu::noinline]] int ExactCall(const typename S::Arguments& p) {
  return ExactOnly<S>(p);
}

/// The single call for callers that unmask the inexact exception: the
/// environment is read first, and anything but the default one is switched
/// to it before the filter runs.
template <class S>
inline int SingleQuiet(const typename S::Arguments& p) {
  if (InDefaultEnvironment()) [[likely]]
    return Single<S>(p);
  return CallInDefaultEnvironment<S, SingleCall<S>>(p, std::make_index_sequence<S::kPoints>());
}

template <class S>
int SingleExact(const typename S::Arguments& p) {
  if (InDefaultEnvironment()) return ExactOnly<S>(p);
  return CallInDefaultEnvironment<S, ExactCall<S>>(p, std::make_index_sequence<S::kPoints>());
}

// --- batches ------------------------------------------------------------------

template <class S>
void CheckBatchSizes(std::span<const double> points, std::span<const std::uint32_t> queries,
                     std::span<signed char> signs) {
  if (points.size() % S::kDimension != 0) {
    throw std::invalid_argument("QELExpPredicates: the point array is not a whole number of points");
  }
  if (queries.size() % S::kPoints != 0) {
    throw std::invalid_argument("QELExpPredicates: the query array is not a whole number of queries");
  }
  if (signs.size() != queries.size() / S::kPoints) {
    throw std::invalid_argument("QELExpPredicates: the sign array does not hold one sign per query");
  }
}

/// Evaluates every query in order, with `position` the query under evaluation
/// (so that a caller that catches an exception knows where the batch stopped). `onBadQuery(q, status)` is told of a query with an
/// index past the last point (Status::kIndex) or a non-finite coordinate
/// (Status::kNonFinite); it may throw, or return to go on with the next query.
enum class Status { kIndex, kNonFinite };

// A batch's query past the filter, out of line like PastFilter so that the
// batch's loop keeps only the filter's values in registers. A non-finite
// coordinate gives the sign kNonFiniteQuery.
constexpr int kNonFiniteQuery = 3;

template <class S>
inline Outcome PastBatchFilter(const typename S::Arguments& p, double det) {
  const bool zero = det == 0.0;
  // (orient2d's filter has found the zeros of every monomial itself.)
  if (S::kGridFirst && zero && (EveryMonomialZero<S>(p) || OnExactGrid<S>(p))) {
    ++tCounts.adaptive;
    return {S::SettleZero(p), false};
  }
  return AfterFilter<S>(p, zero);
}

// A filter that compared nothing (bound -1: its largest difference out of
// range) is tried again on a copy scaled into the guard's window, which the
// rest then runs on; out of line, so that the common case keeps one
// evaluation of the stages, inlined.
template <class S>
[[gnu::noinline]] Outcome ScaledBatchPastFilter(const typename S::Arguments& p, double det) {
  if (ScaledPoints<S> scaled; ScaleInto<S>(p, GuardWindow<RootOf<S>>(), scaled)) {
    const FilterOutcome f = S::BatchFilter(scaled.p);
    if (f.sign != 0) return {f.sign, false};
    if (f.bound == 0.0) {
      ++tCounts.adaptive;
      return {S::SettleZero(scaled.p), false};
    }
    return PastBatchFilter<S>(scaled.p, f.det);
  }
  return PastBatchFilter<S>(p, det);
}

// `det` is the filter's determinant, NaN where the filter compared nothing
// (one value passed, so that the batch's loop keeps no more than before).
template <class S, class... Points>
[[gnu::noinline]] Outcome BatchPastFilter(double det, Points... points) {
  const typename S::Arguments p{points...};
  if (!AllFinite<S>(p)) return {kNonFiniteQuery, false};
  if (det != det) [[unlikely]]
    return ScaledBatchPastFilter<S>(p, det);
  return PastBatchFilter<S>(p, det);
}

template <class S, std::size_t... I>
[[gnu::always_inline]] inline Outcome CallBatchPastFilter(const typename S::Arguments& p, FilterOutcome f,
                                                         std::index_sequence<I...>) {
  return BatchPastFilter<S>(f.bound < 0.0 ? std::numeric_limits<double>::quiet_NaN() : f.det, p[I]...);
}

/// One query of a batch from its filter on: its sign, or onBadQuery told.
template <class S, class OnBadQuery>
[[gnu::always_inline]] inline void BatchQuery(const typename S::Arguments& p, std::size_t q, signed char* signs,
                                              OnBadQuery& onBadQuery) {
  const FilterOutcome f = S::BatchFilter(p);
  if (f.sign != 0) {
    signs[q] = static_cast<signed char>(f.sign);
    return;
  }
  if (f.bound == 0.0) {  // a proven zero
    ++tCounts.adaptive;
    signs[q] = static_cast<signed char>(S::SettleZero(p));
    return;
  }
  const Outcome past = CallBatchPastFilter<S>(p, f, std::make_index_sequence<S::kPoints>());
  if (past.sign == kNonFiniteQuery) {
    onBadQuery(q, Status::kNonFinite);
    return;
  }
  signs[q] = static_cast<signed char>(past.sign);
}

/// Query q of a general batch: its points, or onBadQuery told of an index
/// past the last point.
template <class S, class OnBadQuery>
[[gnu::always_inline]] inline void IndexedBatchQuery(const double* points, std::size_t pointCount,
                                                     const std::uint32_t* queries, std::size_t q, signed char* signs,
                                                     OnBadQuery& onBadQuery) {
  typename S::Arguments p;
  bool inRange = true;
  for (std::size_t k = 0; k < S::kPoints; ++k) {
    const std::uint32_t index = queries[q * S::kPoints + k];
    inRange = inRange && index < pointCount;
    p[k] = points + static_cast<std::size_t>(inRange ? index : 0) * S::kDimension;
  }
  if (!inRange) {
    onBadQuery(q, Status::kIndex);
    return;
  }
  BatchQuery<S>(p, q, signs, onBadQuery);
}

// Every exact evaluation gives its words back, so a batch runs in flat
// memory however long it is, and takes no reference: its Release could reset
// the arena under numbers the caller made without one.
//
// With lanes (LaneFilters.h), a chunk of queries goes through the lane
// filter first, which writes the signs it decides; the queries it leaves go
// through the scalar filter and the stages past it, in order, so that
// onBadQuery hears of bad queries in order and, when a query throws, every
// query before it has its sign.
template <class S, class OnBadQuery>
[[gnu::noinline]] void RunBatch(const double* points, std::size_t pointCount, const std::uint32_t* queries,
                                std::size_t queryCount, signed char* signs, std::size_t& position,
                                OnBadQuery onBadQuery) {
  const LaneKernels* kernels = BatchKernels();
  if (kernels == nullptr) {
    for (std::size_t q = 0; q < queryCount; ++q) {
      position = q;
      IndexedBatchQuery<S>(points, pointCount, queries, q, signs, onBadQuery);
    }
    return;
  }
  const ChunkFilter filter =
      (kernels->general != nullptr ? kernels->general : kernels)->*kChunkFilterOf<typename S::ShapeType>;
  std::uint32_t undecided[kChunk];
  // Where the lane filter leaves many queries (near-degenerate data) its
  // work is lost and each of them pays the scalar filter as well, and the
  // loop over the undecided lanes mispredicts: after a chunk with more than a
  // quarter of its queries undecided the next kScalarChunks go through the
  // scalar loop, and then the lanes are tried again, so that mixed data gets
  // both.
  constexpr std::size_t kScalarChunks = 7;
  std::size_t scalarChunks = 0;
  for (std::size_t first = 0; first < queryCount; first += kChunk) {
    const std::size_t count = std::min(kChunk, queryCount - first);
    position = first;
    if (scalarChunks != 0) {
      --scalarChunks;
      for (std::size_t q = first; q < first + count; ++q) {
        position = q;
        IndexedBatchQuery<S>(points, pointCount, queries, q, signs, onBadQuery);
      }
      continue;
    }
    const std::size_t n = filter(points, pointCount, queries + first * S::kPoints, count, signs + first, undecided);
    if (4 * n > count) scalarChunks = kScalarChunks;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t q = first + undecided[i];
      position = q;
      IndexedBatchQuery<S>(points, pointCount, queries, q, signs, onBadQuery);
    }
  }
}

/// The batches against one line or one plane: `points` holds `count` points
/// after one another, each the last argument of its query; `fixed` the
/// line's or the plane's points, the first arguments. The lane filter (one
/// lane without vectors) decides what it can; the rest goes on as in the
/// general batches.
template <class S, class OnBadQuery>
[[gnu::noinline]] void RunSharedBatch(const std::array<const double*, S::kPoints - 1>& fixed, const double* points,
                                      std::size_t count, signed char* signs, std::size_t& position,
                                      OnBadQuery onBadQuery) {
  static_assert(std::is_same_v<typename S::ShapeType, Orient2dShape> ||
                std::is_same_v<typename S::ShapeType, Orient3dShape>);
  constexpr bool kLine = std::is_same_v<typename S::ShapeType, Orient2dShape>;
  const LaneKernels* kernels = BatchKernels();
  std::uint32_t undecided[kChunk];
  typename S::Arguments p;
  for (std::size_t k = 0; k + 1 < S::kPoints; ++k) p[k] = fixed[k];
  // The lane filter over chunks of the points; what it leaves goes on one
  // query at a time, in order.
  const auto run = [&](const auto& terms, auto filter) {
    for (std::size_t first = 0; first < count; first += kChunk) {
      const std::size_t chunk = std::min(kChunk, count - first);
      position = first;
      const std::size_t n = filter(terms, points + first * S::kDimension, chunk, signs + first, undecided);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t q = first + undecided[i];
        position = q;
        p[S::kPoints - 1] = points + q * S::kDimension;
        BatchQuery<S>(p, q, signs, onBadQuery);
      }
    }
  };
  if constexpr (kLine) {
    const LineTerms line{fixed[0], fixed[1][0] - fixed[0][0], fixed[1][1] - fixed[0][1]};
    run(line, kernels != nullptr ? kernels->line : &LineChunk<ScalarLanes>);
  } else {
    run(PlaneTermsOf(fixed[0], fixed[1], fixed[2]), kernels != nullptr ? kernels->plane : &PlaneChunk<ScalarLanes>);
  }
}

/// Runs a batch in the default environment, switched and restored even from
/// the default one: the batches' filters compute before they test their
/// range, and coordinates near DBL_MAX or far below 1 (or not finite) raise
/// overflow, invalid or underflow there, which the caller is to get back as
/// it was. One write of the register a batch.
template <class F>
void InBatchEnvironment(F&& run) {
  const DefaultEnvironment environment;
  run();
}

template <class S, class OnBadQuery>
void Batch(const double* points, std::size_t pointCount, const std::uint32_t* queries, std::size_t queryCount,
           signed char* signs, std::size_t& position, OnBadQuery onBadQuery) {
  InBatchEnvironment([&] { RunBatch<S>(points, pointCount, queries, queryCount, signs, position, onBadQuery); });
}

template <class S, class OnBadQuery>
void SharedBatch(const std::array<const double*, S::kPoints - 1>& fixed, const double* points, std::size_t count,
                 signed char* signs, std::size_t& position, OnBadQuery onBadQuery) {
  InBatchEnvironment([&] { RunSharedBatch<S>(fixed, points, count, signs, position, onBadQuery); });
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_STAGES_H
