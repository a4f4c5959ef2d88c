// The constructions and the orientations on constructed points: the
// environment check, the filter, the exact path, and the dispatch over the
// kinds of the points. See QELExpImplicitPredicates.h for the contracts and
// ImplicitPolynomials.h for the polynomials.
#include "QELExpImplicitPredicates.h"

#include "Environment.h"
#include "ImplicitPolynomials.h"
#include "ImplicitStages.h"

#include <QELExpArenaGuard.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace QELExpPredicates::Detail {

// The stage counts of the predicates on doubles, which these predicates
// share (defined in QELExpPredicates.cpp).
extern constinit thread_local StageCounts tCounts __attribute__((tls_model("initial-exec")));

namespace Implicit {
namespace {

// The degrees and rounding counts that ImplicitPolynomials.h lists, and the
// constants of the bounds that follow from them (ImplicitFilters.h): the
// filter's factor is (k + 1) eps, its smallest leaf 2^-floor(960 / degree).
template <class B, int kDegree, int kRoundings>
constexpr bool kIs = B::kDegree == kDegree && B::kRoundings == kRoundings;

static_assert(kIs<decltype(IntersectionDenominator(std::declval<FilterLeaves&>(), nullptr)), 2, 4>);
static_assert(kIs<decltype(LinePlaneDenominator(std::declval<FilterLeaves&>(), nullptr)), 3, 8>);
static_assert(kIs<decltype(ThreePlanesDenominator(std::declval<FilterLeaves&>(), nullptr)), 6, 17>);
static_assert(kIs<decltype(IntersectionRow2<false>(std::declval<FilterLeaves&>(), nullptr, nullptr).x), 3, 7>);
static_assert(kIs<decltype(LinePlaneRow3<false>(std::declval<FilterLeaves&>(), nullptr, nullptr).x), 4, 11>);
static_assert(kIs<decltype(ThreePlanesRow3<false>(std::declval<FilterLeaves&>(), nullptr, nullptr).x), 7, 21>);

// --- constructions ----------------------------------------------------------------

struct IntersectionShape {
  static constexpr int kDoubles = kIntersectionDoubles;
  static constexpr const char* kDegenerate =
      "QELExpPredicates: the lines are parallel, coincide, or one of them is given by two equal points";
  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    return IntersectionDenominator(leaf, c);
  }
  // c and d exchanged: the same line, the opposite direction.
  static void Reverse(double* c) {
    std::swap(c[4], c[6]);
    std::swap(c[5], c[7]);
  }
};

struct LinePlaneShape {
  static constexpr int kDoubles = kLinePlaneDoubles;
  static constexpr const char* kDegenerate =
      "QELExpPredicates: the line is parallel to the plane or lies in it, or the line or the plane is not "
      "defined by its points";
  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    return LinePlaneDenominator(leaf, c);
  }
  // s and t exchanged: the same plane, the opposite normal.
  static void Reverse(double* c) {
    for (int i = 0; i < 3; ++i) std::swap(c[9 + i], c[12 + i]);
  }
};

struct ThreePlanesShape {
  static constexpr int kDoubles = kThreePlanesDoubles;
  static constexpr const char* kDegenerate =
      "QELExpPredicates: the three planes have no single common point, or one of them is not defined by its "
      "points";
  template <class Leaves>
  static auto Denominator(Leaves& leaf, const double* c) {
    return ThreePlanesDenominator(leaf, c);
  }
  // b1 and c1 exchanged: the same first plane, the opposite normal.
  static void Reverse(double* c) {
    for (int i = 0; i < 3; ++i) std::swap(c[3 + i], c[6 + i]);
  }
};

// What follows an undecided filter, out of line so that the filter's caller
// stays small. An input the filter could not use may be non-finite: this is
// where that is found.
template <class Shape>
[[gnu::noinline]] int ExactDenominatorSign(const double* c) {
  CheckFinite(c, Shape::kDoubles);
  ++tCounts.exact;
  const QELExpArenaGuard guard;
  const ExactLeaves leaf;
  return SignOf(Shape::Denominator(leaf, c));
}

template <class Shape>
int DenominatorSign(const double* c) {
  FilterLeaves leaves;
  const int s = Decide(Shape::Denominator(leaves, c), leaves);
  return s != kUndecided ? s : ExactDenominatorSign<Shape>(c);
}

// --- the floating-point environment -------------------------------------------------

// The evaluation in a non-default environment: switched to the default around
// a call that is not inlined, so that no floating-point operation of it can be
// scheduled before the switch or after the restore.
template <class Argument, int (*Evaluate)(Argument)>
[[gnu::noinline]] int EvaluateCall(Argument p) {
  return Evaluate(p);
}

