// The C interface of the predicates on constructed points: the stages of
// ImplicitStages.h on the C structs, with every exception turned into a
// status before it could reach a C caller.
#include "qelexp_predicates.h"

#include "CStatus.h"
#include "ImplicitPolynomials.h"
#include "ImplicitStages.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

namespace Implicit = QELExpPredicates::Detail::Implicit;
using Implicit::PointRef;

// Construct and the stages write by these counts, so the struct arrays must hold exactly as many
// doubles.
static_assert(sizeof(qelexp_point2::coordinates) == Implicit::kIntersectionDoubles * sizeof(double));
static_assert(sizeof(qelexp_point3::coordinates) == Implicit::kThreePlanesDoubles * sizeof(double));
// Ref casts a kind unchanged into the digit that indexes the dispatch tables, so differing values
// would select the evaluation of another kind.
static_assert(QELEXP_POINT_INTERSECTION == Implicit::kIntersection && QELEXP_POINT_LINE_PLANE == Implicit::kLinePlane &&
              QELEXP_POINT_THREE_PLANES == Implicit::kThreePlanes && QELEXP_POINT_EXPLICIT == Implicit::kExplicit);

// Builds into a copy, so that *out changes only on success, and then writes
// the `count` coordinates the kind uses. Only the coordinate check, the
// degeneracy check and the arena throw; anything else would be a fault of
// ours, and it ends as "no memory" rather than as a point.
template <class Point, class Build>
int Construct(Point* out, int kind, std::size_t count, Build build) noexcept {
  // Sized for the largest kind, 27 doubles, so one template serves both structs. The build fills
  // only the first `count`.
  double coordinates[Implicit::kThreePlanesDoubles];
  try {
    build(coordinates);
  } catch (const std::domain_error&) {
    // Constructed kinds reach this status through an undecided filter: a NaN or infinity leaves
    // the denominator's sign open, and the exact path checks the inputs before converting them.
    return QELEXP_NONFINITE;
  } catch (const std::invalid_argument&) {
    return QELEXP_DEGENERATE;
  } catch (...) {
    return QELEXP_NO_MEMORY;
  }
  // The inputs were fully read by now, so they may point into *out itself. Doubles past `count`
  // keep their old contents.
  out->kind = kind;
  std::memcpy(out->coordinates, coordinates, count * sizeof(double));
  return 0;
}

// The plane's dispatch has 8 entries, indexed k0 + 2 k1 + 4 k2. A kind of 2 in the third point
// would give 8, one past the end.
bool Valid(const qelexp_point2* p) { return p->kind == QELEXP_POINT_EXPLICIT || p->kind == QELEXP_POINT_INTERSECTION; }
// The range test relies on the spatial kinds being consecutive.
bool Valid(const qelexp_point3* p) { return p->kind >= QELEXP_POINT_EXPLICIT && p->kind <= QELEXP_POINT_THREE_PLANES; }

// The doubles a valid point's kind uses.
std::size_t Used(const qelexp_point2* p) { return p->kind == QELEXP_POINT_EXPLICIT ? 2 : Implicit::kIntersectionDoubles; }
std::size_t Used(const qelexp_point3* p) {
  if (p->kind == QELEXP_POINT_EXPLICIT) return 3;
  return p->kind == QELEXP_POINT_LINE_PLANE ? Implicit::kLinePlaneDoubles : Implicit::kThreePlanesDoubles;
}

// A struct written by hand may hold what no construction accepts; the
// orientations would read a NaN's bits as a number and give a sign of it.
template <class Point>
int Status(const Point* p) {
  if (!Valid(p)) return QELEXP_INVALID_ARGUMENT;
  for (std::size_t i = 0; i < Used(p); ++i) {
    if (!std::isfinite(p->coordinates[i])) return QELEXP_NONFINITE;
  }
  return QELEXP_OK;
}

template <class Point>
PointRef Ref(const Point* p) {
  // Borrows the coordinates without copying, so the C struct must outlive the evaluation.
  return {static_cast<unsigned>(p->kind), p->coordinates};
}

