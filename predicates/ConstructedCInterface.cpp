// The C interface of the predicates on constructed points: the stages of
// ConstructedStages.h on the C structs, with every exception turned into a
// status before it could reach a C caller.
#include "qelexp_predicates.h"

#include "CStatus.h"
#include "ConstructedStages.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

namespace Constructed = QELExpPredicates::Detail::Constructed;

static_assert(QELEXP_POINT_INTERSECTION == Constructed::kIntersection &&
              QELEXP_POINT_LINE_PLANE == Constructed::kLinePlane &&
              QELEXP_POINT_THREE_PLANES == Constructed::kThreePlanes && QELEXP_POINT_EXPLICIT == Constructed::kExplicit &&
              QELEXP_POINT_ON_LINE == Constructed::kOnLine && QELEXP_POINT_BARYCENTRIC == Constructed::kBarycentric);

constexpr int Dimension(const qelexp_point2*) { return 2; }
constexpr int Dimension(const qelexp_point3*) { return 3; }

// Builds into a copy, so that *out changes only on success, and then writes
// the kind, the `count` inputs the kind uses and the kept values. Only the
// coordinate check, the degeneracy check and the arena throw; anything else
// would be a fault of ours, and it ends as "no memory" rather than as a point.
template <class Point, class Copy>
int Construct(Point* out, int kind, std::size_t count, Copy copy) noexcept {
  Point point;
  try {
    copy(point.coordinates);
    if (kind == QELEXP_POINT_EXPLICIT) {
      Constructed::CheckFinite(point.coordinates, Dimension(out));
    } else {
      Constructed::Construct(Dimension(out), static_cast<unsigned>(kind), point.coordinates, point.kept);
    }
  } catch (const std::domain_error&) {
    return QELEXP_NONFINITE;
  } catch (const std::invalid_argument&) {
    return QELEXP_DEGENERATE;
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
  out->kind = kind;
  std::memcpy(out->coordinates, point.coordinates, count * sizeof(double));
  if (kind != QELEXP_POINT_EXPLICIT) std::memcpy(out->kept, point.kept, sizeof point.kept);
  return 0;
}

bool Valid(const qelexp_point2* p) { return Constructed::KindsOf<2>::Valid(p->kind); }
bool Valid(const qelexp_point3* p) { return Constructed::KindsOf<3>::Valid(p->kind); }

// The doubles a valid point's kind uses.
template <int kDimension, unsigned kDense = 0>
int InputsOf(unsigned kind) {
  if constexpr (kDense < Constructed::KindsOf<kDimension>::kCount) {
    if (Constructed::KindsOf<kDimension>::Dense(kind) == kDense) return Constructed::KindAt<kDimension, kDense>::kDoubles;
    return InputsOf<kDimension, kDense + 1>(kind);
  } else {
    return 0;
  }
}

// A struct written by hand may hold what no construction accepts; the
// predicates would read a NaN's bits as a number and give a sign of it. On
// the bits, not with a floating-point comparison, which would trap on a
// subnormal input where the caller has unmasked the denormal-operand
// exception.
template <class Point>
int Status(const Point* p) {
  if (!Valid(p)) return QELEXP_INVALID_ARGUMENT;
  const int n = InputsOf<Dimension(static_cast<const Point*>(nullptr))>(static_cast<unsigned>(p->kind));
  constexpr std::uint64_t kExponent = 0x7FF0000000000000u;
  for (int i = 0; i < n; ++i) {
    if ((std::bit_cast<std::uint64_t>(p->coordinates[i]) & kExponent) == kExponent) return QELEXP_NONFINITE;
  }
  return QELEXP_OK;
}

// The status of the first bad point, or of the evaluation; the answer alone
// in *sign, 0 without one. Only the arena's exceptions leave the stages;
// anything else would be a fault of ours, and it ends as "no memory" rather
// than as a sign.
template <class P, bool kExact, class Point, class... Points>
int Checked(int* sign, const Point* a, const Points*... rest) noexcept {
  int s = 0;
  int status = Status(a);
  ((status = status == QELEXP_OK ? Status(rest) : status), ...);
  if (status == QELEXP_OK) {
    const Constructed::Points<P> p[] = {a, rest...};
    try {
      s = kExact ? Constructed::ExactOnlySign<P>(p) : Constructed::Sign<P>(p);
    } catch (...) {
      status = QELEXP_NO_MEMORY;
    }
  }
  if (sign != nullptr) *sign = s;
  return status;
}

template <class P, bool kExact, class... Points>
int Unchecked(const char* function, const Points*... points) noexcept {
  int s = 0;
  if (Checked<P, kExact>(&s, points...) == QELEXP_NO_MEMORY) QELExpPredicates::Detail::AbortWithoutMemory(function);
  return s;
}

void Copy(double* out, const double* const* points, int count, int dimension) {
  for (int i = 0; i < count; ++i) std::memcpy(out + i * dimension, points[i], static_cast<std::size_t>(dimension) * sizeof(double));
}

template <class Point>
int CheckPoint(const Point* p) {
  return Status(p);
}

template <class P, class Point>
int BatchOf(const Point* points, std::size_t pointCount, const std::uint32_t* queries, std::size_t queryCount,
            signed char* signs, unsigned char* statuses) noexcept {
  if (queryCount == 0) return QELEXP_OK;
  if (points == nullptr || queries == nullptr || signs == nullptr) return QELEXP_INVALID_ARGUMENT;
  return Constructed::CBatch<P>({points, pointCount, queries, queryCount, signs, &CheckPoint<Point>}, statuses);
}

}  // namespace

