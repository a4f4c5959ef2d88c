// The C interface: the same stages as the C++ one, with every exception turned
// into a status before it could reach a C caller.
#include "qelexp_predicates.h"

#include "CStatus.h"
#include "Perturbed.h"
#include "Stages.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace {

using QELExpPredicates::Detail::Batch;
using QELExpPredicates::Detail::SharedBatch;
using QELExpPredicates::Detail::InCircleStages;
using QELExpPredicates::Detail::InSphereStages;
using QELExpPredicates::Detail::Orient2dStages;
using QELExpPredicates::Detail::Orient3dStages;
using QELExpPredicates::Detail::PerturbedInCircleStages;
using QELExpPredicates::Detail::PerturbedInSphereStages;
using QELExpPredicates::Detail::PerturbedOrient2dStages;
using QELExpPredicates::Detail::PerturbedOrient3dStages;
using QELExpPredicates::Detail::Single;
using QELExpPredicates::Detail::SingleExact;
using QELExpPredicates::Detail::SingleQuiet;
using BadQuery = QELExpPredicates::Detail::Status;

}  // namespace

namespace QELExpPredicates::Detail {

[[noreturn]] void AbortWithoutMemory(const char* function) noexcept {
  std::fprintf(stderr, "%s: out of memory in the exact evaluation; no sign to return\n", function);
  std::abort();
}

}  // namespace QELExpPredicates::Detail

namespace {

using QELExpPredicates::Detail::AbortWithoutMemory;

// Only the arena's exceptions and the coordinate check can leave the stages;
// anything else would be a fault of ours, and a C caller cannot receive it
// either, so it ends as "no memory" rather than as a sign. The sign channel
// carries signs alone: without one it holds 0 and the status says why.
// Always inlined, so that the filter becomes part of the entry points, which
// are compiled twice (Stages.h).
template <class Stages, int (*Evaluate)(const typename Stages::Arguments&)>
[[gnu::always_inline]] inline int Checked(const typename Stages::Arguments& p, int* sign) noexcept {
  int s = 0;
  int status = QELEXP_OK;
  try {
    s = Evaluate(p);
  } catch (const std::domain_error&) {
    status = QELEXP_NONFINITE;
  } catch (...) {
    status = QELEXP_NO_MEMORY;
  }
  if (sign != nullptr) *sign = s;
  return status;
}

// The calls without a status: 0 for a non-finite coordinate, and no return
// at all without memory, since no value of an int is both a sign and "none".
template <class Stages, int (*Evaluate)(const typename Stages::Arguments&)>
[[gnu::always_inline]] inline int Unchecked(const typename Stages::Arguments& p, const char* function) noexcept {
  int s = 0;
  if (Checked<Stages, Evaluate>(p, &s) == QELEXP_NO_MEMORY) AbortWithoutMemory(function);
  return s;
}

template <class Stages>
[[gnu::always_inline]] inline int Filtered(const typename Stages::Arguments& p, const char* function) noexcept {
  return Unchecked<Stages, Single<Stages>>(p, function);
}

template <class Stages>
int Quiet(const typename Stages::Arguments& p, const char* function) noexcept {
  return Unchecked<Stages, SingleQuiet<Stages>>(p, function);
}

template <class Stages>
int Exact(const typename Stages::Arguments& p, const char* function) noexcept {
  return Unchecked<Stages, SingleExact<Stages>>(p, function);
}

template <class Stages>
int FilteredChecked(const typename Stages::Arguments& p, int* sign) noexcept {
  return Checked<Stages, Single<Stages>>(p, sign);
}

template <class Stages>
int CBatch(const double* points, std::size_t pointCount, const std::uint32_t* queries, std::size_t queryCount,
           signed char* signs, unsigned char* statuses) noexcept {
  if (queryCount == 0) return QELEXP_OK;
  if (points == nullptr || queries == nullptr || signs == nullptr) return QELEXP_INVALID_ARGUMENT;
  if (statuses != nullptr) std::memset(statuses, QELEXP_OK, queryCount);
  int first = QELEXP_OK;
  const auto without = [&](std::size_t q, int code) {
    signs[q] = 0;
    if (statuses != nullptr) statuses[q] = static_cast<unsigned char>(code);
    if (first == QELEXP_OK) first = code;
  };
  std::size_t position = 0;
  try {
    Batch<Stages>(points, pointCount, queries, queryCount, signs, position, [&](std::size_t q, BadQuery status) {
      without(q, status == BadQuery::kIndex ? QELEXP_INVALID_ARGUMENT : QELEXP_NONFINITE);
    });
  } catch (...) {
    // Only the arena's exceptions get here: the query under evaluation and
    // every later one are left without a sign.
    for (std::size_t q = position; q < queryCount; ++q) without(q, QELEXP_NO_MEMORY);
  }
  return first;
}

template <class Stages>
int CSharedBatch(const std::array<const double*, Stages::kPoints - 1>& fixed, const double* points,
                 std::size_t count, signed char* signs, unsigned char* statuses) noexcept {
  if (count == 0) return QELEXP_OK;
  for (const double* p : fixed) {
    if (p == nullptr) return QELEXP_INVALID_ARGUMENT;
  }
  if (points == nullptr || signs == nullptr) return QELEXP_INVALID_ARGUMENT;
  if (statuses != nullptr) std::memset(statuses, QELEXP_OK, count);
  int first = QELEXP_OK;
  const auto without = [&](std::size_t q, int code) {
    signs[q] = 0;
    if (statuses != nullptr) statuses[q] = static_cast<unsigned char>(code);
    if (first == QELEXP_OK) first = code;
  };
  std::size_t position = 0;
  try {
    SharedBatch<Stages>(fixed, points, count, signs, position,
                        [&](std::size_t q, BadQuery) { without(q, QELEXP_NONFINITE); });
  } catch (...) {
    for (std::size_t q = position; q < count; ++q) without(q, QELEXP_NO_MEMORY);
  }
  return first;
}

}  // namespace