template <class Argument, int (*Evaluate)(Argument)>
[[gnu::noinline]] int InDefaultEnvironmentCall(Argument p) {
  const DefaultEnvironment environment;
  return EvaluateCall<Argument, Evaluate>(p);
}

template <class Argument, int (*Evaluate)(Argument)>
inline int InAnyEnvironment(Argument p) {
  if (InDefaultEnvironment()) [[likely]]
    return Evaluate(p);
  return InDefaultEnvironmentCall<Argument, Evaluate>(p);
}

template <class Shape>
void Make(double* out) {
  const int s = InAnyEnvironment<const double*, DenominatorSign<Shape>>(out);
  if (s == 0) throw std::invalid_argument(Shape::kDegenerate);
  if (s < 0) Shape::Reverse(out);
}

void Copy(double* out, const double* p, int n) {
  for (int i = 0; i < n; ++i) out[i] = p[i];
}

// --- orientations -----------------------------------------------------------------

using Evaluation = int (*)(const double* const*);

template <int kImplicit>
[[gnu::noinline]] int ExactOrient2dOf(const double* const* c) {
  const QELExpArenaGuard guard;
  const ExactLeaves leaf;
  return SignOf(Orientation2<kImplicit>(leaf, c));
}

template <int kImplicit>
int FilteredOrient2dOf(const double* const* c) {
  FilterLeaves leaves;
  const int s = Decide(Orientation2<kImplicit>(leaves, c), leaves);
  if (s != kUndecided) return s;
  ++tCounts.exact;
  return ExactOrient2dOf<kImplicit>(c);
}

template <int kThree, int kLine>
[[gnu::noinline]] int ExactOrient3dOf(const double* const* c) {
  const QELExpArenaGuard guard;
  const ExactLeaves leaf;
  return SignOf(Orientation3<kThree, kLine>(leaf, c));
}

template <int kThree, int kLine>
int FilteredOrient3dOf(const double* const* c) {
  FilterLeaves leaves;
  const int s = Decide(Orientation3<kThree, kLine>(leaves, c), leaves);
  if (s != kUndecided) return s;
  ++tCounts.exact;
  return ExactOrient3dOf<kThree, kLine>(c);
}

template <bool kExact, int kThree, int kLine>
constexpr Evaluation Entry3() {
  if constexpr (kThree + kLine == 0 || kThree + kLine > 4) {
    return nullptr;
  } else if constexpr (kExact) {
    return &ExactOrient3dOf<kThree, kLine>;
  } else {
    return &FilteredOrient3dOf<kThree, kLine>;
  }
}

// Indexed by 5 x (three-plane points) + (line-plane points).
template <bool kExact, std::size_t... I>
constexpr std::array<Evaluation, 25> Table3(std::index_sequence<I...>) {
  return {Entry3<kExact, static_cast<int>(I / 5), static_cast<int>(I % 5)>()...};
}

constexpr Evaluation kFiltered2[] = {nullptr, &FilteredOrient2dOf<1>, &FilteredOrient2dOf<2>, &FilteredOrient2dOf<3>};
constexpr Evaluation kExact2[] = {nullptr, &ExactOrient2dOf<1>, &ExactOrient2dOf<2>, &ExactOrient2dOf<3>};
constexpr std::array<Evaluation, 25> kFiltered3 = Table3<false>(std::make_index_sequence<25>());
constexpr std::array<Evaluation, 25> kExact3 = Table3<true>(std::make_index_sequence<25>());

/// Sorts by kind, highest first, and returns the sign of the permutation: the
/// determinant of the sorted rows times it is the determinant of the given ones.
template <std::size_t N>
int SortByKind(PointRef (&p)[N]) {
  int parity = 1;
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t j = i; j > 0 && p[j - 1].kind < p[j].kind; --j) {
      std::swap(p[j - 1], p[j]);
      parity = -parity;
    }
  }
  return parity;
}

template <bool kExact>
int Orientation2Of(const PointRef (&points)[3]) {
  PointRef p[3] = {points[0], points[1], points[2]};
  const int parity = SortByKind(p);
  const double* const c[3] = {p[0].coordinates, p[1].coordinates, p[2].coordinates};
  const unsigned implicit = p[0].kind + p[1].kind + p[2].kind;
  if (implicit == 0) {
    return kExact ? QELExpPredicates::Orient2dExact(c[0], c[1], c[2]) : QELExpPredicates::Orient2d(c[0], c[1], c[2]);
  }
  return parity * (kExact ? kExact2 : kFiltered2)[implicit](c);
}

