// The kinds of points the predicates take, each as its row in homogeneous
// coordinates, written once for every number type of ConstructedFilters.h.
//
// Every point is taken in homogeneous coordinates (X, Y[, Z], W): the point is
// (X / W, Y / W[, Z / W]), W > 0. A kind's row is relative to its anchor, its
// first input point: an explicit point e is (0, 0[, 0], 1) relative to
// itself, a constructed one (W (x - a), W) with W its denominator, and X, Y, Z,
// W polynomials in the inputs whose leaves are differences of inputs (or
// inputs taken as they are: weights, parameters). A predicate needs every row
// relative to one origin o, an input point of the query; moving a row there
// costs X + (a - o) W per coordinate, a product and a sum. The constructions
// keep their inputs in the order that makes W > 0.
//
// A constructed point keeps its row as the filter computed it when the point
// was built, with the smallest non-zero leaf of that evaluation, so that a
// query's filter only moves the row to its origin: the kept values are those
// the filter would compute again, in the same floating-point mode. The later
// stages compute the row again from the inputs.
//
// Degrees in the inputs (and k, the rounding count of the filter's bound, see
// ConstructedFilters.h), checked by static_asserts in ConstructedPoints.cpp:
//   intersection of lines a b, c d:  W = (b - a) x (d - c)              2 (k 4)
//     N = (c - a) x (d - c), X = (b - a)x N, Y alike                 3 (k 6)
//   line p q with plane r s t:  n = (s - r) x (t - r)
//     W = n . (q - p)                                                3 (k 8)
//     N = n . (r - p), X = (q - p)x N, Y, Z alike                    4 (k 10)
//   three planes ai bi ci:  ni = (bi - ai) x (ci - ai), di = ni . (ai - a1)
//     W = n1 . (n2 x n3)                                             6 (k 17)
//     (X, Y, Z) = d2 (n3 x n1) + d3 (n1 x n2)                        7 (k 20)
//   point p + t (q - p) of the line p q:  W = 1, X = t (qx - px)     2 (k 2)
//   barycentric (wa a + wb b + wc c) / (wa + wb + wc):
//     W = wa + wb + wc                                               1 (k 2)
//     X = wb (bx - ax) + wc (cx - ax)                                2 (k 3)
#ifndef QELEXP_PREDICATES_CONSTRUCTEDKINDS_H
#define QELEXP_PREDICATES_CONSTRUCTEDKINDS_H

#include "ConstructedFilters.h"
#include "qelexp_predicates.h"

#include <cstddef>
#include <bit>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace QELExpPredicates::Detail::Constructed {

// Kinds, as the public enumerations number them.
constexpr unsigned kExplicit = 0;
constexpr unsigned kIntersection = 1;
constexpr unsigned kLinePlane = 1;
constexpr unsigned kThreePlanes = 2;
constexpr unsigned kOnLine = 3;
constexpr unsigned kBarycentric = 4;

/// Doubles a point stores: its inputs, and the values its filter keeps (the
/// entries of its row, value and permanent, then the smallest non-zero leaf).
constexpr int kInputs2 = 9;
constexpr int kKept2 = 7;
constexpr int kInputs3 = 27;
constexpr int kKept3 = 9;

/// A point as the predicates read it, for both interfaces: the C struct,
/// which the C++ classes hold. Its kind is numbered as the public
/// enumerations, its inputs are finite and in the order that makes a
/// constructed point's denominator positive, and `kept` holds the values its
/// filter kept.
template <int kDimension>
struct StoredOf;
template <>
struct StoredOf<2> {
  using Type = qelexp_point2;
};
template <>
struct StoredOf<3> {
  using Type = qelexp_point3;
};
template <int kDimension>
using Stored = typename StoredOf<kDimension>::Type;

static_assert(sizeof(qelexp_point2::coordinates) == kInputs2 * sizeof(double));
static_assert(sizeof(qelexp_point2::kept) == kKept2 * sizeof(double));
static_assert(sizeof(qelexp_point3::coordinates) == kInputs3 * sizeof(double));
static_assert(sizeof(qelexp_point3::kept) == kKept3 * sizeof(double));

// --- rows and vectors ------------------------------------------------------------
//
// Built with braces from their entries, whose types they deduce: an entry
// computed in place is then never moved, which on the exact path would be a
// call per dyadic number.

template <class X, class Y, class W>
struct Row2 {
  X x;
  Y y;
  W w;
};