extern "C" {

int qelexp_orient2d_line_batch(const double* pa, const double* pb, const double* points, size_t point_count,
                               signed char* signs, unsigned char* statuses) {
  return CSharedBatch<Orient2dStages>({pa, pb}, points, point_count, signs, statuses);
}
int qelexp_orient3d_plane_batch(const double* pa, const double* pb, const double* pc, const double* points,
                                size_t point_count, signed char* signs, unsigned char* statuses) {
  return CSharedBatch<Orient3dStages>({pa, pb, pc}, points, point_count, signs, statuses);
}

QELEXP_PREDICATES_ENTRY int qelexp_orient2d(const double* pa, const double* pb, const double* pc) {
  return Filtered<Orient2dStages>({pa, pb, pc}, "qelexp_orient2d");
}
QELEXP_PREDICATES_ENTRY int qelexp_orient3d(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Filtered<Orient3dStages>({pa, pb, pc, pd}, "qelexp_orient3d");
}
QELEXP_PREDICATES_ENTRY int qelexp_incircle(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Filtered<InCircleStages>({pa, pb, pc, pd}, "qelexp_incircle");
}
QELEXP_PREDICATES_ENTRY int qelexp_insphere(const double* pa, const double* pb, const double* pc, const double* pd,
                                            const double* pe) {
  return Filtered<InSphereStages>({pa, pb, pc, pd, pe}, "qelexp_insphere");
}

int qelexp_orient2d_quiet(const double* pa, const double* pb, const double* pc) {
  return Quiet<Orient2dStages>({pa, pb, pc}, "qelexp_orient2d_quiet");
}
int qelexp_orient3d_quiet(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Quiet<Orient3dStages>({pa, pb, pc, pd}, "qelexp_orient3d_quiet");
}
int qelexp_incircle_quiet(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Quiet<InCircleStages>({pa, pb, pc, pd}, "qelexp_incircle_quiet");
}
int qelexp_insphere_quiet(const double* pa, const double* pb, const double* pc, const double* pd,
                          const double* pe) {
  return Quiet<InSphereStages>({pa, pb, pc, pd, pe}, "qelexp_insphere_quiet");
}

int qelexp_orient2d_exact(const double* pa, const double* pb, const double* pc) {
  return Exact<Orient2dStages>({pa, pb, pc}, "qelexp_orient2d_exact");
}
int qelexp_orient3d_exact(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Exact<Orient3dStages>({pa, pb, pc, pd}, "qelexp_orient3d_exact");
}
int qelexp_incircle_exact(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Exact<InCircleStages>({pa, pb, pc, pd}, "qelexp_incircle_exact");
}
int qelexp_insphere_exact(const double* pa, const double* pb, const double* pc, const double* pd,
                          const double* pe) {
  return Exact<InSphereStages>({pa, pb, pc, pd, pe}, "qelexp_insphere_exact");
}

int qelexp_orient2d_checked(const double* pa, const double* pb, const double* pc, int* sign) {
  return FilteredChecked<Orient2dStages>({pa, pb, pc}, sign);
}
int qelexp_orient3d_checked(const double* pa, const double* pb, const double* pc, const double* pd, int* sign) {
  return FilteredChecked<Orient3dStages>({pa, pb, pc, pd}, sign);
}
int qelexp_incircle_checked(const double* pa, const double* pb, const double* pc, const double* pd, int* sign) {
  return FilteredChecked<InCircleStages>({pa, pb, pc, pd}, sign);
}
int qelexp_insphere_checked(const double* pa, const double* pb, const double* pc, const double* pd,
                            const double* pe, int* sign) {
  return FilteredChecked<InSphereStages>({pa, pb, pc, pd, pe}, sign);
}

int qelexp_orient2d_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs, unsigned char* statuses) {
  return CBatch<Orient2dStages>(points, point_count, queries, query_count, signs, statuses);
}
int qelexp_orient3d_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs, unsigned char* statuses) {
  return CBatch<Orient3dStages>(points, point_count, queries, query_count, signs, statuses);
}
int qelexp_incircle_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs, unsigned char* statuses) {
  return CBatch<InCircleStages>(points, point_count, queries, query_count, signs, statuses);
}
int qelexp_insphere_batch(const double* points, size_t point_count, const uint32_t* queries, size_t query_count,
                          signed char* signs, unsigned char* statuses) {
  return CBatch<InSphereStages>(points, point_count, queries, query_count, signs, statuses);
}

