// The constructions of points: the inputs checked and stored, the
// denominator's sign decided (filter, second stage, exact path) and made
// positive, and the filter's row kept for the queries. Then the C++ interface
// on them. See QELExpConstructedPredicates.h for the contracts and
// ConstructedKinds.h for the rows.
#include "QELExpConstructedPredicates.h"

#include "ConstructedDispatch.h"
#include "ConstructedStages.h"

#include <QELExpArenaGuard.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace QELExpPredicates::Detail::Constructed {
namespace {

// The degrees and rounding counts that ConstructedKinds.h lists; the bounds'
// constants follow from them (ConstructedFilters.h): the filter's factor is
// (k + 1) eps, its smallest leaf 2^-floor(960 / degree).
template <class B, int kDegree, int kRoundings>
constexpr bool kIs = B::kDegree == kDegree && B::kRoundings == kRoundings;

static_assert(kIs<decltype(FilterRow<IntersectionPoint>::w), 2, 4>);
static_assert(kIs<decltype(FilterRow<IntersectionPoint>::x), 3, 6>);
static_assert(kIs<decltype(FilterRow<LinePlanePoint>::w), 3, 8>);
static_assert(kIs<decltype(FilterRow<LinePlanePoint>::x), 4, 10>);
static_assert(kIs<decltype(FilterRow<ThreePlanesPoint>::w), 6, 17>);
static_assert(kIs<decltype(FilterRow<ThreePlanesPoint>::x), 7, 20>);
static_assert(kIs<decltype(FilterRow<OnLinePoint3>::x), 2, 2>);
static_assert(kIs<decltype(FilterRow<BarycentricPoint3>::w), 1, 2>);
static_assert(kIs<decltype(FilterRow<BarycentricPoint3>::x), 2, 3>);

// What follows an undecided filter on a denominator, out of line so that the
// construction stays small. An input the filter could not use may be
// non-finite: this is where that is found.
template <class Kind>
[[gnu::noinline]] int DenominatorPastFilter(const double* c) {
  CheckFinite(c, Kind::kDoubles);
  if (ExtendedStageAvailable()) {
    const int s = ExtendedFilter<true>([c](auto& leaf) { return Kind::Denominator(leaf, c); });
    if (s != kUndecided) return s;
  }
  ++tCounts.exact;
  const QELExpArenaGuard guard;
  const ExactLeaves leaf;
  return static_cast<int>(Kind::Denominator(leaf, c).Sign());
}

// Exchanges the two points of the kind when the denominator is negative,
// without a branch: its sign is random on random inputs. The x and y of each
// point move as one 16-byte value, as the filters read them.
template <class Kind>
void Exchange(double* c, bool negative) {
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(negative);
  const PairBits both = {mask, mask};
  const PairBits x = std::bit_cast<PairBits>(Load(c + Kind::kFirst));
  const PairBits y = std::bit_cast<PairBits>(Load(c + Kind::kSecond));
  const PairBits flip = (x ^ y) & both;
  Store(c + Kind::kFirst, std::bit_cast<Pair>(x ^ flip));
  Store(c + Kind::kSecond, std::bit_cast<Pair>(y ^ flip));
  if constexpr (Kind::kLength == 3) {
    const std::uint64_t z = std::bit_cast<std::uint64_t>(c[Kind::kFirst + 2]);
    const std::uint64_t w = std::bit_cast<std::uint64_t>(c[Kind::kSecond + 2]);
    const std::uint64_t zw = (z ^ w) & mask;
    c[Kind::kFirst + 2] = std::bit_cast<double>(z ^ zw);
    c[Kind::kSecond + 2] = std::bit_cast<double>(w ^ zw);
  }
}

template <class Kind>
void Reorient(double* c, bool negative) {
  if constexpr (requires { Kind::kWeights; }) {
    // The weights negated: the same point, exactly.
    const std::uint64_t sign = (0 - static_cast<std::uint64_t>(negative)) & 0x8000000000000000u;
    for (int i = 0; i < 3; ++i) {
      double& w = c[Kind::kWeights + i];
      w = std::bit_cast<double>(std::bit_cast<std::uint64_t>(w) ^ sign);
    }
  } else {
    Exchange<Kind>(c, negative);
  }
}

// A zero leaf, which axis-aligned inputs often have, does not count: the
// smallest non-zero one is what the queries need.
template <class Kind>
[[gnu::noinline, gnu::cold]] double SmallestNonZeroLeafOf(const double* c) {
  NonZeroLeaves leaf;
  Kind::Row(leaf, c);
  return leaf.Smallest();
}

template <class Kind>
[[gnu::flatten]] void Build(double* c, double* kept) {
  FilterLeaves leaf;
  const FilterRow<Kind> row = Kind::Row(leaf, c);
  double smallest = leaf.Smallest();
  if (smallest == 0.0) [[unlikely]]
    smallest = SmallestNonZeroLeafOf<Kind>(c);
  // Every input is a leaf of the row, so a non-finite one leaves a permanent
  // that is not finite; so does an overflow, which the check lets pass.
  if (!RowFinite<Kind>(row)) [[unlikely]]
    CheckFinite(c, Kind::kDoubles);
  bool negative = false;
  if constexpr (Kind::kHasDenominator) {
    int s = smallest >= SmallestLeaf(row.w) ? Decide(row.w) : kUndecided;
    if (s == kUndecided) [[unlikely]]
      s = DenominatorPastFilter<Kind>(c);
    if (s == 0) throw std::invalid_argument(Kind::kDegenerate);
    negative = s < 0;
    Reorient<Kind>(c, negative);
  }
  KeepRow<Kind>(kept, row, negative, smallest);
}

struct Construction {
  unsigned kind;
  double* coordinates;
  double* kept;
};

template <int kDimension, unsigned kDense = 1>
void BuildOf(const Construction& c) {
  if constexpr (kDense < KindsOf<kDimension>::kCount) {
    if (KindsOf<kDimension>::Dense(c.kind) == kDense) {
      Build<KindAt<kDimension, kDense>>(c.coordinates, c.kept);
    } else {
      BuildOf<kDimension, kDense + 1>(c);
    }
  }
}

template <int kDimension>
int BuildInDefaultEnvironment(const Construction* c) {
  BuildOf<kDimension>(*c);
  return 0;
}

}  // namespace

