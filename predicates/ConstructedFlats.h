// Zeros by construction: an orientation of points that lie, by the way they
// were constructed, on one line (or, in space, one plane) is zero, exactly,
// without any arithmetic. A point lies on the flats its construction names:
// an intersection on both its lines, a line-plane point on its line and its
// plane, a three-plane point on its three planes, a point of a line on that
// line, a barycentric point of space on its triangle's plane, an explicit
// point on itself. Mesh booleans ask exactly this all the time (the crossing
// of an edge with a triangle against that triangle), and no floating-point
// stage can tell such a zero from a small value; so before the exact path, a
// query whose filters could not decide is tested for it, with comparisons of
// input coordinates only.
//
// A flat is the affine hull of up to three input points; it may be of lower
// dimension than it looks (two equal points, three collinear ones), which only
// makes it smaller, and a point in it is still in it. A point x lies in flat F
// when one of x's flats has all its defining points among F's: then x's flat,
// and x, are in F's hull.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDFLATS_H
#define QELEXP_PREDICATES_CONSTRUCTEDFLATS_H

#include "ConstructedKinds.h"

namespace QELExpPredicates::Detail::Constructed {

struct Flat {
  const double* points[3];
  int count;
};

/// The flats point p lies on by construction, at most three.
template <int kDimension>
int FlatsOf(const Stored<kDimension>& p, Flat (&flats)[3]) {
  const double* c = p.coordinates;
  constexpr int d = kDimension;
  switch (p.kind) {
    case kExplicit: flats[0] = {{c, nullptr, nullptr}, 1}; return 1;
    case kOnLine: flats[0] = {{c, c + d, nullptr}, 2}; return 1;
    default: break;
  }
  if constexpr (kDimension == 2) {
    if (p.kind != kIntersection) return 0;  // a barycentric point of the plane: the whole plane
    flats[0] = {{c, c + 2, nullptr}, 2};
    flats[1] = {{c + 4, c + 6, nullptr}, 2};
    return 2;
  } else {
    switch (p.kind) {
      case kLinePlane:
        flats[0] = {{c, c + 3, nullptr}, 2};
        flats[1] = {{c + 6, c + 9, c + 12}, 3};
        return 2;
      case kThreePlanes:
        for (int i = 0; i < 3; ++i) flats[i] = {{c + 9 * i, c + 9 * i + 3, c + 9 * i + 6}, 3};
        return 3;
      default: flats[0] = {{c, c + 3, c + 6}, 3}; return 1;  // barycentric
    }
  }
}

template <int kDimension>
bool SamePoint(const double* a, const double* b) {
  for (int i = 0; i < kDimension; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// Whether every defining point of g is one of f's.
template <int kDimension>
bool Within(const Flat& g, const Flat& f) {
  for (int i = 0; i < g.count; ++i) {
    bool found = false;
    for (int j = 0; j < f.count && !found; ++j) found = SamePoint<kDimension>(g.points[i], f.points[j]);
    if (!found) return false;
  }
  return true;
}

template <int kDimension>
bool LiesIn(const Stored<kDimension>& p, const Flat& f) {
  Flat flats[3];
  const int n = FlatsOf<kDimension>(p, flats);
  for (int i = 0; i < n; ++i) {
    if (Within<kDimension>(flats[i], f)) return true;
  }
  return false;
}

/// Whether at least `needed` of the n points lie in one flat of at most
/// `maxPoints` defining points taken from the points' own flats.
template <int kDimension>
bool ShareAFlat(const Stored<kDimension>* const* p, int n, int needed, int maxPoints) {
  for (int i = 0; i < n; ++i) {
    Flat flats[3];
    const int m = FlatsOf<kDimension>(*p[i], flats);
    for (int k = 0; k < m; ++k) {
      if (flats[k].count > maxPoints) continue;
      int in = 0;
      for (int j = 0; j < n && in + (n - j) >= needed; ++j) in += j == i || LiesIn<kDimension>(*p[j], flats[k]);
      if (in >= needed) return true;
    }
  }
  return false;
}

/// Whether the orientation of the points is zero by construction: in the
/// plane (or of points of space projected on a coordinate plane), all three
/// on one line; in space, all four on one plane, or three on one line.
template <int kDimension>
bool CollinearByConstruction(const Stored<kDimension>* const* p) {
  return ShareAFlat<kDimension>(p, 3, 3, 2);
}

inline bool CoplanarByConstruction(const Stored<3>* const* p) {
  return ShareAFlat<3>(p, 4, 4, 3) || ShareAFlat<3>(p, 4, 3, 2);
}

/// The doubles a point of the kind stores.
template <int kDimension, unsigned kDense = 0>
int InputCount(unsigned kind) {
  if constexpr (kDense < KindsOf<kDimension>::kCount) {
    if (KindsOf<kDimension>::Dense(kind) == kDense) return KindAt<kDimension, kDense>::kDoubles;
    return InputCount<kDimension, kDense + 1>(kind);
  } else {
    return 0;
  }
}

/// Whether two of the points are the same point by construction: the same
/// kind built from the same inputs. An alternating predicate of them is zero.
template <int kDimension, int kArity>
bool RepeatedPoint(const Stored<kDimension>* const* p) {
  for (int i = 0; i < kArity; ++i) {
    for (int j = i + 1; j < kArity; ++j) {
      if (p[i]->kind != p[j]->kind) continue;
      const int n = InputCount<kDimension>(static_cast<unsigned>(p[i]->kind));
      bool same = true;
      for (int k = 0; k < n && same; ++k) same = p[i]->coordinates[k] == p[j]->coordinates[k];
      if (same) return true;
    }
  }
  return false;
}

/// What a predicate's zeros by construction are.
enum class Zeros { kNone, kCollinear, kCoplanar };

/// Whether the query of predicate P is zero by construction.
template <class P>
bool ZeroByConstruction(const Stored<P::kDimension>* const* p) {
  if constexpr (P::kZeros == Zeros::kCollinear) {
    if (CollinearByConstruction<P::kDimension>(p)) return true;
  } else if constexpr (P::kZeros == Zeros::kCoplanar) {
    if (CoplanarByConstruction(p)) return true;
  }
  if constexpr (P::kAlternating) {
    return RepeatedPoint<P::kDimension, P::kArity>(p);
  } else {
    return false;
  }
}

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDFLATS_H