template <class X, class Y, class Z, class W>
struct Row3 {
  X x;
  Y y;
  Z z;
  W w;
};

// The deductions C++20 makes for aggregates, spelled out for compilers that
// do not make them yet (clang before 17).
template <class X, class Y, class W>
Row2(X, Y, W) -> Row2<X, Y, W>;
template <class X, class Y, class Z, class W>
Row3(X, Y, Z, W) -> Row3<X, Y, Z, W>;

/// A row whose entries all have one type.
template <class T, int kDimension>
struct UniformRowOf;
template <class T>
struct UniformRowOf<T, 2> {
  using Type = Row2<T, T, T>;
};
template <class T>
struct UniformRowOf<T, 3> {
  using Type = Row3<T, T, T, T>;
};
template <class T, int kDimension>
using UniformRow = typename UniformRowOf<T, kDimension>::Type;

template <class T>
struct Vector3 {
  T x, y, z;
};
template <class T>
Vector3(T, T, T) -> Vector3<T>;

template <class Leaves>
auto DifferenceVector(Leaves& leaf, const double* a, const double* b) {
  auto [x, y] = leaf.Plane(a, b);
  return Vector3{std::move(x), std::move(y), leaf(a[2], b[2])};
}

template <class A, class B, class C, class D>
auto Cross(const A& ax, const B& ay, const C& bx, const D& by) {
  return ax * by - ay * bx;
}

template <class T, class U>
auto Cross(const Vector3<T>& u, const Vector3<U>& v) {
  return Vector3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

template <class T, class U>
auto Dot(const Vector3<T>& u, const Vector3<U>& v) {
  return u.x * v.x + u.y * v.y + u.z * v.z;
}

template <class Leaves>
auto PlaneNormal(Leaves& leaf, const double* a) {
  return Cross(DifferenceVector(leaf, a + 3, a), DifferenceVector(leaf, a + 6, a));
}

// --- the kinds ---------------------------------------------------------------------
//
// Each kind: its public number, its dimension, the doubles it stores, and its
// row relative to its anchor. A constructed kind with a denominator also
// names what it refuses and how it turns its denominator positive: two of its
// input points exchanged (kFirst, kSecond, each kLength doubles) or its
// weights negated.

struct ExplicitPoint2 {
  static constexpr unsigned kId = kExplicit;
  static constexpr int kDimension = 2;
  static constexpr int kDoubles = 2;
  static constexpr bool kIsExplicit = true;
};

struct ExplicitPoint3 {
  static constexpr unsigned kId = kExplicit;
  static constexpr int kDimension = 3;
  static constexpr int kDoubles = 3;
  static constexpr bool kIsExplicit = true;
};

/// The line a b with the line c d: a, b, c, d at 0, 2, 4, 6.
struct IntersectionPoint {
  static constexpr unsigned kId = kIntersection;
  static constexpr int kDimension = 2;
  static constexpr int kDoubles = 8;
  static constexpr bool kIsExplicit = false;
  static constexpr bool kHasDenominator = true;
  static constexpr const char* kDegenerate =
      "QELExpPredicates: the lines are parallel, coincide, or one of them is given by two equal points";
  // c and d exchanged: the same line, the opposite direction.
  static constexpr int kFirst = 4, kSecond = 6, kLength = 2;

  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    const auto [ux, uy] = leaf.Plane(c + 2, c);
    const auto [vx, vy] = leaf.Plane(c + 6, c + 4);
    return Cross(ux, uy, vx, vy);
  }
  template <class Leaves>
  static auto Row(Leaves& leaf, const double* c) {
    const auto [ux, uy] = leaf.Plane(c + 2, c);      // b - a
    const auto [vx, vy] = leaf.Plane(c + 6, c + 4);  // d - c
    const auto [wx, wy] = leaf.Plane(c + 4, c);      // c - a
    auto w = Cross(ux, uy, vx, vy);
    const auto n = Cross(wx, wy, vx, vy);
    return Row2{ux * n, uy * n, std::move(w)};
  }
};

/// The point p + t (q - p) of the line p q: p, q at 0, 2, t at 4.
struct OnLinePoint2 {
  static constexpr unsigned kId = kOnLine;
  static constexpr int kDimension = 2;
  static constexpr int kDoubles = 5;
  static constexpr bool kIsExplicit = false;
  static constexpr bool kHasDenominator = false;

