// Every way of asking a predicate, in every floating-point environment a
// caller may be in, for the tests of the predicates component.
#ifndef QELEXP_TESTS_PREDICATES_PREDICATECALLS_H
#define QELEXP_TESTS_PREDICATES_PREDICATECALLS_H

#include <QELExpPerturbedPredicates.h>
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>
#include <qelexp_predicates.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "../support/FloatingPointControl.h"

namespace PredicateCalls {

using Point = std::array<double, 3>;
using Points = std::vector<Point>;

enum class Predicate { kOrient2d, kOrient3d, kInCircle, kInSphere };

struct Shape {
  Predicate predicate;
  const char* name;
  int dimension;
  int points;
};

inline constexpr Shape kShapes[] = {{Predicate::kOrient2d, "Orient2d", 2, 3},
                                    {Predicate::kOrient3d, "Orient3d", 3, 4},
                                    {Predicate::kInCircle, "InCircle", 2, 4},
                                    {Predicate::kInSphere, "InSphere", 3, 5}};

inline int Filtered(Predicate p, const Points& v) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2d(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return Orient3d(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return InCircle(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere: return InSphere(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int Exact(Predicate p, const Points& v) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dExact(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return Orient3dExact(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return InCircleExact(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return InSphereExact(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int CFiltered(Predicate p, const Points& v) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return qelexp_orient3d(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return qelexp_incircle(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return qelexp_insphere(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int Quiet(Predicate p, const Points& v) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dQuiet(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return Orient3dQuiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return InCircleQuiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return InSphereQuiet(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int CQuiet(Predicate p, const Points& v) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_quiet(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return qelexp_orient3d_quiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return qelexp_incircle_quiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return qelexp_insphere_quiet(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int CExact(Predicate p, const Points& v) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_exact(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return qelexp_orient3d_exact(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return qelexp_incircle_exact(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return qelexp_insphere_exact(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

/// The C call with a status: the status returned, the sign in *sign.
inline int CChecked(Predicate p, const Points& v, int* sign) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_checked(v[0].data(), v[1].data(), v[2].data(), sign);
    case Predicate::kOrient3d: return qelexp_orient3d_checked(v[0].data(), v[1].data(), v[2].data(), v[3].data(), sign);
    case Predicate::kInCircle: return qelexp_incircle_checked(v[0].data(), v[1].data(), v[2].data(), v[3].data(), sign);
    case Predicate::kInSphere:
      return qelexp_insphere_checked(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data(), sign);
  }
  return 99;
}

inline int Perturbed(Predicate p, const Points& v) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dPerturbed(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return Orient3dPerturbed(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return InCirclePerturbed(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return InSpherePerturbed(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int CPerturbed(Predicate p, const Points& v) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_perturbed(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d:
      return qelexp_orient3d_perturbed(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle:
      return qelexp_incircle_perturbed(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return qelexp_insphere_perturbed(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int PerturbedQuiet(Predicate p, const Points& v) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dPerturbedQuiet(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d: return Orient3dPerturbedQuiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle: return InCirclePerturbedQuiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return InSpherePerturbedQuiet(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

inline int CPerturbedQuiet(Predicate p, const Points& v) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_perturbed_quiet(v[0].data(), v[1].data(), v[2].data());
    case Predicate::kOrient3d:
      return qelexp_orient3d_perturbed_quiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInCircle:
      return qelexp_incircle_perturbed_quiet(v[0].data(), v[1].data(), v[2].data(), v[3].data());
    case Predicate::kInSphere:
      return qelexp_insphere_perturbed_quiet(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data());
  }
  return 99;
}

/// The coordinates of points, packed as a batch expects them.
inline std::vector<double> Pack(const Shape& s, const Points& v) {
  std::vector<double> packed;
  for (const Point& p : v) packed.insert(packed.end(), p.begin(), p.begin() + s.dimension);
  return packed;
}

inline void CxxBatch(Predicate p, std::span<const double> points, std::span<const std::uint32_t> queries,
                     std::span<signed char> signs) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dBatch(points, queries, signs);
    case Predicate::kOrient3d: return Orient3dBatch(points, queries, signs);
    case Predicate::kInCircle: return InCircleBatch(points, queries, signs);
    case Predicate::kInSphere: return InSphereBatch(points, queries, signs);
  }
}

inline void CxxPerturbedBatch(Predicate p, std::span<const double> points, std::span<const std::uint32_t> queries,
                              std::span<signed char> signs) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dPerturbedBatch(points, queries, signs);
    case Predicate::kOrient3d: return Orient3dPerturbedBatch(points, queries, signs);
    case Predicate::kInCircle: return InCirclePerturbedBatch(points, queries, signs);
    case Predicate::kInSphere: return InSpherePerturbedBatch(points, queries, signs);
  }
}

inline int CPerturbedChecked(Predicate p, const Points& v, int* sign) {
  switch (p) {
    case Predicate::kOrient2d:
      return qelexp_orient2d_perturbed_checked(v[0].data(), v[1].data(), v[2].data(), sign);
    case Predicate::kOrient3d:
      return qelexp_orient3d_perturbed_checked(v[0].data(), v[1].data(), v[2].data(), v[3].data(), sign);
    case Predicate::kInCircle:
      return qelexp_incircle_perturbed_checked(v[0].data(), v[1].data(), v[2].data(), v[3].data(), sign);
    case Predicate::kInSphere:
      return qelexp_insphere_perturbed_checked(v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data(),
                                               sign);
  }
  return 99;
}

inline int CPerturbedBatch(Predicate p, const double* points, std::size_t pointCount, const std::uint32_t* queries,
                           std::size_t queryCount, signed char* signs, unsigned char* statuses = nullptr) {
  switch (p) {
    case Predicate::kOrient2d:
      return qelexp_orient2d_perturbed_batch(points, pointCount, queries, queryCount, signs, statuses);
    case Predicate::kOrient3d:
      return qelexp_orient3d_perturbed_batch(points, pointCount, queries, queryCount, signs, statuses);
    case Predicate::kInCircle:
      return qelexp_incircle_perturbed_batch(points, pointCount, queries, queryCount, signs, statuses);
    case Predicate::kInSphere:
      return qelexp_insphere_perturbed_batch(points, pointCount, queries, queryCount, signs, statuses);
  }
  return 99;
}

inline int CBatch(Predicate p, const double* points, std::size_t pointCount, const std::uint32_t* queries,
                  std::size_t queryCount, signed char* signs, unsigned char* statuses = nullptr) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_batch(points, pointCount, queries, queryCount, signs, statuses);
    case Predicate::kOrient3d: return qelexp_orient3d_batch(points, pointCount, queries, queryCount, signs, statuses);
    case Predicate::kInCircle: return qelexp_incircle_batch(points, pointCount, queries, queryCount, signs, statuses);
    case Predicate::kInSphere: return qelexp_insphere_batch(points, pointCount, queries, queryCount, signs, statuses);
  }
  return 99;
}

/// One query as a batch of one: the points in order, indices 0 .. n-1.
inline int CxxBatchOfOne(const Shape& s, const Points& v) {
  const std::vector<double> packed = Pack(s, v);
  std::vector<std::uint32_t> queries;
  for (int i = 0; i < s.points; ++i) queries.push_back(static_cast<std::uint32_t>(i));
  signed char sign = 99;
  CxxBatch(s.predicate, packed, queries, std::span<signed char>(&sign, 1));
  return sign;
}

/// What a C batch of one query gives: its return value, the sign slot and
/// the status slot.
struct CBatchResult {
  int returned;
  int sign;
  int status;
};

inline CBatchResult CBatchOfOne(const Shape& s, const Points& v) {
  const std::vector<double> packed = Pack(s, v);
  std::vector<std::uint32_t> queries;
  for (int i = 0; i < s.points; ++i) queries.push_back(static_cast<std::uint32_t>(i));
  signed char sign = 99;
  unsigned char status = 99;
  const int returned = CBatch(s.predicate, packed.data(), v.size(), queries.data(), 1, &sign, &status);
  return {returned, sign, status};
}

/// The sign of the C batch of one, or 100 + its status when it has none.
inline int CBatchSignOfOne(const Shape& s, const Points& v) {
  const CBatchResult r = CBatchOfOne(s, v);
  return r.returned == QELEXP_OK && r.status == QELEXP_OK ? r.sign : 100 + r.returned;
}

/// The sign of the C call with a status, or 100 + the status when it has none.
inline int CCheckedSign(Predicate p, const Points& v) {
  int sign = 99;
  const int status = CChecked(p, v, &sign);
  return status == QELEXP_OK ? sign : 100 + status;
}

// --- floating-point environments -------------------------------------------------

/// A caller's floating-point environment. The control and status are compared
/// whole after a call, status flags included: a predicate that switched
/// environments must give the caller's back exactly, and one that did not may
/// at most have raised the inexact flag (the single calls' filter computes in
/// the caller's environment).
struct Environment {
  const char* name;
  int rounding;                // FE_TONEAREST, FE_UPWARD, ...
  std::uint64_t extraControl;  // control bits set on top: flush-to-zero and the like
  bool trapping;               // every exception unmasked, inexact perhaps excepted
  bool inexactTraps;           // then only the calls that read the environment first may run
};

inline constexpr Environment kEnvironments[] = {
    {"to nearest", FE_TONEAREST, 0, false, false},
    {"upward", FE_UPWARD, 0, false, false},
    {"downward", FE_DOWNWARD, 0, false, false},
    {"toward zero", FE_TOWARDZERO, 0, false, false},
#if defined(__x86_64__)
    {"flush-to-zero and denormals-are-zero", FE_TONEAREST, FloatingPointControl::kFlushToZero, false, false},
#else
    {"flush-to-zero (FZ, FZ16)", FE_TONEAREST, FloatingPointControl::kFlushToZero, false, false},
    // FEAT_AFP: flushed inputs and the alternate handling of subnormals and
    // NaNs; the default environment on processors without it.
    {"alternate handling, inputs flushed (AH, FIZ)", FE_TONEAREST,
     FloatingPointControl::kAh | FloatingPointControl::kFiz, false, false},
#endif
    {"upward, every exception but inexact trapping", FE_UPWARD, 0, true, false},
    {"upward, every exception trapping", FE_UPWARD, 0, true, true},
};

/// Runs f() in the environment and reports whether the control and status
/// came back as they were handed over: exactly, or, with `inexactMayRise`, up
/// to a newly raised inexact flag. An environment whose bits this processor
/// lacks (alternate handling without FEAT_AFP, as under qemu 7) is the
/// default one there, where a call may leave status flags raised: it counts
/// as given back.
template <class F>
bool InEnvironment(const Environment& e, F&& f, bool inexactMayRise = false) {
  const FloatingPointControl::Restorer restorer;
  const bool present = FloatingPointControl::Implemented(e.extraControl);
  std::fesetround(e.rounding);
  FloatingPointControl::WriteControl(FloatingPointControl::Read().control | e.extraControl);
  if (e.trapping) FloatingPointControl::Trap(e.inexactTraps);
  const FloatingPointControl::State before = FloatingPointControl::Read();
  f();
  const FloatingPointControl::State after = FloatingPointControl::Read();
  return before == after || !present || (inexactMayRise && after == FloatingPointControl::InexactRaised(before));
}

// --- helpers of the tests ------------------------------------------------------

/// x moved by `ulps` units in the last place, up for positive counts.
inline double Nudge(double x, int ulps) {
  for (; ulps > 0; --ulps) x = std::nextafter(x, HUGE_VAL);
  for (; ulps < 0; ++ulps) x = std::nextafter(x, -HUGE_VAL);
  return x;
}

/// A reference on the thread's arena for a whole test, so that the exact calls
/// do not each set up and free a 16 MiB block (milliseconds under
/// AddressSanitizer); Refresh() lets go of what has piled up.
class ArenaHold {
 public:
  ArenaHold() { QELExpSThreadAllocatorLifeCycle_AddRef(); }
  ~ArenaHold() { QELExpSThreadAllocatorLifeCycle_Release(); }
  ArenaHold(const ArenaHold&) = delete;
  ArenaHold& operator=(const ArenaHold&) = delete;
  void Refresh() {
    QELExpSThreadAllocatorLifeCycle_Release();
    QELExpSThreadAllocatorLifeCycle_AddRef();
  }
};

}  // namespace PredicateCalls

#endif  // QELEXP_TESTS_PREDICATES_PREDICATECALLS_H
