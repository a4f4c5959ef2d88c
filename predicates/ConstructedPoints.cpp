// The constructions of points: the inputs checked and stored, the
// denominator's sign decided (filter, second stage, exact path) and made
// positive, and the filter's row kept for the queries. Then the C++ interface
// on them. See QELExpConstructedPredicates.h for the contracts and
// ConstructedKinds.h for the rows.
#include "QELExpConstructedPredicates.h"

#include "ConstructedDispatch.h"
#include "ConstructedDoubleDouble.h"
#include "ConstructedStages.h"

#include <QELExpArenaGuard.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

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
  DoubleDoubleLeaves<false> near(true);
  const DoubleDoubleApproximate<false> denominator = Kind::Denominator(near, c);
  const int s = denominator.Decide(near.Smallest());
  if (s != kUndecided) return s;
  ++tCounts.exact;
  const QELExpArenaScope scope;
  ExactLeaves leaf;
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

// --- coordinates -------------------------------------------------------------------
//
// A coordinate of a constructed point is x = a + X / W, a its anchor's
// coordinate and (X, W) its row, W > 0. Its nearest double comes from the
// extended stage where that decides it, and otherwise from the exact row: an
// estimate from the leading words of X and W, then exact comparisons of X
// with W times the midpoints between neighbouring doubles, which settle the
// rounding whatever the estimate's error.