template <bool kExact>
int Orientation3Of(const PointRef (&points)[4]) {
  PointRef p[4] = {points[0], points[1], points[2], points[3]};
  const int parity = SortByKind(p);
  const double* const c[4] = {p[0].coordinates, p[1].coordinates, p[2].coordinates, p[3].coordinates};
  unsigned three = 0, line = 0;
  for (const PointRef& q : p) {
    three += q.kind == kThreePlanes;
    line += q.kind == kLinePlane;
  }
  if (three + line == 0) {
    return kExact ? QELExpPredicates::Orient3dExact(c[0], c[1], c[2], c[3])
                  : QELExpPredicates::Orient3d(c[0], c[1], c[2], c[3]);
  }
  return parity * (kExact ? kExact3 : kFiltered3)[5 * three + line](c);
}

int Filtered2(const PointRef (&p)[3]) { return Orientation2Of<false>(p); }
int Exact2(const PointRef (&p)[3]) { return Orientation2Of<true>(p); }
int Filtered3(const PointRef (&p)[4]) { return Orientation3Of<false>(p); }
int Exact3(const PointRef (&p)[4]) { return Orientation3Of<true>(p); }

using Three = const PointRef (&)[3];
using Four = const PointRef (&)[4];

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

void MakeIntersection(double* out, const double* a, const double* b, const double* c, const double* d) {
  Copy(out, a, 2);
  Copy(out + 2, b, 2);
  Copy(out + 4, c, 2);
  Copy(out + 6, d, 2);
  Make<IntersectionShape>(out);
}

void MakeLinePlane(double* out, const double* p, const double* q, const double* r, const double* s,
                   const double* t) {
  const double* const points[5] = {p, q, r, s, t};
  for (int i = 0; i < 5; ++i) Copy(out + 3 * i, points[i], 3);
  Make<LinePlaneShape>(out);
}

void MakeThreePlanes(double* out, const double* const (&points)[9]) {
  for (int i = 0; i < 9; ++i) Copy(out + 3 * i, points[i], 3);
  Make<ThreePlanesShape>(out);
}

int Orient2d(const PointRef (&p)[3]) { return InAnyEnvironment<Three, Filtered2>(p); }
int Orient3d(const PointRef (&p)[4]) { return InAnyEnvironment<Four, Filtered3>(p); }
int Orient2dExact(const PointRef (&p)[3]) { return InAnyEnvironment<Three, Exact2>(p); }
int Orient3dExact(const PointRef (&p)[4]) { return InAnyEnvironment<Four, Exact3>(p); }

}  // namespace Implicit
}  // namespace QELExpPredicates::Detail

namespace QELExpPredicates {
namespace {

using Detail::Implicit::PointRef;

PointRef Ref(const Point2& p) { return {static_cast<unsigned>(p.GetKind()), p.Coordinates()}; }
PointRef Ref(const Point3& p) { return {static_cast<unsigned>(p.GetKind()), p.Coordinates()}; }

}  // namespace

Point2 Point2::Explicit(const double* p) {
  Detail::Implicit::CheckFinite(p, 2);
  Point2 point;
  point.coordinates_[0] = p[0];
  point.coordinates_[1] = p[1];
  return point;
}

Point2 Point2::Intersection(const double* a, const double* b, const double* c, const double* d) {
  Point2 point;
  point.kind_ = Kind::kIntersection;
  Detail::Implicit::MakeIntersection(point.coordinates_, a, b, c, d);
  return point;
}

Point3 Point3::Explicit(const double* p) {
  Detail::Implicit::CheckFinite(p, 3);
  Point3 point;
  for (int i = 0; i < 3; ++i) point.coordinates_[i] = p[i];
  return point;
}

Point3 Point3::LinePlane(const double* p, const double* q, const double* r, const double* s, const double* t) {
  Point3 point;
  point.kind_ = Kind::kLinePlane;
  Detail::Implicit::MakeLinePlane(point.coordinates_, p, q, r, s, t);
  return point;
}

Point3 Point3::ThreePlanes(const double* a1, const double* b1, const double* c1, const double* a2, const double* b2,
                           const double* c2, const double* a3, const double* b3, const double* c3) {
  Point3 point;
  point.kind_ = Kind::kThreePlanes;
  Detail::Implicit::MakeThreePlanes(point.coordinates_, {a1, b1, c1, a2, b2, c2, a3, b3, c3});
  return point;
}

int Orient2d(const Point2& a, const Point2& b, const Point2& c) {
  return Detail::Implicit::Orient2d({Ref(a), Ref(b), Ref(c)});
}

int Orient3d(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  return Detail::Implicit::Orient3d({Ref(a), Ref(b), Ref(c), Ref(d)});
}

int Orient2dExact(const Point2& a, const Point2& b, const Point2& c) {
  return Detail::Implicit::Orient2dExact({Ref(a), Ref(b), Ref(c)});
}

int Orient3dExact(const Point3& a, const Point3& b, const Point3& c, const Point3& d) {
  return Detail::Implicit::Orient3dExact({Ref(a), Ref(b), Ref(c), Ref(d)});
}

}  // namespace QELExpPredicates
