// A CGAL kernel whose orientation, in-circle and in-sphere tests are this
// library's exact predicates: CGAL's Exact_predicates_inexact_constructions
// kernel (Epick) in every type and construction, with each predicate that one
// of ours decides answered by ours.
//
//   #include <QELExpCgalKernel.h>
//   #include <CGAL/Delaunay_triangulation_2.h>
//   using K = QELExpPredicates::CgalKernel;
//   CGAL::Delaunay_triangulation_2<K> dt(points.begin(), points.end());
//
// Header-only; link QELExpExactArithmetic::Cgal, which brings the predicates
// library and CGAL::CGAL (and with it -frounding-math, which the predicates
// left to Epick still need).
//
// Answered by our predicates (the other overloads of the same functors, and
// every other functor, are Epick's own):
//   Orientation_2               points, and two vectors       Orient2d
//   Left_turn_2, Collinear_2    points                        Orient2d
//   Side_of_oriented_circle_2   four points                   InCircle
//   Side_of_bounded_circle_2    four points                   InCircle x Orient2d
//   Orientation_3               points, and three vectors     -Orient3d (vectors: Orient3d against the origin)
//   Coplanar_3                  points                        Orient3d
//   Collinear_3                 points                        Orient2d on the three coordinate planes
//   Coplanar_orientation_3      three and four points         Orient2d on a coordinate plane
//   Side_of_oriented_sphere_3   five points                   -InSphere
//   Side_of_bounded_sphere_3    five points                   InSphere x Orient3d
//
// Answers: exactly CGAL's, for every finite input, in whatever floating-point
// environment the caller runs (our predicates evaluate in the default one and
// give the caller's back). An infinity or a NaN among the coordinates throws
// std::domain_error from our predicates, where Epick's answer is undefined.
//
// What a kernel like this one has to get right, each silent when wrong:
// - Its own point types. A kernel derived from Epick keeps Epick's Point_2
//   (CGAL::Point_2<Epick>), and every algorithm that finds its kernel from the
//   point type (convex_hull_2 through Kernel_traits, CGAL::orientation, ...)
//   then calls Epick's functors and none of the new ones. This kernel is
//   built from the same parts as Epick, with itself in the type wrapper.
// - Left_turn_2 is a functor of its own. Epick's is bound to Epick's static
//   filter for Orientation_2, not to the kernel's Orientation_2, so
//   replacing the orientation alone leaves convex_hull_2 on Epick. The same
//   holds for Collinear_2, Coplanar_3, Collinear_3, Coplanar_orientation_3
//   and the bounded sides: each is replaced here on its own.
// - Triangulation_structural_filtering_traits is specialised for Epick only.
//   Without a specialisation for the new kernel the triangulations locate
//   with exact predicates from the first step instead of walking with plain
//   doubles first, which costs far more than any predicate saves.
// - Signs. Orient2d and InCircle share CGAL's conventions, but Orientation_3
//   and Side_of_oriented_sphere_3 are the negations of Orient3d and InSphere
//   (Orient3d is positive when d lies below the plane of a counterclockwise
//   a, b, c; CGAL calls that NEGATIVE). Orientation_3 of three vectors is the
//   sign of their determinant, which is Orient3d(u, v, w, origin), not its
//   negation.
#ifndef QELEXP_CGAL_INCLUDE_QELEXPCGALKERNEL_H
#define QELEXP_CGAL_INCLUDE_QELEXPCGALKERNEL_H

#include "QELExpPredicates.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Filtered_kernel.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Triangulation_structural_filtering_traits.h>
#include <CGAL/enum.h>

#include <iterator>
#include <memory>