extern "C" {

int qelexp_point2_explicit(qelexp_point2* out, const double* p) {
  return Construct(out, QELEXP_POINT_EXPLICIT, 2, [p](double* c) { std::memcpy(c, p, 2 * sizeof(double)); });
}

int qelexp_point2_intersection(qelexp_point2* out, const double* a, const double* b, const double* c,
                               const double* d) {
  return Construct(out, QELEXP_POINT_INTERSECTION, 8, [&](double* coordinates) {
    const double* const points[] = {a, b, c, d};
    Copy(coordinates, points, 4, 2);
  });
}

int qelexp_point3_explicit(qelexp_point3* out, const double* p) {
  return Construct(out, QELEXP_POINT_EXPLICIT, 3, [p](double* c) { std::memcpy(c, p, 3 * sizeof(double)); });
}

int qelexp_point3_line_plane(qelexp_point3* out, const double* p, const double* q, const double* r, const double* s,
                             const double* t) {
  return Construct(out, QELEXP_POINT_LINE_PLANE, 15, [&](double* coordinates) {
    const double* const points[] = {p, q, r, s, t};
    Copy(coordinates, points, 5, 3);
  });
}

int qelexp_point3_three_planes(qelexp_point3* out, const double* a1, const double* b1, const double* c1,
                               const double* a2, const double* b2, const double* c2, const double* a3,
                               const double* b3, const double* c3) {
  return Construct(out, QELEXP_POINT_THREE_PLANES, 27, [&](double* coordinates) {
    const double* const points[] = {a1, b1, c1, a2, b2, c2, a3, b3, c3};
    Copy(coordinates, points, 9, 3);
  });
}

int qelexp_point2_on_line(qelexp_point2* out, const double* p, const double* q, double t) {
  return Construct(out, QELEXP_POINT_ON_LINE, 5, [&](double* coordinates) {
    const double* const points[] = {p, q};
    Copy(coordinates, points, 2, 2);
    coordinates[4] = t;
  });
}

int qelexp_point2_barycentric(qelexp_point2* out, const double* a, const double* b, const double* c, double wa,
                              double wb, double wc) {
  return Construct(out, QELEXP_POINT_BARYCENTRIC, 9, [&](double* coordinates) {
    const double* const points[] = {a, b, c};
    Copy(coordinates, points, 3, 2);
    coordinates[6] = wa;
    coordinates[7] = wb;
    coordinates[8] = wc;
  });
}

int qelexp_point3_on_line(qelexp_point3* out, const double* p, const double* q, double t) {
  return Construct(out, QELEXP_POINT_ON_LINE, 7, [&](double* coordinates) {
    const double* const points[] = {p, q};
    Copy(coordinates, points, 2, 3);
    coordinates[6] = t;
  });
}

int qelexp_point3_barycentric(qelexp_point3* out, const double* a, const double* b, const double* c, double wa,
                              double wb, double wc) {
  return Construct(out, QELEXP_POINT_BARYCENTRIC, 12, [&](double* coordinates) {
    const double* const points[] = {a, b, c};
    Copy(coordinates, points, 3, 3);
    coordinates[9] = wa;
    coordinates[10] = wb;
    coordinates[11] = wc;
  });
}

int qelexp_point2_rounded(const qelexp_point2* p, double* out) {
  const int status = Status(p);
  if (status != QELEXP_OK) return status;
  double rounded[2];
  try {
    Constructed::Rounded<2>(*p, rounded);
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
  std::memcpy(out, rounded, sizeof rounded);
  return QELEXP_OK;
}

int qelexp_point3_rounded(const qelexp_point3* p, double* out) {
  const int status = Status(p);
  if (status != QELEXP_OK) return status;
  double rounded[3];
  try {
    Constructed::Rounded<3>(*p, rounded);
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
  std::memcpy(out, rounded, sizeof rounded);
  return QELEXP_OK;
}

// The predicates: filtered, exact and checked, one line each.
#define QELEXP_C_PREDICATE3(name, P, Point)                                                        \
  int qelexp_##name##_points(const Point* pa, const Point* pb, const Point* pc) {                \
    return Unchecked<Constructed::P, false>("qelexp_" #name "_points", pa, pb, pc);              \
  }                                                                                               \
  int qelexp_##name##_points_exact(const Point* pa, const Point* pb, const Point* pc) {          \
    return Unchecked<Constructed::P, true>("qelexp_" #name "_points_exact", pa, pb, pc);         \
  }                                                                                               \
  int qelexp_##name##_points_checked(const Point* pa, const Point* pb, const Point* pc, int* sign) { \
    return Checked<Constructed::P, false>(sign, pa, pb, pc);                                     \
  }
#define QELEXP_C_PREDICATE2(name, P, Point)                                            \
  int qelexp_##name##_points(const Point* pa, const Point* pb) {                     \
    return Unchecked<Constructed::P, false>("qelexp_" #name "_points", pa, pb);      \
  }                                                                                   \
  int qelexp_##name##_points_exact(const Point* pa, const Point* pb) {               \
    return Unchecked<Constructed::P, true>("qelexp_" #name "_points_exact", pa, pb); \
  }                                                                                   \
  int qelexp_##name##_points_checked(const Point* pa, const Point* pb, int* sign) {  \
    return Checked<Constructed::P, false>(sign, pa, pb);                             \
  }

QELEXP_C_PREDICATE3(orient2d, Orient2dPredicate, qelexp_point2)
QELEXP_C_PREDICATE3(orient2d_xy, OrientXYPredicate, qelexp_point3)
QELEXP_C_PREDICATE3(orient2d_yz, OrientYZPredicate, qelexp_point3)
QELEXP_C_PREDICATE3(orient2d_zx, OrientZXPredicate, qelexp_point3)
QELEXP_C_PREDICATE3(dot_product2, Dot2Predicate, qelexp_point2)
QELEXP_C_PREDICATE3(dot_product3, Dot3Predicate, qelexp_point3)
QELEXP_C_PREDICATE2(compare_x2, CompareX2Predicate, qelexp_point2)
QELEXP_C_PREDICATE2(compare_y2, CompareY2Predicate, qelexp_point2)
QELEXP_C_PREDICATE2(compare_x3, CompareX3Predicate, qelexp_point3)
QELEXP_C_PREDICATE2(compare_y3, CompareY3Predicate, qelexp_point3)
QELEXP_C_PREDICATE2(compare_z3, CompareZ3Predicate, qelexp_point3)

#undef QELEXP_C_PREDICATE3
#undef QELEXP_C_PREDICATE2

#define QELEXP_C_BATCH(name, P, Point)                                                                      \
  int qelexp_##name##_points_batch(const Point* points, size_t point_count, const uint32_t* queries,      \
                                   size_t query_count, signed char* signs, unsigned char* statuses) {     \
    return BatchOf<Constructed::P>(points, point_count, queries, query_count, signs, statuses);           \
  }
