// The C++ entry points: the filter, and past it the floating-point
// environment check and the later stages, for single calls and for batches.
// See QELExpPredicates.h for the contracts.
#include "QELExpPredicates.h"
#include "QELExpPerturbedPredicates.h"

#include "Perturbed.h"
#include "Stages.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace QELExpPredicates {
namespace Detail {

// Evaluates the sign predicates one query at a time or in batches, by handing the points to the
// stage drivers as arrays of pointers. A single call tries the filter first and checks coordinates
// only when that is undecided; the adaptive stage and then the exact path follow as needed.
// Batches share these stages but read points through indices. The stages past the filter add to
// per-thread counters, which the last two functions read and clear.
constinit thread_local StageCounts tCounts __attribute__((tls_model("initial-exec"))) = {};

namespace {

bool DetectFusedMultiplyAdd() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The loader may run this before the compiler's own start-up code has read
  // the processor's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma");
#elif defined(__aarch64__)
  // FMADD is part of the base instruction set.
  return true;
#else
  return false;
#endif
}

}  // namespace

// Set during dynamic initialization, so a predicate called from an earlier static initializer
// reads false and takes the DekkerProducts branch.
const bool kHasFusedMultiplyAdd = DetectFusedMultiplyAdd();

namespace {

int DetectBatchLanes() {
#if defined(QELEXP_PREDICATES_LANES)
  __builtin_cpu_init();
  // (The compiler's test includes the system's: that it saves the registers.)
  if (__builtin_cpu_supports("avx512f")) return 8;
  if (__builtin_cpu_supports("avx2")) return 4;
#endif
  return 1;
}

const int kBatchLanes = DetectBatchLanes();

// 0: the widest; only the tests choose another.
constinit thread_local int tBatchLanes __attribute__((tls_model("initial-exec"))) = 0;

}  // namespace

const LaneKernels* BatchKernels() noexcept {
  const int lanes = tBatchLanes != 0 ? tBatchLanes : kBatchLanes;
#if defined(QELEXP_PREDICATES_LANES)
  if (lanes == 8) return &kAvx512Kernels;
  if (lanes == 4) return &kAvx2Kernels;
#endif
  (void)lanes;
  return nullptr;
}

int AvailableBatchLanes() noexcept { return kBatchLanes; }

bool SetBatchLanes(int lanes) noexcept {
  if (lanes != 0 && lanes != 1 && lanes != 4 && lanes != 8) return false;
  if (lanes > kBatchLanes) return false;
  tBatchLanes = lanes;
  return true;
}

namespace {

void ThrowBadQuery(std::size_t q, Status status) {
  std::string what = "QELExpPredicates: query ";
  what += std::to_string(q);
  if (status == Status::kIndex) throw std::out_of_range(what + " names a point past the last one");
  throw std::domain_error(what + " has a coordinate that is an infinity or a NaN");
}

template <class Stages>
void CxxSharedBatch(const std::array<const double*, Stages::kPoints - 1>& fixed, std::span<const double> points,
                    std::span<signed char> signs) {
  if (points.size() % Stages::kDimension != 0) {
    throw std::invalid_argument("QELExpPredicates: the point array is not a whole number of points");
  }
  if (signs.size() != points.size() / Stages::kDimension) {
    throw std::invalid_argument("QELExpPredicates: the sign array does not hold one sign per point");
  }
  std::size_t position = 0;
  SharedBatch<Stages>(fixed, points.data(), signs.size(), signs.data(), position, ThrowBadQuery);
}

template <class Stages>
void CxxBatch(std::span<const double> points, std::span<const std::uint32_t> queries, std::span<signed char> signs) {
  CheckBatchSizes<Stages>(points, queries, signs);
  std::size_t position = 0;
  Batch<Stages>(points.data(), points.size() / Stages::kDimension, queries.data(), signs.size(), signs.data(),
                position, ThrowBadQuery);
}

}  // namespace
}  // namespace Detail

using Detail::InCircleStages;
using Detail::InSphereStages;
using Detail::Orient2dStages;
using Detail::Orient3dStages;
using Detail::PerturbedInCircleStages;
using Detail::PerturbedInSphereStages;
using Detail::PerturbedOrient2dStages;
using Detail::PerturbedOrient3dStages;

QELEXP_PREDICATES_ENTRY int Orient2d(const double* a, const double* b, const double* c) {
  return Detail::Single<Orient2dStages>({a, b, c});
}
QELEXP_PREDICATES_ENTRY int Orient3d(const double* a, const double* b, const double* c, const double* d) {
  return Detail::Single<Orient3dStages>({a, b, c, d});
}
QELEXP_PREDICATES_ENTRY int InCircle(const double* a, const double* b, const double* c, const double* d) {
  return Detail::Single<InCircleStages>({a, b, c, d});
}
QELEXP_PREDICATES_ENTRY int InSphere(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return Detail::Single<InSphereStages>({a, b, c, d, e});
}