// The status of the first bad point, or of the evaluation; the sign alone in
// *sign, 0 without one.
template <auto Evaluate, class Point, std::size_t N>
int Checked(const Point* const (&points)[N], int* sign) noexcept {
  int s = 0;
  int status = QELEXP_OK;
  for (const Point* p : points) {
    if (status == QELEXP_OK) status = Status(p);
  }
  if (status == QELEXP_OK) {
    try {
      if constexpr (N == 3) {
        s = Evaluate({Ref(points[0]), Ref(points[1]), Ref(points[2])});
      } else {
        s = Evaluate({Ref(points[0]), Ref(points[1]), Ref(points[2]), Ref(points[3])});
      }
    } catch (const std::domain_error&) {
      status = QELEXP_NONFINITE;
    } catch (...) {
      status = QELEXP_NO_MEMORY;
    }
  }
  if (sign != nullptr) *sign = s;
  return status;
}

template <auto Evaluate, class Point, std::size_t N>
int Unchecked(const Point* const (&points)[N], const char* function) noexcept {
  int s = 0;
  if (Checked<Evaluate>(points, &s) == QELEXP_NO_MEMORY) QELExpPredicates::Detail::AbortWithoutMemory(function);
  return s;
}

}  // namespace

extern "C" {

int qelexp_point2_explicit(qelexp_point2* out, const double* p) {
  return Construct(out, QELEXP_POINT_EXPLICIT, 2, [p](double* c) {
    // An explicit point has no denominator whose evaluation would expose a bad coordinate, so the
    // check comes first.
    Implicit::CheckFinite(p, 2);
    std::memcpy(c, p, 2 * sizeof(double));
  });
}

int qelexp_point2_intersection(qelexp_point2* out, const double* a, const double* b, const double* c,
                               const double* d) {
  return Construct(out, QELEXP_POINT_INTERSECTION, Implicit::kIntersectionDoubles, [&](double* coordinates) {
    // May store c and d exchanged to make the denominator positive. The lines (0,0)-(1,0) and
    // (0,1)-(1,1) are parallel, so they end as QELEXP_DEGENERATE.
    Implicit::MakeIntersection(coordinates, a, b, c, d);
  });
}

int qelexp_point3_explicit(qelexp_point3* out, const double* p) {
  return Construct(out, QELEXP_POINT_EXPLICIT, 3, [p](double* c) {
    Implicit::CheckFinite(p, 3);
    std::memcpy(c, p, 3 * sizeof(double));
  });
}

int qelexp_point3_line_plane(qelexp_point3* out, const double* p, const double* q, const double* r, const double* s,
                             const double* t) {
  // Five points of three coordinates, 15 doubles, with s and t possibly exchanged.
  return Construct(out, QELEXP_POINT_LINE_PLANE, Implicit::kLinePlaneDoubles, [&](double* coordinates) {
    Implicit::MakeLinePlane(coordinates, p, q, r, s, t);
  });
}

int qelexp_point3_three_planes(qelexp_point3* out, const double* a1, const double* b1, const double* c1,
                               const double* a2, const double* b2, const double* c2, const double* a3,
                               const double* b3, const double* c3) {
  return Construct(out, QELEXP_POINT_THREE_PLANES, Implicit::kThreePlanesDoubles, [&](double* coordinates) {
    Implicit::MakeThreePlanes(coordinates, {a1, b1, c1, a2, b2, c2, a3, b3, c3});
  });
}

int qelexp_orient2d_points(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc) {
  return Unchecked<Implicit::Orient2d>({pa, pb, pc}, "qelexp_orient2d_points");
}

int qelexp_orient3d_points(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                           const qelexp_point3* pd) {
  return Unchecked<Implicit::Orient3d>({pa, pb, pc, pd}, "qelexp_orient3d_points");
}

int qelexp_orient2d_points_exact(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc) {
  return Unchecked<Implicit::Orient2dExact>({pa, pb, pc}, "qelexp_orient2d_points_exact");
}

int qelexp_orient3d_points_exact(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                 const qelexp_point3* pd) {
  return Unchecked<Implicit::Orient3dExact>({pa, pb, pc, pd}, "qelexp_orient3d_points_exact");
}

int qelexp_orient2d_points_checked(const qelexp_point2* pa, const qelexp_point2* pb, const qelexp_point2* pc,
                                   int* sign) {
  return Checked<Implicit::Orient2d>({pa, pb, pc}, sign);
}

int qelexp_orient3d_points_checked(const qelexp_point3* pa, const qelexp_point3* pb, const qelexp_point3* pc,
                                   const qelexp_point3* pd, int* sign) {
  return Checked<Implicit::Orient3d>({pa, pb, pc, pd}, sign);
}

}  // extern "C"