namespace {

/// a / b from the leading words of each: good to about 30 bits, since the
/// leading word may hold a single one.
double EstimatedRatio(const Ring& a, const Ring& b) {
  if (a.IsZero()) return 0.0;
  double ma, mb;
  int ea, eb;
  a.ConvertToDouble(ma, ea);
  b.ConvertToDouble(mb, eb);
  const long scale = static_cast<long>(ea) - eb;
  return std::ldexp(ma / mb, static_cast<int>(std::clamp(scale, -4000L, 4000L)));
}

/// The double nearest to the value X / W (W > 0), ties to even, infinities
/// beyond the range.
double NearestQuotient(const Ring& xNumerator, const Ring& w) {
  if (xNumerator.IsZero()) return 0.0;
  const bool negative = xNumerator.IsNegative();
  Ring x = xNumerator;
  if (negative) x.FlipSign();
  // The estimate, then one correction by the exact remainder X - d W, whose
  // own estimate's error is then a part in 2^30 of a part in 2^30: within an
  // ulp of the quotient, so that the comparisons below take a step or two.
  double d = EstimatedRatio(x, w);
  if (std::isfinite(d) && d > 0.0) d += EstimatedRatio(x - Ring(d) * w, w);
  const Ring half(0.5);
  // The midpoint between d and its neighbour towards +infinity (for DBL_MAX,
  // where the range ends: values from there on round to infinity), and the
  // one towards 0 (never below 0: x > 0).
  const auto above = [&](double v) {
    if (v == DBL_MAX) return Ring(DBL_MAX) + Ring(0x1p970);
    return (Ring(v) + Ring(std::nextafter(v, HUGE_VAL))) * half;
  };
  const auto below = [&](double v) { return (Ring(std::nextafter(v, 0.0)) + Ring(v)) * half; };
  const auto evenMantissa = [](double v) { return (std::bit_cast<std::uint64_t>(v) & 1u) == 0; };
  if (!std::isfinite(d)) d = DBL_MAX;
  // Down while x lies below d's lower midpoint, up while above its upper one.
  while (d > 0.0) {
    const int c = x.compare(below(d) * w);
    if (c > 0) break;
    const double lower = std::nextafter(d, 0.0);
    if (c == 0) {
      d = evenMantissa(d) ? d : lower;
      return negative ? -d : d;
    }
    d = lower;
  }
  while (true) {
    const int c = x.compare(above(d) * w);
    if (c < 0) break;
    const double upper = d == DBL_MAX ? HUGE_VAL : std::nextafter(d, HUGE_VAL);
    if (c == 0 && d != DBL_MAX) {
      d = evenMantissa(d) ? d : upper;
      break;
    }
    d = upper;
    if (d == HUGE_VAL) break;
  }
  return negative ? -d : d;
}

/// The exact row of a point relative to the origin 0, whatever its kind.
template <int kDimension>
UniformRow<Ring, kDimension> AbsoluteRow(const Stored<kDimension>& p) {
  ExactLeaves leaf;
  static constexpr double kOrigin[3] = {0, 0, 0};
  const UniformRow<Exact, kDimension> row = RowAtRunTime<Exact, kDimension>(leaf, p, kOrigin, Place::kElsewhere);
  if constexpr (kDimension == 2) {
    return {row.x.ToRing(), row.y.ToRing(), row.w.ToRing()};
  } else {
    return {row.x.ToRing(), row.y.ToRing(), row.z.ToRing(), row.w.ToRing()};
  }
}

#if QELEXP_PREDICATES_EXTENDED_STAGE
/// The nearest double of a + X / W from the extended evaluation, or NaN when
/// its error bound does not settle the rounding. X and W are the row
/// entries relative to the anchor, with their counts.
inline double ExtendedNearest(double a, const Approximate& x, const Approximate& w, long double smallest) {
  const long double ex = x.ErrorBound(smallest), ew = w.ErrorBound(smallest);
  const long double xv = x.Value(), wv = w.Value();
  if (!(ex >= 0) || !(ew >= 0) || !(wv - ew > 0)) return NAN;
  const long double q = xv / wv;
  // |q - X / W| <= (|xv| ew + wv ex) / (wv (wv - ew)) + |q| eps; the sum with
  // a adds |a + q| eps; the factor covers the roundings of the bound itself.
  constexpr long double kEps = 0x1p-64L;
  const long double sum = a + q;
  // |sum| 2^-62 more keeps the roundings of sum - bound and sum + bound
  // outside the interval.
  const long double bound =
      ((std::fabs(xv) * ew + wv * ex) / (wv * (wv - ew)) + std::fabs(q) * kEps + std::fabs(sum) * kEps) *
          (1 + 0x1p-56L) +
      std::fabs(sum) * 0x1p-62L;
  if (!(bound < std::fabs(sum) * 0x1p-60L + 0x1p-1080L)) return NAN;
  const double lo = static_cast<double>(sum - bound), hi = static_cast<double>(sum + bound);
  return lo == hi ? lo : NAN;
}
#endif

template <int kDimension, unsigned kDense = 1>
void RoundedOf(const Stored<kDimension>& p, double* out) {
  if constexpr (kDense < KindsOf<kDimension>::kCount) {
    if (KindsOf<kDimension>::Dense(static_cast<unsigned>(p.kind)) != kDense) {
      RoundedOf<kDimension, kDense + 1>(p, out);
      return;
    }
    bool decided = false;
#if QELEXP_PREDICATES_EXTENDED_STAGE
    if (ExtendedStageAvailable()) {
      using Kind = KindAt<kDimension, kDense>;
      ExtendedLeaves<true> leaf;
      const UniformRow<Approximate, kDimension> row = ToUniformRow<Approximate>(
          Kind::Row(leaf, p.coordinates), std::integral_constant<int, kDimension>{});
      const Approximate* entries[3] = {&row.x, &row.y, nullptr};
      if constexpr (kDimension == 3) entries[2] = &row.z;
      decided = true;
      for (int i = 0; i < kDimension && decided; ++i) {
        out[i] = ExtendedNearest(p.coordinates[i], *entries[i], row.w, leaf.Smallest());
        decided = !std::isnan(out[i]);
      }
    }
#endif
    if (!decided) {
      const QELExpArenaScope scope;
      const UniformRow<Ring, kDimension> row = AbsoluteRow<kDimension>(p);
      out[0] = NearestQuotient(row.x, row.w);
      out[1] = NearestQuotient(row.y, row.w);
      if constexpr (kDimension == 3) out[2] = NearestQuotient(row.z, row.w);
    }
  }
}

template <int kDimension>
struct RoundedCall {
  const Stored<kDimension>* point;
  double* out;
};

template <int kDimension>
int RoundedInDefaultEnvironment(const RoundedCall<kDimension>* call) {
  if (call->point->kind == kExplicit) {
    for (int i = 0; i < kDimension; ++i) call->out[i] = call->point->coordinates[i];
  } else {
    RoundedOf<kDimension>(*call->point, call->out);
  }
  return 0;
}

}  // namespace

template <int kDimension>
void Rounded(const Stored<kDimension>& p, double* out) {
  const RoundedCall<kDimension> call{&p, out};
  InAnyEnvironment<const RoundedCall<kDimension>*, RoundedInDefaultEnvironment<kDimension>>(&call);
}

namespace {

// The leaves' test for an exact difference holds in the default environment
// only.
template <int kDimension>
struct ExactCall {
  const Stored<kDimension>* point;
  UniformRow<Ring, kDimension>* out;
};

template <int kDimension>
int ExactInDefaultEnvironment(const ExactCall<kDimension>* call) {
  *call->out = AbsoluteRow<kDimension>(*call->point);
  return 0;
}

}  // namespace

template <int kDimension>
UniformRow<Ring, kDimension> ExactCoordinates(const Stored<kDimension>& p) {
  UniformRow<Ring, kDimension> row;
  const ExactCall<kDimension> call{&p, &row};
  InAnyEnvironment<const ExactCall<kDimension>*, ExactInDefaultEnvironment<kDimension>>(&call);
  return row;
}

