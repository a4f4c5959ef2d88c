// The C interface of the predicates on constructed points: the stages of
// ConstructedStages.h on the C structs, with every exception turned into a
// status before it could reach a C caller.
#include "qelexp_predicates.h"

#include "ConstructedStages.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

namespace Constructed = QELExpPredicates::Detail::Constructed;

static_assert(QELEXP_POINT_INTERSECTION == Constructed::kIntersection &&
              QELEXP_POINT_LINE_PLANE == Constructed::kLinePlane &&
              QELEXP_POINT_THREE_PLANES == Constructed::kThreePlanes && QELEXP_POINT_EXPLICIT == Constructed::kExplicit);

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

bool Valid(const qelexp_point2* p) { return Constructed::KindsOf<2>::Valid(p->kind) && p->kind != 4 && p->kind != 3; }
bool Valid(const qelexp_point3* p) { return Constructed::KindsOf<3>::Valid(p->kind) && p->kind <= 2; }

template <class P, bool kExact, class Point, class... Points>
int Evaluate(const Point* a, const Points*... rest) noexcept {
  if (!Valid(a) || (!Valid(rest) || ...)) return QELEXP_INVALID_ARGUMENT;
  const Constructed::Points<P> p[] = {a, rest...};
  try {
    return kExact ? Constructed::ExactOnlySign<P>(p) : Constructed::Sign<P>(p);
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
}

void Copy(double* out, const double* const* points, int count, int dimension) {
  for (int i = 0; i < count; ++i) std::memcpy(out + i * dimension, points[i], static_cast<std::size_t>(dimension) * sizeof(double));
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

int qelexp_orient2d_points(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc) {
  return Evaluate<Constructed::Orient2dPredicate, false>(pa, pb, pc);
}

int qelexp_orient3d_points(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                           const qelexp_point3* pd) {
  return Evaluate<Constructed::Orient3dPredicate, false>(pa, pb, pc, pd);
}

int qelexp_orient2d_points_exact(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc) {
  return Evaluate<Constructed::Orient2dPredicate, true>(pa, pb, pc);
}

int qelexp_orient3d_points_exact(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                 const qelexp_point3* pd) {
  return Evaluate<Constructed::Orient3dPredicate, true>(pa, pb, pc, pd);
}

}  // extern "C"