// On the bits, not with a floating-point comparison: the explicit points are
// checked in the caller's environment, where a comparison of a subnormal
// would trap if the caller has unmasked the denormal-operand exception.
void CheckFinite(const double* p, int n) {
  constexpr std::uint64_t kExponent = 0x7FF0000000000000u;
  for (int i = 0; i < n; ++i) {
    if ((std::bit_cast<std::uint64_t>(p[i]) & kExponent) == kExponent) {
      throw std::domain_error("QELExpPredicates: a coordinate is an infinity or a NaN");
    }
  }
}

void Construct(int dimension, unsigned kind, double* coordinates, double* kept) {
  const Construction c{kind, coordinates, kept};
  if (dimension == 2) {
    InAnyEnvironment<const Construction*, BuildInDefaultEnvironment<2>>(&c);
  } else {
    InAnyEnvironment<const Construction*, BuildInDefaultEnvironment<3>>(&c);
  }
}

}  // namespace QELExpPredicates::Detail::Constructed

namespace QELExpPredicates {

struct Detail::Constructed::PointAccess {
  template <class Point>
  static const auto* Data(const Point& p) {
    return &p.data_;
  }
  template <class Point>
  static auto* Data(Point& p) {
    return &p.data_;
  }
};

namespace {

namespace Constructed = Detail::Constructed;
using Constructed::PointAccess;

// The x and y of a point in one 16-byte move: the filters read them back the
// same way, and a 16-byte load of two separate 8-byte stores would stall.
void Copy2(double* out, const double* p) { std::memcpy(out, p, 2 * sizeof(double)); }

void Copy3(double* out, const double* p) {
  Copy2(out, p);
  out[2] = p[2];
}

template <class P, class... Point>
int SignOf(const Point&... points) {
  const Constructed::Points<P> p[] = {PointAccess::Data(points)...};
  return Constructed::Sign<P>(p);
}

template <class P, class... Point>
int ExactSignOf(const Point&... points) {
  const Constructed::Points<P> p[] = {PointAccess::Data(points)...};
  return Constructed::ExactOnlySign<P>(p);
}

}  // namespace

Point2 Point2::Explicit(const double* p) {
  Constructed::CheckFinite(p, 2);
  Point2 point(Kind::kExplicit);
  Copy2(point.data_.coordinates, p);
  return point;
}

Point2 Point2::Intersection(const double* a, const double* b, const double* c, const double* d) {
  Point2 point(Kind::kIntersection);
  Copy2(point.data_.coordinates, a);
  Copy2(point.data_.coordinates + 2, b);
  Copy2(point.data_.coordinates + 4, c);
  Copy2(point.data_.coordinates + 6, d);
  Constructed::Construct(2, Constructed::kIntersection, point.data_.coordinates, point.data_.kept);
  return point;
}

Point2 Point2::OnLine(const double* p, const double* q, double t) {
  Point2 point(Kind::kOnLine);
  Copy2(point.data_.coordinates, p);
  Copy2(point.data_.coordinates + 2, q);
  point.data_.coordinates[4] = t;
  Constructed::Construct(2, Constructed::kOnLine, point.data_.coordinates, point.data_.kept);
  return point;
}

Point2 Point2::Barycentric(const double* a, const double* b, const double* c, double wa, double wb, double wc) {
  Point2 point(Kind::kBarycentric);
  Copy2(point.data_.coordinates, a);
  Copy2(point.data_.coordinates + 2, b);
  Copy2(point.data_.coordinates + 4, c);
  point.data_.coordinates[6] = wa;
  point.data_.coordinates[7] = wb;
  point.data_.coordinates[8] = wc;
  Constructed::Construct(2, Constructed::kBarycentric, point.data_.coordinates, point.data_.kept);
  return point;
}

Point3 Point3::Explicit(const double* p) {
  Constructed::CheckFinite(p, 3);
  Point3 point(Kind::kExplicit);
  Copy3(point.data_.coordinates, p);
  return point;
}

Point3 Point3::LinePlane(const double* p, const double* q, const double* r, const double* s, const double* t) {
  Point3 point(Kind::kLinePlane);
  const double* const points[5] = {p, q, r, s, t};
  for (int i = 0; i < 5; ++i) Copy3(point.data_.coordinates + 3 * i, points[i]);
  Constructed::Construct(3, Constructed::kLinePlane, point.data_.coordinates, point.data_.kept);
  return point;
}

Point3 Point3::ThreePlanes(const double* a1, const double* b1, const double* c1, const double* a2, const double* b2,
                           const double* c2, const double* a3, const double* b3, const double* c3) {
  Point3 point(Kind::kThreePlanes);
  const double* const points[9] = {a1, b1, c1, a2, b2, c2, a3, b3, c3};
  for (int i = 0; i < 9; ++i) Copy3(point.data_.coordinates + 3 * i, points[i]);
  Constructed::Construct(3, Constructed::kThreePlanes, point.data_.coordinates, point.data_.kept);
  return point;
}

Point3 Point3::OnLine(const double* p, const double* q, double t) {
  Point3 point(Kind::kOnLine);
  Copy3(point.data_.coordinates, p);
  Copy3(point.data_.coordinates + 3, q);
  point.data_.coordinates[6] = t;
  Constructed::Construct(3, Constructed::kOnLine, point.data_.coordinates, point.data_.kept);
  return point;
}

Point3 Point3::Barycentric(const double* a, const double* b, const double* c, double wa, double wb, double wc) {
  Point3 point(Kind::kBarycentric);
  Copy3(point.data_.coordinates, a);
  Copy3(point.data_.coordinates + 3, b);
  Copy3(point.data_.coordinates + 6, c);
  point.data_.coordinates[9] = wa;
  point.data_.coordinates[10] = wb;
  point.data_.coordinates[11] = wc;
  Constructed::Construct(3, Constructed::kBarycentric, point.data_.coordinates, point.data_.kept);
  return point;
}

// --- predicates -------------------------------------------------------------------

namespace C = Constructed;

int Orient2d(const Point2& a, const Point2& b, const Point2& c) { return SignOf<C::Orient2dPredicate>(a, b, c); }
int Orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  return SignOf<C::Orient3dPredicate>(a, b, c, d);
}
int InCircle(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
  return SignOf<C::InCirclePredicate>(a, b, c, d);
}
int InSphere(const Point3& a, const Point3& b, const Point3& c, const Point3& d, const Point3& e) {
  return SignOf<C::InSpherePredicate>(a, b, c, d, e);
}
int Orient2dXY(const Point3& a, const Point3& b, const Point3& c) { return SignOf<C::OrientXYPredicate>(a, b, c); }
int Orient2dYZ(const Point3& a, const Point3& b, const Point3& c) { return SignOf<C::OrientYZPredicate>(a, b, c); }
int Orient2dZX(const Point3& a, const Point3& b, const Point3& c) { return SignOf<C::OrientZXPredicate>(a, b, c); }
int DotProductSign(const Point2& a, const Point2& b, const Point2& c) { return SignOf<C::Dot2Predicate>(a, b, c); }
int DotProductSign(const Point3& a, const Point3& b, const Point3& c) { return SignOf<C::Dot3Predicate>(a, b, c); }
int CompareX(const Point2& a, const Point2& b) { return SignOf<C::CompareX2Predicate>(a, b); }
int CompareY(const Point2& a, const Point2& b) { return SignOf<C::CompareY2Predicate>(a, b); }
int CompareX(const Point3& a, const Point3& b) { return SignOf<C::CompareX3Predicate>(a, b); }
int CompareY(const Point3& a, const Point3& b) { return SignOf<C::CompareY3Predicate>(a, b); }
int CompareZ(const Point3& a, const Point3& b) { return SignOf<C::CompareZ3Predicate>(a, b); }