namespace QELExpPredicates {

class CgalKernel;

namespace CgalDetail {

/// The coordinates of a point or vector in place: Simple_cartesian<double>
/// keeps them in one std::array, so its iterator addresses them contiguously.
template <class P>
const double* Coordinates(const P& p) {
  static_assert(std::contiguous_iterator<decltype(p.cartesian_begin())>);
  return std::to_address(p.cartesian_begin());
}

inline CGAL::Sign ToSign(int s) { return static_cast<CGAL::Sign>(s); }

inline CGAL::Bounded_side ToBoundedSide(int s) { return static_cast<CGAL::Bounded_side>(s); }

inline constexpr double kOrigin[3] = {0.0, 0.0, 0.0};

/// The projections onto the coordinate planes, in the order CGAL's collinear
/// and coplanar orientation tests try them: (x, y), (y, z), (x, z).
struct Projection {
  int first;
  int second;
};
inline constexpr Projection kProjections[3] = {{0, 1}, {1, 2}, {0, 2}};

/// Orient2d of three 3-D points seen in one coordinate plane.
inline int ProjectedOrient2d(const Projection& plane, const double* p, const double* q, const double* r) {
  const double a[2] = {p[plane.first], p[plane.second]};
  const double b[2] = {q[plane.first], q[plane.second]};
  const double c[2] = {r[plane.first], r[plane.second]};
  return Orient2d(a, b, c);
}

template <class K, class Base>
class Orientation_2 : public Base {
 public:
  using Base::operator();
  CGAL::Orientation operator()(const typename K::Point_2& p, const typename K::Point_2& q,
                               const typename K::Point_2& r) const {
    return ToSign(Orient2d(Coordinates(p), Coordinates(q), Coordinates(r)));
  }
  CGAL::Orientation operator()(const typename K::Vector_2& u, const typename K::Vector_2& v) const {
    return ToSign(Orient2d(kOrigin, Coordinates(u), Coordinates(v)));
  }
};

template <class K, class Base>
class Left_turn_2 : public Base {
 public:
  bool operator()(const typename K::Point_2& p, const typename K::Point_2& q, const typename K::Point_2& r) const {
    return Orient2d(Coordinates(p), Coordinates(q), Coordinates(r)) > 0;
  }
};

template <class K, class Base>
class Collinear_2 : public Base {
 public:
  using Base::operator();
  bool operator()(const typename K::Point_2& p, const typename K::Point_2& q, const typename K::Point_2& r) const {
    return Orient2d(Coordinates(p), Coordinates(q), Coordinates(r)) == 0;
  }
};

template <class K, class Base>
class Side_of_oriented_circle_2 : public Base {
 public:
  using Base::operator();
  CGAL::Oriented_side operator()(const typename K::Point_2& p, const typename K::Point_2& q,
                                 const typename K::Point_2& r, const typename K::Point_2& t) const {
    return ToSign(InCircle(Coordinates(p), Coordinates(q), Coordinates(r), Coordinates(t)));
  }
};

// The circle through p, q, r (not collinear) bounds an inside whatever their
// order: the oriented side times the circle's orientation.
template <class K, class Base>
class Side_of_bounded_circle_2 : public Base {
 public:
  using Base::operator();
  CGAL::Bounded_side operator()(const typename K::Point_2& p, const typename K::Point_2& q,
                                const typename K::Point_2& r, const typename K::Point_2& t) const {
    const double *a = Coordinates(p), *b = Coordinates(q), *c = Coordinates(r);
    return ToBoundedSide(InCircle(a, b, c, Coordinates(t)) * Orient2d(a, b, c));
  }
};

template <class K, class Base>
class Orientation_3 : public Base {
 public:
  using Base::operator();
  CGAL::Orientation operator()(const typename K::Point_3& p, const typename K::Point_3& q,
                               const typename K::Point_3& r, const typename K::Point_3& s) const {
    return ToSign(-Orient3d(Coordinates(p), Coordinates(q), Coordinates(r), Coordinates(s)));
  }
  CGAL::Orientation operator()(const typename K::Vector_3& u, const typename K::Vector_3& v,
                               const typename K::Vector_3& w) const {
    return ToSign(Orient3d(Coordinates(u), Coordinates(v), Coordinates(w), kOrigin));
  }
};

template <class K, class Base>
class Coplanar_3 : public Base {
 public:
  using Base::operator();
  bool operator()(const typename K::Point_3& p, const typename K::Point_3& q, const typename K::Point_3& r,
                  const typename K::Point_3& s) const {
    return Orient3d(Coordinates(p), Coordinates(q), Coordinates(r), Coordinates(s)) == 0;
  }
};

// Collinear exactly when the cross product of q - p and r - p vanishes; each
// of its components is an orientation in one coordinate plane.
template <class K, class Base>
class Collinear_3 : public Base {
 public:
  using Base::operator();
  bool operator()(const typename K::Point_3& p, const typename K::Point_3& q, const typename K::Point_3& r) const {
    const double *a = Coordinates(p), *b = Coordinates(q), *c = Coordinates(r);
    for (const Projection& plane : kProjections) {
      if (ProjectedOrient2d(plane, a, b, c) != 0) return false;
    }
    return true;
  }
};

// CGAL's definition: the orientation of p, q, r in the first coordinate plane
// where they are not collinear; with s, whether s lies on the same side of
// the line pq as r (POSITIVE), on it, or on the other side. Both sides of
// the product are taken in the same plane, which is what makes the answer
// independent of the plane for coplanar points.
template <class K, class Base>
class Coplanar_orientation_3 : public Base {
 public:
  using Base::operator();
  CGAL::Orientation operator()(const typename K::Point_3& p, const typename K::Point_3& q,
                               const typename K::Point_3& r) const {
    const double *a = Coordinates(p), *b = Coordinates(q), *c = Coordinates(r);
    int sign = 0;
    for (const Projection& plane : kProjections) {
      sign = ProjectedOrient2d(plane, a, b, c);
      if (sign != 0) break;
    }
    return ToSign(sign);
  }
  CGAL::Orientation operator()(const typename K::Point_3& p, const typename K::Point_3& q,
                               const typename K::Point_3& r, const typename K::Point_3& s) const {
    const double *a = Coordinates(p), *b = Coordinates(q), *c = Coordinates(r), *d = Coordinates(s);
    for (const Projection& plane : kProjections) {
      const int sign = ProjectedOrient2d(plane, a, b, c);
      if (sign != 0) return ToSign(sign * ProjectedOrient2d(plane, a, b, d));
    }
    // p, q, r collinear: outside the predicate's domain (CGAL asserts).
    return CGAL::COLLINEAR;
  }
};

template <class K, class Base>
class Side_of_oriented_sphere_3 : public Base {
 public:
  using Base::operator();
  CGAL::Oriented_side operator()(const typename K::Point_3& p, const typename K::Point_3& q,
                                 const typename K::Point_3& r, const typename K::Point_3& s,
                                 const typename K::Point_3& t) const {
    return ToSign(-InSphere(Coordinates(p), Coordinates(q), Coordinates(r), Coordinates(s), Coordinates(t)));
  }
};

// Both factors are negated against CGAL's conventions; their product is not.
template <class K, class Base>
class Side_of_bounded_sphere_3 : public Base {
 public:
  using Base::operator();
  CGAL::Bounded_side operator()(const typename K::Point_3& p, const typename K::Point_3& q,
                                const typename K::Point_3& r, const typename K::Point_3& s,
                                const typename K::Point_3& t) const {
    const double *a = Coordinates(p), *b = Coordinates(q), *c = Coordinates(r), *d = Coordinates(s);
    return ToBoundedSide(InSphere(a, b, c, d, Coordinates(t)) * Orient3d(a, b, c, d));
  }
};

/// Epick's parts (`Parts`, built for the kernel K) with our functors on
/// top. Each replaced functor derives from Epick's, so the overloads it does
/// not replace keep Epick's answers.
template <class Parts, class K>
class KernelBase : public Parts {
 public:
#define QELEXP_CGAL_PREDICATE(Name, object)                            \
  using Name = CgalDetail::Name<K, typename Parts::Name>; \
  Name object() const { return Name(); }

