// The stages of every predicate behind one shape, and the drivers that run
// them for single calls and for batches: the environment check, the filter,
// the coordinate check, the filter's second bound, the adaptive stage, the
// exact path. Shared by the C++ and the C interface.
#ifndef QELEXP_PREDICATES_STAGES_H
#define QELEXP_PREDICATES_STAGES_H

#include "QELExpPredicates.h"

#include "Adaptive.h"
#include "AdaptiveFused.h"
#include "Environment.h"
#include "ExactPaths.h"
#include "Filters.h"


#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>

namespace QELExpPredicates::Detail {

// Per thread, and reached without a call into the TLS resolver: the counter is
// only touched past the filter, but it should not cost a lookup there either.
extern constinit thread_local StageCounts tCounts __attribute__((tls_model("initial-exec")));

// One predicate's stages behind a common shape, so that single calls and
// batches are written once for all four.
template <std::size_t Dimension, std::size_t Points>
struct Shape {
  static constexpr std::size_t kDimension = Dimension;
  static constexpr std::size_t kPoints = Points;
  using Arguments = std::array<const double*, Points>;
};

// Filter runs inline in the entry points; PermanentFilter, the filter's
// tighter and dearer second bound, only past it.
struct Orient2dStages : Shape<2, 3> {
  static int Filter(const Arguments& p) { return Orient2dFilter(p[0], p[1], p[2]); }
  static int PermanentFilter(const Arguments&) { return kUndecided; }
  static int Adaptive(const Arguments& p) {
    if (kHasFusedMultiplyAdd) return Orient2dAdaptiveFused(p[0], p[1], p[2]);
    return Orient2dAdaptive<DekkerProducts>(p[0], p[1], p[2]);
  }
  static int Exact(const Arguments& p) { return ExactOrient2d(p[0], p[1], p[2]); }
};
struct Orient3dStages : Shape<3, 4> {
  static int Filter(const Arguments& p) { return Orient3dFilter(p[0], p[1], p[2], p[3]); }
  static int PermanentFilter(const Arguments& p) { return Orient3dPermanentFilter(p[0], p[1], p[2], p[3]); }
  static int Adaptive(const Arguments& p) {
    if (kHasFusedMultiplyAdd) return Orient3dAdaptiveFused(p[0], p[1], p[2], p[3]);
    return Orient3dAdaptive<DekkerProducts>(p[0], p[1], p[2], p[3]);
  }
  static int Exact(const Arguments& p) { return ExactOrient3d(p[0], p[1], p[2], p[3]); }
};
struct InCircleStages : Shape<2, 4> {
  static int Filter(const Arguments& p) { return InCircleFilter(p[0], p[1], p[2], p[3]); }
  static int PermanentFilter(const Arguments& p) { return InCirclePermanentFilter(p[0], p[1], p[2], p[3]); }
  static int Adaptive(const Arguments& p) {
    if (kHasFusedMultiplyAdd) return InCircleAdaptiveFused(p[0], p[1], p[2], p[3]);
    return InCircleAdaptive<DekkerProducts>(p[0], p[1], p[2], p[3]);
  }
  static int Exact(const Arguments& p) { return ExactInCircle(p[0], p[1], p[2], p[3]); }
};
struct InSphereStages : Shape<3, 5> {
  static int Filter(const Arguments& p) { return InSphereFilter(p[0], p[1], p[2], p[3], p[4]); }
  static int PermanentFilter(const Arguments& p) {
    return InSpherePermanentFilter(p[0], p[1], p[2], p[3], p[4]);
  }
  static int Adaptive(const Arguments& p) {
    if (kHasFusedMultiplyAdd) return InSphereAdaptiveFused(p[0], p[1], p[2], p[3], p[4]);
    return InSphereAdaptive<DekkerProducts>(p[0], p[1], p[2], p[3], p[4]);
  }
  static int Exact(const Arguments& p) { return ExactInSphere(p[0], p[1], p[2], p[3], p[4]); }
};

template <class Stages>
bool AllFinite(const typename Stages::Arguments& p) {
  for (const double* point : p) {
    for (std::size_t i = 0; i < Stages::kDimension; ++i) {
      if (!std::isfinite(point[i])) return false;
    }
  }
  return true;
}

[[noreturn]] inline void ThrowNonFinite() {
  throw std::domain_error("QELExpPredicates: a coordinate is an infinity or a NaN");
}

// What follows an undecided filter: the coordinate check, the adaptive stage,
// the exact path. Kept out of line so that the filter's caller stays small,
// and given the points one by one so that they arrive in registers: an array
// passed by reference would have to be stored on every call, decided or not.
struct Outcome {
  int sign;
  bool exact;  // from the exact path
};

// The stages past the filter for finite coordinates, counted.
template <class Stages>
inline Outcome AfterFilter(const typename Stages::Arguments& p) {
  int s = Stages::PermanentFilter(p);
  if (s != kUndecided) return {s, false};
  s = Stages::Adaptive(p);
  if (s != kUndecided) {
    ++tCounts.adaptive;
    return {s, false};
  }
  ++tCounts.exact;
  return {Stages::Exact(p), true};
}

template <class Stages, class... Points>
[[gnu::noinline]] int PastFilter(Points... points) {
  const typename Stages::Arguments p{points...};
  if (!AllFinite<Stages>(p)) ThrowNonFinite();
  return AfterFilter<Stages>(p).sign;
}

template <class Stages, std::size_t... I>
[[gnu::always_inline]] inline int CallPastFilter(const typename Stages::Arguments& p, std::index_sequence<I...>) {
  return PastFilter<Stages>(p[I]...);
}

template <class Stages>
inline int Filtered(const typename Stages::Arguments& p) {
  const int s = Stages::Filter(p);
  return s != kUndecided ? s : CallPastFilter<Stages>(p, std::make_index_sequence<Stages::kPoints>());
}

template <class Stages>
inline int ExactOnly(const typename Stages::Arguments& p) {
  if (!AllFinite<Stages>(p)) ThrowNonFinite();
  return Stages::Exact(p);
}

// The evaluation in a non-default environment: switched to the default around
// a call that is not inlined, so that no floating-point operation of it can be
// scheduled before the switch or after the restore. The points come one by
// one, as for PastFilter.
template <class Stages, int (*Evaluate)(const typename Stages::Arguments&), class... Points>
[[gnu::noinline]] int InDefaultEnvironmentCall(Points... points) {
  const DefaultEnvironment environment;
  return Evaluate(typename Stages::Arguments{points...});
}

template <class Stages, int (*Evaluate)(const typename Stages::Arguments&), std::size_t... I>
[[gnu::always_inline]] inline int CallInDefaultEnvironment(const typename Stages::Arguments& p,
                                                          std::index_sequence<I...>) {
  return InDefaultEnvironmentCall<Stages, Evaluate>(p[I]...);
}

template <class Stages>
[[gnu::noinline]] int FilteredCall(const typename Stages::Arguments& p) {
  return Filtered<Stages>(p);
}

template <class Stages>
[[gnu::noinline]] int ExactCall(const typename Stages::Arguments& p) {
  return ExactOnly<Stages>(p);
}

template <class Stages>
inline int Single(const typename Stages::Arguments& p) {
  if (InDefaultEnvironment()) [[likely]]
    return Filtered<Stages>(p);
  return CallInDefaultEnvironment<Stages, FilteredCall<Stages>>(p, std::make_index_sequence<Stages::kPoints>());
}

template <class Stages>
int SingleExact(const typename Stages::Arguments& p) {
  if (InDefaultEnvironment()) return ExactOnly<Stages>(p);
  return CallInDefaultEnvironment<Stages, ExactCall<Stages>>(p, std::make_index_sequence<Stages::kPoints>());
}

// --- batches ------------------------------------------------------------------

template <class Stages>
void CheckBatchSizes(std::span<const double> points, std::span<const std::uint32_t> queries,
                     std::span<signed char> signs) {
  if (points.size() % Stages::kDimension != 0) {
    throw std::invalid_argument("QELExpPredicates: the point array is not a whole number of points");
  }
  if (queries.size() % Stages::kPoints != 0) {
    throw std::invalid_argument("QELExpPredicates: the query array is not a whole number of queries");
  }
  if (signs.size() != queries.size() / Stages::kPoints) {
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

template <class Stages, class... Points>
[[gnu::noinline]] Outcome BatchPastFilter(Points... points) {
  const typename Stages::Arguments p{points...};
  if (!AllFinite<Stages>(p)) return {kNonFiniteQuery, false};
  return AfterFilter<Stages>(p);
}

template <class Stages, std::size_t... I>
[[gnu::always_inline]] inline Outcome CallBatchPastFilter(const typename Stages::Arguments& p,
                                                         std::index_sequence<I...>) {
  return BatchPastFilter<Stages>(p[I]...);
}

template <class Stages, class OnBadQuery>
[[gnu::noinline]] void RunBatch(const double* points, std::size_t pointCount, const std::uint32_t* queries,
                                std::size_t queryCount, signed char* signs, std::size_t& position,
                                OnBadQuery onBadQuery) {
  // Every exact evaluation gives its words back, so the batch runs in flat
  // memory however long it is, and takes no reference: its Release could
  // reset the arena under numbers the caller made without one.
  for (std::size_t q = 0; q < queryCount; ++q) {
    position = q;
    typename Stages::Arguments p;
    bool inRange = true;
    for (std::size_t k = 0; k < Stages::kPoints; ++k) {
      const std::uint32_t index = queries[q * Stages::kPoints + k];
      inRange = inRange && index < pointCount;
      p[k] = points + static_cast<std::size_t>(inRange ? index : 0) * Stages::kDimension;
    }
    if (!inRange) {
      onBadQuery(q, Status::kIndex);
      continue;
    }
    const int s = Stages::Filter(p);
    if (s != kUndecided) {
      signs[q] = static_cast<signed char>(s);
      continue;
    }
    const Outcome past = CallBatchPastFilter<Stages>(p, std::make_index_sequence<Stages::kPoints>());
    if (past.sign == kNonFiniteQuery) {
      onBadQuery(q, Status::kNonFinite);
      continue;
    }
    signs[q] = static_cast<signed char>(past.sign);
  }
}

template <class Stages, class OnBadQuery>
void Batch(const double* points, std::size_t pointCount, const std::uint32_t* queries, std::size_t queryCount,
           signed char* signs, std::size_t& position, OnBadQuery onBadQuery) {
  if (InDefaultEnvironment()) {
    RunBatch<Stages>(points, pointCount, queries, queryCount, signs, position, onBadQuery);
    return;
  }
  const DefaultEnvironment environment;
  RunBatch<Stages>(points, pointCount, queries, queryCount, signs, position, onBadQuery);
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_STAGES_H
