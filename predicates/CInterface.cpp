// The C interface: the same stages as the C++ one, with every exception turned
// into a status before it could reach a C caller.
#include "qelexp_predicates.h"

#include "Stages.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace {

using QELExpPredicates::Detail::Batch;
using QELExpPredicates::Detail::InCircleStages;
using QELExpPredicates::Detail::InSphereStages;
using QELExpPredicates::Detail::Orient2dStages;
using QELExpPredicates::Detail::Orient3dStages;
using QELExpPredicates::Detail::Single;
using QELExpPredicates::Detail::SingleExact;
using QELExpPredicates::Detail::SingleQuiet;
using BadQuery = QELExpPredicates::Detail::Status;

// Only the arena's exceptions and the coordinate check can leave the stages;
// anything else would be a fault of ours, and a C caller cannot receive it
// either, so it ends as "no memory" rather than as a sign.
template <class Stages, int (*Evaluate)(const typename Stages::Arguments&)>
[[gnu::always_inline]] inline int Guarded(const typename Stages::Arguments& p) noexcept {
  try {
    return Evaluate(p);
  } catch (const std::domain_error&) {
    return QELEXP_NONFINITE;
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
}

template <class Stages>
[[gnu::always_inline]] inline int Filtered(const typename Stages::Arguments& p) noexcept {
  return Guarded<Stages, Single<Stages>>(p);
}

template <class Stages>
int Quiet(const typename Stages::Arguments& p) noexcept {
  return Guarded<Stages, SingleQuiet<Stages>>(p);
}

template <class Stages>
int Exact(const typename Stages::Arguments& p) noexcept {
  return Guarded<Stages, SingleExact<Stages>>(p);
}

template <class Stages>
int CBatch(const double* points, std::size_t pointCount, const std::uint32_t* queries, std::size_t queryCount,
           signed char* signs) noexcept {
  if (queryCount == 0) return 0;
  if (points == nullptr || queries == nullptr || signs == nullptr) return QELEXP_INVALID_ARGUMENT;
  int first = 0;
  std::size_t position = 0;
  try {
    Batch<Stages>(points, pointCount, queries, queryCount, signs, position,
                  [&](std::size_t q, BadQuery status) {
                    const int code = status == BadQuery::kIndex ? QELEXP_INVALID_ARGUMENT : QELEXP_NONFINITE;
                    signs[q] = static_cast<signed char>(code);
                    if (first == 0) first = code;
                  });
  } catch (...) {
    // Only the arena's exceptions get here: the query under evaluation and
    // every later one are left without a sign.
    for (std::size_t q = position; q < queryCount; ++q) signs[q] = static_cast<signed char>(QELEXP_NO_MEMORY);
    if (first == 0) first = QELEXP_NO_MEMORY;
  }
  return first;
}

}  // namespace

extern "C" {

QELEXP_PREDICATES_ENTRY int qelexp_orient2d(const double* pa, const double* pb, const double* pc) {
  return Filtered<Orient2dStages>({pa, pb, pc});
}
QELEXP_PREDICATES_ENTRY int qelexp_orient3d(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Filtered<Orient3dStages>({pa, pb, pc, pd});
}
QELEXP_PREDICATES_ENTRY int qelexp_incircle(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Filtered<InCircleStages>({pa, pb, pc, pd});
}
QELEXP_PREDICATES_ENTRY int qelexp_insphere(const double* pa, const double* pb, const double* pc, const double* pd, const double* pe) {
  return Filtered<InSphereStages>({pa, pb, pc, pd, pe});
}

int qelexp_orient2d_quiet(const double* pa, const double* pb, const double* pc) {
  return Quiet<Orient2dStages>({pa, pb, pc});
}
int qelexp_orient3d_quiet(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Quiet<Orient3dStages>({pa, pb, pc, pd});
}
int qelexp_incircle_quiet(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Quiet<InCircleStages>({pa, pb, pc, pd});
}
int qelexp_insphere_quiet(const double* pa, const double* pb, const double* pc, const double* pd,
                          const double* pe) {
  return Quiet<InSphereStages>({pa, pb, pc, pd, pe});
}

int qelexp_orient2d_exact(const double* pa, const double* pb, const double* pc) {
  return Exact<Orient2dStages>({pa, pb, pc});
}
int qelexp_orient3d_exact(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Exact<Orient3dStages>({pa, pb, pc, pd});
}
int qelexp_incircle_exact(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Exact<InCircleStages>({pa, pb, pc, pd});
}
int qelexp_insphere_exact(const double* pa, const double* pb, const double* pc, const double* pd,
                          const double* pe) {
  return Exact<InSphereStages>({pa, pb, pc, pd, pe});
}

int qelexp_orient2d_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs) {
  return CBatch<Orient2dStages>(points, point_count, queries, query_count, signs);
}
int qelexp_orient3d_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs) {
  return CBatch<Orient3dStages>(points, point_count, queries, query_count, signs);
}
int qelexp_incircle_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs) {
  return CBatch<InCircleStages>(points, point_count, queries, query_count, signs);
}
int qelexp_insphere_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs) {
  return CBatch<InSphereStages>(points, point_count, queries, query_count, signs);
}

}  // extern "C"