  QELEXP_CGAL_PREDICATE(Orientation_2, orientation_2_object)
  QELEXP_CGAL_PREDICATE(Left_turn_2, left_turn_2_object)
  QELEXP_CGAL_PREDICATE(Collinear_2, collinear_2_object)
  QELEXP_CGAL_PREDICATE(Side_of_oriented_circle_2, side_of_oriented_circle_2_object)
  QELEXP_CGAL_PREDICATE(Side_of_bounded_circle_2, side_of_bounded_circle_2_object)
  QELEXP_CGAL_PREDICATE(Orientation_3, orientation_3_object)
  QELEXP_CGAL_PREDICATE(Coplanar_3, coplanar_3_object)
  QELEXP_CGAL_PREDICATE(Collinear_3, collinear_3_object)
  QELEXP_CGAL_PREDICATE(Coplanar_orientation_3, coplanar_orientation_3_object)
  QELEXP_CGAL_PREDICATE(Side_of_oriented_sphere_3, side_of_oriented_sphere_3_object)
  QELEXP_CGAL_PREDICATE(Side_of_bounded_sphere_3, side_of_bounded_sphere_3_object)

#undef QELEXP_CGAL_PREDICATE
};

/// Epick's composition, word for word, for the kernel K: double Cartesian
/// types wrapped so that they are K's own, under Epick's static and interval
/// filters.
template <class K>
using EpickParts =
    CGAL::Filtered_kernel_adaptor<
        CGAL::Type_equality_wrapper<typename CGAL::Simple_cartesian<double>::template Base<K>::Type, K>>;

}  // namespace CgalDetail

/// The kernel: Epick's types and constructions, our predicates.
class CgalKernel : public CgalDetail::KernelBase<CgalDetail::EpickParts<CgalKernel>, CgalKernel> {};

}  // namespace QELExpPredicates

namespace CGAL {

// The triangulations walk with plain doubles before they locate exactly, as
// they do for Epick.
template <>
struct Triangulation_structural_filtering_traits<QELExpPredicates::CgalKernel> {
  typedef Tag_true Use_structural_filtering_tag;
};

}  // namespace CGAL

#endif  // QELEXP_CGAL_INCLUDE_QELEXPCGALKERNEL_H