  template <class Leaves>
  static auto Row(Leaves& leaf, const double* c) {
    const auto [ux, uy] = leaf.Plane(c + 2, c);
    const auto t = leaf.Value(c[4]);
    return Row2{t * ux, t * uy, One{}};
  }
};

/// (wa a + wb b + wc c) / (wa + wb + wc): a, b, c at 0, 2, 4, the weights
/// at 6, 7, 8.
struct BarycentricPoint2 {
  static constexpr unsigned kId = kBarycentric;
  static constexpr int kDimension = 2;
  static constexpr int kDoubles = 9;
  static constexpr bool kIsExplicit = false;
  static constexpr bool kHasDenominator = true;
  static constexpr const char* kDegenerate = "QELExpPredicates: the weights sum to zero";
  static constexpr int kWeights = 6;

  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    return (leaf.Value(c[6]) + leaf.Value(c[7])) + leaf.Value(c[8]);
  }
  template <class Leaves>
  static auto Row(Leaves& leaf, const double* c) {
    const auto [ux, uy] = leaf.Plane(c + 2, c);  // b - a
    const auto [vx, vy] = leaf.Plane(c + 4, c);  // c - a
    const auto wa = leaf.Value(c[6]), wb = leaf.Value(c[7]), wc = leaf.Value(c[8]);
    return Row2{wb * ux + wc * vx, wb * uy + wc * vy, (wa + wb) + wc};
  }
};

/// The line p q with the plane r s t: p, q, r, s, t at 0, 3, 6, 9, 12.
struct LinePlanePoint {
  static constexpr unsigned kId = kLinePlane;
  static constexpr int kDimension = 3;
  static constexpr int kDoubles = 15;
  static constexpr bool kIsExplicit = false;
  static constexpr bool kHasDenominator = true;
  static constexpr const char* kDegenerate =
      "QELExpPredicates: the line is parallel to the plane or lies in it, or the line or the plane is not "
      "defined by its points";
  // s and t exchanged: the same plane, the opposite normal.
  static constexpr int kFirst = 9, kSecond = 12, kLength = 3;

  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    return Dot(PlaneNormal(leaf, c + 6), DifferenceVector(leaf, c + 3, c));
  }
  template <class Leaves>
  static auto Row(Leaves& leaf, const double* c) {
    const auto u = DifferenceVector(leaf, c + 3, c);  // q - p
    const auto normal = PlaneNormal(leaf, c + 6);
    auto w = Dot(normal, u);
    const auto n = Dot(normal, DifferenceVector(leaf, c + 6, c));  // n . (r - p)
    return Row3{u.x * n, u.y * n, u.z * n, std::move(w)};
  }
};

/// The planes a1 b1 c1, a2 b2 c2, a3 b3 c3: at 0, 3, ..., 24.
struct ThreePlanesPoint {
  static constexpr unsigned kId = kThreePlanes;
  static constexpr int kDimension = 3;
  static constexpr int kDoubles = 27;
  static constexpr bool kIsExplicit = false;
  static constexpr bool kHasDenominator = true;
  static constexpr const char* kDegenerate =
      "QELExpPredicates: the three planes have no single common point, or one of them is not defined by its "
      "points";
  // b1 and c1 exchanged: the same first plane, the opposite normal.
  static constexpr int kFirst = 3, kSecond = 6, kLength = 3;

  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    return Dot(PlaneNormal(leaf, c), Cross(PlaneNormal(leaf, c + 9), PlaneNormal(leaf, c + 18)));
  }
  template <class Leaves>
  static auto Row(Leaves& leaf, const double* c) {
    const auto n1 = PlaneNormal(leaf, c), n2 = PlaneNormal(leaf, c + 9), n3 = PlaneNormal(leaf, c + 18);
    // The columns of the adjugate of the matrix of normals: ni . cj = W when
    // i == j and 0 otherwise; d1 = n1 . (a1 - a1) vanishes.
    const auto c1 = Cross(n2, n3), c2 = Cross(n3, n1), c3 = Cross(n1, n2);
    auto w = Dot(n1, c1);
    const auto d2 = Dot(n2, DifferenceVector(leaf, c + 9, c));
    const auto d3 = Dot(n3, DifferenceVector(leaf, c + 18, c));
    return Row3{d2 * c2.x + d3 * c3.x, d2 * c2.y + d3 * c3.y, d2 * c2.z + d3 * c3.z, std::move(w)};
  }
};