QELEXP_C_BATCH(orient2d, Orient2dPredicate, qelexp_point2)
QELEXP_C_BATCH(orient3d, Orient3dPredicate, qelexp_point3)
QELEXP_C_BATCH(incircle, InCirclePredicate, qelexp_point2)
QELEXP_C_BATCH(insphere, InSpherePredicate, qelexp_point3)
QELEXP_C_BATCH(orient2d_xy, OrientXYPredicate, qelexp_point3)
QELEXP_C_BATCH(orient2d_yz, OrientYZPredicate, qelexp_point3)
QELEXP_C_BATCH(orient2d_zx, OrientZXPredicate, qelexp_point3)
QELEXP_C_BATCH(dot_product2, Dot2Predicate, qelexp_point2)
QELEXP_C_BATCH(dot_product3, Dot3Predicate, qelexp_point3)
QELEXP_C_BATCH(compare_x2, CompareX2Predicate, qelexp_point2)
QELEXP_C_BATCH(compare_y2, CompareY2Predicate, qelexp_point2)
QELEXP_C_BATCH(compare_x3, CompareX3Predicate, qelexp_point3)
QELEXP_C_BATCH(compare_y3, CompareY3Predicate, qelexp_point3)
QELEXP_C_BATCH(compare_z3, CompareZ3Predicate, qelexp_point3)
#undef QELEXP_C_BATCH