int Orient2dQuiet(const double* a, const double* b, const double* c) {
  return Detail::SingleQuiet<Orient2dStages>({a, b, c});
}
int Orient3dQuiet(const double* a, const double* b, const double* c, const double* d) {
  return Detail::SingleQuiet<Orient3dStages>({a, b, c, d});
}
int InCircleQuiet(const double* a, const double* b, const double* c, const double* d) {
  return Detail::SingleQuiet<InCircleStages>({a, b, c, d});
}
int InSphereQuiet(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return Detail::SingleQuiet<InSphereStages>({a, b, c, d, e});
}

// The exact variants check every coordinate before evaluating, skip the filters and the adaptive
// stage, and leave the stage counts unchanged.
int Orient2dExact(const double* a, const double* b, const double* c) {
  return Detail::SingleExact<Orient2dStages>({a, b, c});
}
int Orient3dExact(const double* a, const double* b, const double* c, const double* d) {
  return Detail::SingleExact<Orient3dStages>({a, b, c, d});
}
int InCircleExact(const double* a, const double* b, const double* c, const double* d) {
  return Detail::SingleExact<InCircleStages>({a, b, c, d});
}
int InSphereExact(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return Detail::SingleExact<InSphereStages>({a, b, c, d, e});
}

void Orient2dBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                   std::span<signed char> signs) {
  Detail::CxxBatch<Orient2dStages>(points, queries, signs);
}
void Orient3dBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                   std::span<signed char> signs) {
  Detail::CxxBatch<Orient3dStages>(points, queries, signs);
}
void InCircleBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                   std::span<signed char> signs) {
  Detail::CxxBatch<InCircleStages>(points, queries, signs);
}
void InSphereBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                   std::span<signed char> signs) {
  Detail::CxxBatch<InSphereStages>(points, queries, signs);
}

void Orient2dLineBatch(const double* a, const double* b, std::span<const double> points,
                       std::span<signed char> signs) {
  Detail::CxxSharedBatch<Orient2dStages>({a, b}, points, signs);
}
void Orient3dPlaneBatch(const double* a, const double* b, const double* c, std::span<const double> points,
                        std::span<signed char> signs) {
  Detail::CxxSharedBatch<Orient3dStages>({a, b, c}, points, signs);
}

QELEXP_PREDICATES_ENTRY int Orient2dPerturbed(const double* a, const double* b, const double* c) {
  return Detail::Single<PerturbedOrient2dStages>({a, b, c});
}
QELEXP_PREDICATES_ENTRY int Orient3dPerturbed(const double* a, const double* b, const double* c, const double* d) {
  return Detail::Single<PerturbedOrient3dStages>({a, b, c, d});
}
QELEXP_PREDICATES_ENTRY int InCirclePerturbed(const double* a, const double* b, const double* c, const double* d) {
  return Detail::Single<PerturbedInCircleStages>({a, b, c, d});
}
QELEXP_PREDICATES_ENTRY int InSpherePerturbed(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return Detail::Single<PerturbedInSphereStages>({a, b, c, d, e});
}

int Orient2dPerturbedQuiet(const double* a, const double* b, const double* c) {
  return Detail::SingleQuiet<PerturbedOrient2dStages>({a, b, c});
}
int Orient3dPerturbedQuiet(const double* a, const double* b, const double* c, const double* d) {
  return Detail::SingleQuiet<PerturbedOrient3dStages>({a, b, c, d});
}
int InCirclePerturbedQuiet(const double* a, const double* b, const double* c, const double* d) {
  return Detail::SingleQuiet<PerturbedInCircleStages>({a, b, c, d});
}
int InSpherePerturbedQuiet(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return Detail::SingleQuiet<PerturbedInSphereStages>({a, b, c, d, e});
}

void Orient2dPerturbedBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                            std::span<signed char> signs) {
  Detail::CxxBatch<PerturbedOrient2dStages>(points, queries, signs);
}
void Orient3dPerturbedBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                            std::span<signed char> signs) {
  Detail::CxxBatch<PerturbedOrient3dStages>(points, queries, signs);
}
void InCirclePerturbedBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                            std::span<signed char> signs) {
  Detail::CxxBatch<PerturbedInCircleStages>(points, queries, signs);
}
void InSpherePerturbedBatch(std::span<const double> points, std::span<const std::uint32_t> queries,
                            std::span<signed char> signs) {
  Detail::CxxBatch<PerturbedInSphereStages>(points, queries, signs);
}

// Returns a copy of the calling thread's counts; queries decided by either filter bound are not in
// them.
StageCounts GetStageCounts() noexcept { return Detail::tCounts; }

// Clears the calling thread's counts only.
void ResetStageCounts() noexcept { Detail::tCounts = StageCounts{}; }

}  // namespace QELExpPredicates