/// The point p + t (q - p) of the line p q: p, q at 0, 3, t at 6.
struct OnLinePoint3 {
  static constexpr unsigned kId = kOnLine;
  static constexpr int kDimension = 3;
  static constexpr int kDoubles = 7;
  static constexpr bool kIsExplicit = false;
  static constexpr bool kHasDenominator = false;

  template <class Leaves>
  static auto Row(Leaves& leaf, const double* c) {
    const auto u = DifferenceVector(leaf, c + 3, c);
    const auto t = leaf.Value(c[6]);
    return Row3{t * u.x, t * u.y, t * u.z, One{}};
  }
};

/// (wa a + wb b + wc c) / (wa + wb + wc): a, b, c at 0, 3, 6, the weights at
/// 9, 10, 11.
struct BarycentricPoint3 {
  static constexpr unsigned kId = kBarycentric;
  static constexpr int kDimension = 3;
  static constexpr int kDoubles = 12;
  static constexpr bool kIsExplicit = false;
  static constexpr bool kHasDenominator = true;
  static constexpr const char* kDegenerate = "QELExpPredicates: the weights sum to zero";
  static constexpr int kWeights = 9;

  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    return (leaf.Value(c[9]) + leaf.Value(c[10])) + leaf.Value(c[11]);
  }
  template <class Leaves>
  static auto Row(Leaves& leaf, const double* c) {
    const auto u = DifferenceVector(leaf, c + 3, c);  // b - a
    const auto v = DifferenceVector(leaf, c + 6, c);  // c - a
    const auto wa = leaf.Value(c[9]), wb = leaf.Value(c[10]), wc = leaf.Value(c[11]);
    return Row3{wb * u.x + wc * v.x, wb * u.y + wc * v.y, wb * u.z + wc * v.z, (wa + wb) + wc};
  }
};

/// The kinds of a dimension in a dense order, explicit first, and the dense
/// index of a public kind number.
template <int kDimension>
struct KindsOf;

template <>
struct KindsOf<2> {
  using List = std::tuple<ExplicitPoint2, IntersectionPoint, OnLinePoint2, BarycentricPoint2>;
  static constexpr unsigned kCount = 4;
  static constexpr unsigned Dense(unsigned id) { return id - (id > kIntersection ? 1u : 0u); }
  static constexpr bool Valid(int id) { return id == 0 || id == 1 || id == 3 || id == 4; }
};

template <>
struct KindsOf<3> {
  using List = std::tuple<ExplicitPoint3, LinePlanePoint, ThreePlanesPoint, OnLinePoint3, BarycentricPoint3>;
  static constexpr unsigned kCount = 5;
  static constexpr unsigned Dense(unsigned id) { return id; }
  static constexpr bool Valid(int id) { return id >= 0 && id <= 4; }
};

template <int kDimension, unsigned kDense>
using KindAt = std::tuple_element_t<kDense, typename KindsOf<kDimension>::List>;

// --- kept rows --------------------------------------------------------------------

/// The row of a kind as the filter computes it.
template <class Kind>
using FilterRow = decltype(Kind::Row(std::declval<FilterLeaves&>(), nullptr));

template <class T>
constexpr bool kIsConstant = std::is_same_v<T, Zero> || std::is_same_v<T, One>;

template <class T>
T LoadEntry(const double*& kept) {
  if constexpr (kIsConstant<T>) {
    return T{};
  } else {
    const T entry{Load(kept)};
    kept += 2;
    return entry;
  }
}

template <class T>
void StoreEntry(double*& kept, const T& entry, PairBits flip) {
  if constexpr (!kIsConstant<T>) {
    Store(kept, std::bit_cast<Pair>(std::bit_cast<PairBits>(entry.vp) ^ flip));
    kept += 2;
  }
}

template <class T>
bool EntryFinite(const T& entry) {
  if constexpr (kIsConstant<T>) {
    return true;
  } else {
    return entry.vp[1] <= DBL_MAX;  // false for infinities and NaNs
  }
}

/// The row a point of the kind kept, its smallest non-zero leaf noted by
/// the leaves.
template <class Kind, class Leaves>
auto KeptRow(Leaves& leaf, const double* kept) {
  using R = FilterRow<Kind>;
  const double* p = kept;
  if constexpr (Kind::kDimension == 2) {
    auto x = LoadEntry<decltype(R::x)>(p);
    auto y = LoadEntry<decltype(R::y)>(p);
    auto w = LoadEntry<decltype(R::w)>(p);
    leaf.Kept(*p);
    return R{x, y, w};
  } else {
    auto x = LoadEntry<decltype(R::x)>(p);
    auto y = LoadEntry<decltype(R::y)>(p);
    auto z = LoadEntry<decltype(R::z)>(p);
    auto w = LoadEntry<decltype(R::w)>(p);
    leaf.Kept(*p);
    return R{x, y, z, w};
  }
}

