// The C interface of the predicates on constructed points: the stages of
// ConstructedStages.h on the C structs, with every exception turned into a
// status before it could reach a C caller.
#include "qelexp_predicates.h"

#include "ConstructedPolynomials.h"
#include "ConstructedStages.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

namespace Constructed = QELExpPredicates::Detail::Constructed;
using Constructed::PointRef;

static_assert(sizeof(qelexp_point2::coordinates) == Constructed::kIntersectionDoubles * sizeof(double));
static_assert(sizeof(qelexp_point3::coordinates) == Constructed::kThreePlanesDoubles * sizeof(double));
static_assert(QELEXP_POINT_INTERSECTION == Constructed::kIntersection && QELEXP_POINT_LINE_PLANE == Constructed::kLinePlane &&
              QELEXP_POINT_THREE_PLANES == Constructed::kThreePlanes && QELEXP_POINT_EXPLICIT == Constructed::kExplicit);

// Builds into a copy, so that *out changes only on success, and then writes
// the `count` coordinates the kind uses. Only the coordinate check, the
// degeneracy check and the arena throw; anything else would be a fault of
// ours, and it ends as "no memory" rather than as a point.
template <class Point, class Build>
int Construct(Point* out, int kind, std::size_t count, Build build) noexcept {
  double coordinates[Constructed::kThreePlanesDoubles];
  try {
    build(coordinates);
  } catch (const std::domain_error&) {
    return QELEXP_NONFINITE;
  } catch (const std::invalid_argument&) {
    return QELEXP_DEGENERATE;
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
  out->kind = kind;
  std::memcpy(out->coordinates, coordinates, count * sizeof(double));
  return 0;
}

bool Valid(const qelexp_point2* p) { return p->kind == QELEXP_POINT_EXPLICIT || p->kind == QELEXP_POINT_INTERSECTION; }
bool Valid(const qelexp_point3* p) { return p->kind >= QELEXP_POINT_EXPLICIT && p->kind <= QELEXP_POINT_THREE_PLANES; }

template <class Point>
PointRef Ref(const Point* p) {
  return {static_cast<unsigned>(p->kind), p->coordinates};
}

template <int (*Evaluate)(const PointRef (&)[3])>
int Orient(const qelexp_point2* a, const qelexp_point2* b, const qelexp_point2* c) noexcept {
  if (!Valid(a) || !Valid(b) || !Valid(c)) return QELEXP_INVALID_ARGUMENT;
  try {
    return Evaluate({Ref(a), Ref(b), Ref(c)});
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
}

template <int (*Evaluate)(const PointRef (&)[4])>
int Orient(const qelexp_point3* a, const qelexp_point3* b, const qelexp_point3* c, const qelexp_point3* d) noexcept {
  if (!Valid(a) || !Valid(b) || !Valid(c) || !Valid(d)) return QELEXP_INVALID_ARGUMENT;
  try {
    return Evaluate({Ref(a), Ref(b), Ref(c), Ref(d)});
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
}

}  // namespace

extern "C" {

int qelexp_point2_explicit(qelexp_point2* out, const double* p) {
  return Construct(out, QELEXP_POINT_EXPLICIT, 2, [p](double* c) {
    Constructed::CheckFinite(p, 2);
    std::memcpy(c, p, 2 * sizeof(double));
  });
}

int qelexp_point2_intersection(qelexp_point2* out, const double* a, const double* b, const double* c,
                               const double* d) {
  return Construct(out, QELEXP_POINT_INTERSECTION, Constructed::kIntersectionDoubles, [&](double* coordinates) {
    Constructed::MakeIntersection(coordinates, a, b, c, d);
  });
}

int qelexp_point3_explicit(qelexp_point3* out, const double* p) {
  return Construct(out, QELEXP_POINT_EXPLICIT, 3, [p](double* c) {
    Constructed::CheckFinite(p, 3);
    std::memcpy(c, p, 3 * sizeof(double));
  });
}

int qelexp_point3_line_plane(qelexp_point3* out, const double* p, const double* q, const double* r, const double* s,
                             const double* t) {
  return Construct(out, QELEXP_POINT_LINE_PLANE, Constructed::kLinePlaneDoubles, [&](double* coordinates) {
    Constructed::MakeLinePlane(coordinates, p, q, r, s, t);
  });
}

int qelexp_point3_three_planes(qelexp_point3* out, const double* a1, const double* b1, const double* c1,
                               const double* a2, const double* b2, const double* c2, const double* a3,
                               const double* b3, const double* c3) {
  return Construct(out, QELEXP_POINT_THREE_PLANES, Constructed::kThreePlanesDoubles, [&](double* coordinates) {
    Constructed::MakeThreePlanes(coordinates, {a1, b1, c1, a2, b2, c2, a3, b3, c3});
  });
}

int qelexp_orient2d_points(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc) {
  return Orient<Constructed::Orient2d>(pa, pb, pc);
}

int qelexp_orient3d_points(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                           const qelexp_point3* pd) {
  return Orient<Constructed::Orient3d>(pa, pb, pc, pd);
}

int qelexp_orient2d_points_exact(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc) {
  return Orient<Constructed::Orient2dExact>(pa, pb, pc);
}

int qelexp_orient3d_points_exact(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                 const qelexp_point3* pd) {
  return Orient<Constructed::Orient3dExact>(pa, pb, pc, pd);
}

}  // extern "C"