template void Rounded<2>(const Stored<2>&, double*);
template void Rounded<3>(const Stored<3>&, double*);
template UniformRow<Ring, 2> ExactCoordinates<2>(const Stored<2>&);
template UniformRow<Ring, 3> ExactCoordinates<3>(const Stored<3>&);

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

// The doubles past those the kind uses are never read; clearing them would
// cost a construction more than its kept row.
Point2::Point2(Kind kind) noexcept { data_.kind = static_cast<int>(kind); }
Point3::Point3(Kind kind) noexcept { data_.kind = static_cast<int>(kind); }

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

// --- coordinates -------------------------------------------------------------------

std::array<double, 2> Point2::Rounded() const {
  std::array<double, 2> out{};
  Constructed::Rounded<2>(data_, out.data());
  return out;
}

std::array<double, 3> Point3::Rounded() const {
  std::array<double, 3> out{};
  Constructed::Rounded<3>(data_, out.data());
  return out;
}

HomogeneousCoordinates2 Point2::ExactCoordinates() const {
  auto row = Constructed::ExactCoordinates<2>(data_);
  return {std::move(row.x), std::move(row.y), std::move(row.w)};
}

HomogeneousCoordinates3 Point3::ExactCoordinates() const {
  auto row = Constructed::ExactCoordinates<3>(data_);
  return {std::move(row.x), std::move(row.y), std::move(row.z), std::move(row.w)};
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

// --- batches ------------------------------------------------------------------------

namespace {

static_assert(std::is_standard_layout_v<Point2> && sizeof(Point2) == sizeof(qelexp_point2));
static_assert(std::is_standard_layout_v<Point3> && sizeof(Point3) == sizeof(qelexp_point3));

// A point's only member is its C struct, at its address: an array of points
// is an array of the structs.
const qelexp_point2* Data(std::span<const Point2> points) {
  return reinterpret_cast<const qelexp_point2*>(points.data());
}
const qelexp_point3* Data(std::span<const Point3> points) {
  return reinterpret_cast<const qelexp_point3*>(points.data());
}

template <class P, class Point>
void Batch(std::span<const Point> points, std::span<const std::uint32_t> queries, std::span<signed char> signs) {
  if (queries.size() % static_cast<std::size_t>(P::kArity) != 0) {
    throw std::invalid_argument("QELExpPredicates: the query array is not a whole number of queries");
  }
  if (signs.size() != queries.size() / static_cast<std::size_t>(P::kArity)) {
    throw std::invalid_argument("QELExpPredicates: the sign array does not hold one sign per query");
  }
  Constructed::CxxBatch<P>({Data(points), points.size(), queries.data(), signs.size(), signs.data(), nullptr});
}

}  // namespace

#define QELEXP_CONSTRUCTED_BATCH(Name, P, Point)                                                      \
  void Name(std::span<const Point> points, std::span<const std::uint32_t> queries,                  \
            std::span<signed char> signs) {                                                          \
    Batch<C::P>(points, queries, signs);                                                             \
  }
QELEXP_CONSTRUCTED_BATCH(Orient2dBatch, Orient2dPredicate, Point2)
QELEXP_CONSTRUCTED_BATCH(Orient3dBatch, Orient3dPredicate, Point3)
QELEXP_CONSTRUCTED_BATCH(InCircleBatch, InCirclePredicate, Point2)
QELEXP_CONSTRUCTED_BATCH(InSphereBatch, InSpherePredicate, Point3)
QELEXP_CONSTRUCTED_BATCH(Orient2dXYBatch, OrientXYPredicate, Point3)
QELEXP_CONSTRUCTED_BATCH(Orient2dYZBatch, OrientYZPredicate, Point3)
QELEXP_CONSTRUCTED_BATCH(Orient2dZXBatch, OrientZXPredicate, Point3)
QELEXP_CONSTRUCTED_BATCH(DotProductSignBatch, Dot2Predicate, Point2)
QELEXP_CONSTRUCTED_BATCH(DotProductSignBatch, Dot3Predicate, Point3)
QELEXP_CONSTRUCTED_BATCH(CompareXBatch, CompareX2Predicate, Point2)
QELEXP_CONSTRUCTED_BATCH(CompareYBatch, CompareY2Predicate, Point2)
QELEXP_CONSTRUCTED_BATCH(CompareXBatch, CompareX3Predicate, Point3)
QELEXP_CONSTRUCTED_BATCH(CompareYBatch, CompareY3Predicate, Point3)
QELEXP_CONSTRUCTED_BATCH(CompareZBatch, CompareZ3Predicate, Point3)
#undef QELEXP_CONSTRUCTED_BATCH

}  // namespace QELExpPredicates