/// Keeps the row the construction computed, negated when the construction
/// turned its denominator positive (negative is true then; the negated
/// evaluation is that of the same polynomial, with the same permanent), and
/// the smallest non-zero leaf after it.
template <class Kind>
void KeepRow(double* kept, const FilterRow<Kind>& row, bool negative, double smallestNonZero) {
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(negative);
  const PairBits flip = {mask & 0x8000000000000000u, 0};
  double* p = kept;
  StoreEntry(p, row.x, flip);
  StoreEntry(p, row.y, flip);
  if constexpr (Kind::kDimension == 3) StoreEntry(p, row.z, flip);
  StoreEntry(p, row.w, flip);
  *p = smallestNonZero;
}

template <class Kind>
bool RowFinite(const FilterRow<Kind>& row) {
  // Every entry tested, without a branch between them.
  if constexpr (Kind::kDimension == 2) {
    return (int{EntryFinite(row.x)} & int{EntryFinite(row.y)} & int{EntryFinite(row.w)}) != 0;
  } else {
    return (int{EntryFinite(row.x)} & int{EntryFinite(row.y)} & int{EntryFinite(row.z)} & int{EntryFinite(row.w)}) !=
           0;
  }
}

/// The row of a constructed point relative to its anchor: kept by the point
/// for the filter, computed from the inputs by the other stages.
template <class Kind, class Leaves>
auto AnchoredRow(Leaves& leaf, const Stored<Kind::kDimension>& p) {
  if constexpr (Leaves::kKeptRows) {
    return KeptRow<Kind>(leaf, p.kept);
  } else {
    return Kind::Row(leaf, p.coordinates);
  }
}

/// A row relative to the anchor a, moved to the origin o. The braces
/// evaluate in order, so W is read before it moves into the result.
template <class Leaves, class X, class Y, class W>
auto Moved(Leaves& leaf, Row2<X, Y, W>&& r, const double* a, const double* o) {
  const auto [ex, ey] = leaf.Plane(a, o);
  return Row2{r.x + ex * r.w, r.y + ey * r.w, std::move(r.w)};
}

template <class Leaves, class X, class Y, class Z, class W>
auto Moved(Leaves& leaf, Row3<X, Y, Z, W>&& r, const double* a, const double* o) {
  const auto e = DifferenceVector(leaf, a, o);
  return Row3{r.x + e.x * r.w, r.y + e.y * r.w, r.z + e.z * r.w, std::move(r.w)};
}

template <class Leaves>
auto ExplicitRow(Leaves& leaf, const double* p, const double* o, std::integral_constant<int, 2>) {
  auto [x, y] = leaf.Plane(p, o);
  return Row2{std::move(x), std::move(y), One{}};
}

template <class Leaves>
auto ExplicitRow(Leaves& leaf, const double* p, const double* o, std::integral_constant<int, 3>) {
  auto e = DifferenceVector(leaf, p, o);
  return Row3{std::move(e.x), std::move(e.y), std::move(e.z), One{}};
}

inline Row2<Zero, Zero, One> OriginRow(std::integral_constant<int, 2>) { return {}; }
inline Row3<Zero, Zero, Zero, One> OriginRow(std::integral_constant<int, 3>) { return {}; }

/// How a point's row relates to the query's origin.
enum class Place { kOrigin, kAnchorIsOrigin, kElsewhere };

/// The row of point p of the kind relative to the origin o.
template <class Kind, Place kPlace, class Leaves>
auto RowAt(Leaves& leaf, const Stored<Kind::kDimension>& p, const double* o) {
  constexpr std::integral_constant<int, Kind::kDimension> kDimension{};
  if constexpr (kPlace == Place::kOrigin) {
    return OriginRow(kDimension);
  } else if constexpr (Kind::kIsExplicit) {
    return ExplicitRow(leaf, p.coordinates, o, kDimension);
  } else if constexpr (kPlace == Place::kAnchorIsOrigin) {
    return AnchoredRow<Kind>(leaf, p);
  } else {
    return Moved(leaf, AnchoredRow<Kind>(leaf, p), p.coordinates, o);
  }
}

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDKINDS_H