int qelexp_orient3d_points(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                           const qelexp_point3* pd) {
  return Unchecked<Constructed::Orient3dPredicate, false>("qelexp_orient3d_points", pa, pb, pc, pd);
}
int qelexp_orient3d_points_exact(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                 const qelexp_point3* pd) {
  return Unchecked<Constructed::Orient3dPredicate, true>("qelexp_orient3d_points_exact", pa, pb, pc, pd);
}
int qelexp_orient3d_points_checked(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                   const qelexp_point3* pd, int* sign) {
  return Checked<Constructed::Orient3dPredicate, false>(sign, pa, pb, pc, pd);
}
int qelexp_incircle_points(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc,
                           const qelexp_point2* pd) {
  return Unchecked<Constructed::InCirclePredicate, false>("qelexp_incircle_points", pa, pb, pc, pd);
}
int qelexp_incircle_points_exact(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc,
                                 const qelexp_point2* pd) {
  return Unchecked<Constructed::InCirclePredicate, true>("qelexp_incircle_points_exact", pa, pb, pc, pd);
}
int qelexp_incircle_points_checked(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc,
                                   const qelexp_point2* pd, int* sign) {
  return Checked<Constructed::InCirclePredicate, false>(sign, pa, pb, pc, pd);
}
int qelexp_insphere_points(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                           const qelexp_point3* pd, const qelexp_point3* pe) {
  return Unchecked<Constructed::InSpherePredicate, false>("qelexp_insphere_points", pa, pb, pc, pd, pe);
}
int qelexp_insphere_points_exact(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                 const qelexp_point3* pd, const qelexp_point3* pe) {
  return Unchecked<Constructed::InSpherePredicate, true>("qelexp_insphere_points_exact", pa, pb, pc, pd, pe);
}
int qelexp_insphere_points_checked(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                   const qelexp_point3* pd, const qelexp_point3* pe, int* sign) {
  return Checked<Constructed::InSpherePredicate, false>(sign, pa, pb, pc, pd, pe);
}

// Lexicographic order and coincidence: the comparisons one axis after the
// other, the first status ending the chain.
int qelexp_compare_lexicographic2_points_checked(const qelexp_point2* pa, const qelexp_point2* pb, int* sign) {
  int s = 0;
  int status = qelexp_compare_x2_points_checked(pa, pb, &s);
  if (status == QELEXP_OK && s == 0) status = qelexp_compare_y2_points_checked(pa, pb, &s);
  if (sign != nullptr) *sign = status == QELEXP_OK ? s : 0;
  return status;
}
int qelexp_compare_lexicographic3_points_checked(const qelexp_point3* pa, const qelexp_point3* pb, int* sign) {
  int s = 0;
  int status = qelexp_compare_x3_points_checked(pa, pb, &s);
  if (status == QELEXP_OK && s == 0) status = qelexp_compare_y3_points_checked(pa, pb, &s);
  if (status == QELEXP_OK && s == 0) status = qelexp_compare_z3_points_checked(pa, pb, &s);
  if (sign != nullptr) *sign = status == QELEXP_OK ? s : 0;
  return status;
}
int qelexp_coincident2_points_checked(const qelexp_point2* pa, const qelexp_point2* pb, int* sign) {
  int s = 0;
  const int status = qelexp_compare_lexicographic2_points_checked(pa, pb, &s);
  if (sign != nullptr) *sign = status == QELEXP_OK && s == 0;
  return status;
}
int qelexp_coincident3_points_checked(const qelexp_point3* pa, const qelexp_point3* pb, int* sign) {
  int s = 0;
  const int status = qelexp_compare_lexicographic3_points_checked(pa, pb, &s);
  if (sign != nullptr) *sign = status == QELEXP_OK && s == 0;
  return status;
}

// Without a status: the answer, 0 for a bad point, an abort without memory.
#define QELEXP_C_UNCHECKED2(name, Point)                                                                 \
  int qelexp_##name##_points(const Point* pa, const Point* pb) {                                      \
    int s = 0;                                                                                         \
    if (qelexp_##name##_points_checked(pa, pb, &s) == QELEXP_NO_MEMORY) {                              \
      QELExpPredicates::Detail::AbortWithoutMemory("qelexp_" #name "_points");                         \
    }                                                                                                  \
    return s;                                                                                          \
  }

QELEXP_C_UNCHECKED2(compare_lexicographic2, qelexp_point2)
QELEXP_C_UNCHECKED2(compare_lexicographic3, qelexp_point3)
QELEXP_C_UNCHECKED2(coincident2, qelexp_point2)
QELEXP_C_UNCHECKED2(coincident3, qelexp_point3)

#undef QELEXP_C_UNCHECKED2

}  // extern "C"