QELEXP_PREDICATES_ENTRY int qelexp_orient2d_perturbed(const double* pa, const double* pb, const double* pc) {
  return Filtered<PerturbedOrient2dStages>({pa, pb, pc}, "qelexp_orient2d_perturbed");
}
QELEXP_PREDICATES_ENTRY int qelexp_orient3d_perturbed(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Filtered<PerturbedOrient3dStages>({pa, pb, pc, pd}, "qelexp_orient3d_perturbed");
}
QELEXP_PREDICATES_ENTRY int qelexp_incircle_perturbed(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Filtered<PerturbedInCircleStages>({pa, pb, pc, pd}, "qelexp_incircle_perturbed");
}
QELEXP_PREDICATES_ENTRY int qelexp_insphere_perturbed(const double* pa, const double* pb, const double* pc, const double* pd,
                              const double* pe) {
  return Filtered<PerturbedInSphereStages>({pa, pb, pc, pd, pe}, "qelexp_insphere_perturbed");
}

int qelexp_orient2d_perturbed_quiet(const double* pa, const double* pb, const double* pc) {
  return Quiet<PerturbedOrient2dStages>({pa, pb, pc}, "qelexp_orient2d_perturbed_quiet");
}
int qelexp_orient3d_perturbed_quiet(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Quiet<PerturbedOrient3dStages>({pa, pb, pc, pd}, "qelexp_orient3d_perturbed_quiet");
}
int qelexp_incircle_perturbed_quiet(const double* pa, const double* pb, const double* pc, const double* pd) {
  return Quiet<PerturbedInCircleStages>({pa, pb, pc, pd}, "qelexp_incircle_perturbed_quiet");
}
int qelexp_insphere_perturbed_quiet(const double* pa, const double* pb, const double* pc, const double* pd,
                                    const double* pe) {
  return Quiet<PerturbedInSphereStages>({pa, pb, pc, pd, pe}, "qelexp_insphere_perturbed_quiet");
}

int qelexp_orient2d_perturbed_checked(const double* pa, const double* pb, const double* pc, int* sign) {
  return FilteredChecked<PerturbedOrient2dStages>({pa, pb, pc}, sign);
}
int qelexp_orient3d_perturbed_checked(const double* pa, const double* pb, const double* pc, const double* pd,
                                      int* sign) {
  return FilteredChecked<PerturbedOrient3dStages>({pa, pb, pc, pd}, sign);
}
int qelexp_incircle_perturbed_checked(const double* pa, const double* pb, const double* pc, const double* pd,
                                      int* sign) {
  return FilteredChecked<PerturbedInCircleStages>({pa, pb, pc, pd}, sign);
}
int qelexp_insphere_perturbed_checked(const double* pa, const double* pb, const double* pc, const double* pd,
                                      const double* pe, int* sign) {
  return FilteredChecked<PerturbedInSphereStages>({pa, pb, pc, pd, pe}, sign);
}

int qelexp_orient2d_perturbed_batch(const double* points, size_t point_count, const uint32_t* queries,
                                    size_t query_count, signed char* signs, unsigned char* statuses) {
  return CBatch<PerturbedOrient2dStages>(points, point_count, queries, query_count, signs, statuses);
}
int qelexp_orient3d_perturbed_batch(const double* points, size_t point_count, const uint32_t* queries,
                                    size_t query_count, signed char* signs, unsigned char* statuses) {
  return CBatch<PerturbedOrient3dStages>(points, point_count, queries, query_count, signs, statuses);
}
int qelexp_incircle_perturbed_batch(const double* points, size_t point_count, const uint32_t* queries,
                                    size_t query_count, signed char* signs, unsigned char* statuses) {
  return CBatch<PerturbedInCircleStages>(points, point_count, queries, query_count, signs, statuses);
}
int qelexp_insphere_perturbed_batch(const double* points, size_t point_count, const uint32_t* queries,
                                    size_t query_count, signed char* signs, unsigned char* statuses) {
  return CBatch<PerturbedInSphereStages>(points, point_count, queries, query_count, signs, statuses);
}

}  // extern "C"