int CompareLexicographic(const Point2& a, const Point2& b) {
  const int x = CompareX(a, b);
  return x != 0 ? x : CompareY(a, b);
}
int CompareLexicographic(const Point3& a, const Point3& b) {
  const int x = CompareX(a, b);
  if (x != 0) return x;
  const int y = CompareY(a, b);
  return y != 0 ? y : CompareZ(a, b);
}
bool Coincident(const Point2& a, const Point2& b) { return CompareLexicographic(a, b) == 0; }
bool Coincident(const Point3& a, const Point3& b) { return CompareLexicographic(a, b) == 0; }

int Orient2dExact(const Point2& a, const Point2& b, const Point2& c) {
  return ExactSignOf<C::Orient2dPredicate>(a, b, c);
}
int Orient3dExact(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  return ExactSignOf<C::Orient3dPredicate>(a, b, c, d);
}
int InCircleExact(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
  return ExactSignOf<C::InCirclePredicate>(a, b, c, d);
}
int InSphereExact(const Point3& a, const Point3& b, const Point3& c, const Point3& d, const Point3& e) {
  return ExactSignOf<C::InSpherePredicate>(a, b, c, d, e);
}
int Orient2dXYExact(const Point3& a, const Point3& b, const Point3& c) {
  return ExactSignOf<C::OrientXYPredicate>(a, b, c);
}
int Orient2dYZExact(const Point3& a, const Point3& b, const Point3& c) {
  return ExactSignOf<C::OrientYZPredicate>(a, b, c);
}
int Orient2dZXExact(const Point3& a, const Point3& b, const Point3& c) {
  return ExactSignOf<C::OrientZXPredicate>(a, b, c);
}
int DotProductSignExact(const Point2& a, const Point2& b, const Point2& c) {
  return ExactSignOf<C::Dot2Predicate>(a, b, c);
}
int DotProductSignExact(const Point3& a, const Point3& b, const Point3& c) {
  return ExactSignOf<C::Dot3Predicate>(a, b, c);
}
int CompareXExact(const Point2& a, const Point2& b) { return ExactSignOf<C::CompareX2Predicate>(a, b); }
int CompareYExact(const Point2& a, const Point2& b) { return ExactSignOf<C::CompareY2Predicate>(a, b); }
int CompareXExact(const Point3& a, const Point3& b) { return ExactSignOf<C::CompareX3Predicate>(a, b); }
int CompareYExact(const Point3& a, const Point3& b) { return ExactSignOf<C::CompareY3Predicate>(a, b); }
int CompareZExact(const Point3& a, const Point3& b) { return ExactSignOf<C::CompareZ3Predicate>(a, b); }

}  // namespace QELExpPredicates
