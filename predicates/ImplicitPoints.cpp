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
#include <cstring>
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
  static constexpr int kFirst = 4, kSecond = 6, kLength = 2;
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
  static constexpr int kFirst = 9, kSecond = 12, kLength = 3;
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
  static constexpr int kFirst = 3, kSecond = 6, kLength = 3;
};

// What follows an undecided filter, out of line so that the filter's caller
// stays small. An input the filter could not use may be non-finite: this is
// where that is found.
template <class Shape>
[[gnu::noinline]] int ExactDenominatorSign(const double* c) {
  CheckFinite(c, Shape::kDoubles);
  ++tCounts.exact;
  const QELExpArenaScope scope;
  const ExactLeaves leaf;
  return SignOf(Shape::Denominator(leaf, c));
}

template <class Shape>
[[gnu::flatten]] int DenominatorSign(const double* c) {
  const int s = Filters([c](auto& leaf) { return Shape::Denominator(leaf, c); });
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

// Exchanges the two points of the shape when the denominator is negative,
// without a branch: its sign is random on random inputs. The x and y of each
// point move as one 16-byte value, as Copy2 wrote them and as the filters
// read them.
template <class Shape>
void Orient(double* c, int sign) {
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(sign < 0);
  const PairBits both = {mask, mask};
  const PairBits x = std::bit_cast<PairBits>(Load(c + Shape::kFirst));
  const PairBits y = std::bit_cast<PairBits>(Load(c + Shape::kSecond));
  const PairBits flip = (x ^ y) & both;
  const Pair first = std::bit_cast<Pair>(x ^ flip), second = std::bit_cast<Pair>(y ^ flip);
  std::memcpy(c + Shape::kFirst, &first, sizeof first);
  std::memcpy(c + Shape::kSecond, &second, sizeof second);
  if constexpr (Shape::kLength == 3) {
    const std::uint64_t z = std::bit_cast<std::uint64_t>(c[Shape::kFirst + 2]);
    const std::uint64_t w = std::bit_cast<std::uint64_t>(c[Shape::kSecond + 2]);
    const std::uint64_t zw = (z ^ w) & mask;
    c[Shape::kFirst + 2] = std::bit_cast<double>(z ^ zw);
    c[Shape::kSecond + 2] = std::bit_cast<double>(w ^ zw);
  }
}

template <class Shape>
void Make(double* out) {
  const int s = InAnyEnvironment<const double*, DenominatorSign<Shape>>(out);
  if (s == 0) throw std::invalid_argument(Shape::kDegenerate);
  Orient<Shape>(out, s);
}

// The x and y of a point in one 16-byte move: the filters read them back the
// same way, and a 16-byte load of two separate 8-byte stores would stall.
void Copy2(double* out, const double* p) { std::memcpy(out, p, 2 * sizeof(double)); }

void Copy3(double* out, const double* p) {
  Copy2(out, p);
  out[2] = p[2];
}

// --- orientations -----------------------------------------------------------------

/// The coordinates of the points of one orientation, sorted by kind.
using Evaluation = int (*)(const double* const*);

template <int kImplicit>
[[gnu::noinline]] int ExactOrient2dOf(const double* const* c) {
  const QELExpArenaScope scope;
  const ExactLeaves leaf;
  return SignOf(Orientation2<kImplicit>(leaf, c));
}

template <int kImplicit>
[[gnu::flatten]] int FilteredOrient2dOf(const double* const* c) {
  const int s = Filters([c](auto& leaf) { return Orientation2<kImplicit>(leaf, c); });
  if (s != kUndecided) return s;
  ++tCounts.exact;
  return ExactOrient2dOf<kImplicit>(c);
}

template <int kThree, int kLine>
[[gnu::noinline]] int ExactOrient3dOf(const double* const* c) {
  const QELExpArenaScope scope;
  const ExactLeaves leaf;
  return SignOf(Orientation3<kThree, kLine>(leaf, c));
}

template <int kThree, int kLine>
[[gnu::flatten]] int FilteredOrient3dOf(const double* const* c) {
  const int s = Filters([c](auto& leaf) { return Orientation3<kThree, kLine>(leaf, c); });
  if (s != kUndecided) return s;
  ++tCounts.exact;
  return ExactOrient3dOf<kThree, kLine>(c);
}

// Explicit points only: the predicates on doubles.
int FilteredExplicit2d(const double* const* c) { return QELExpPredicates::Orient2d(c[0], c[1], c[2]); }
int ExactExplicit2d(const double* const* c) { return QELExpPredicates::Orient2dExact(c[0], c[1], c[2]); }
int FilteredExplicit3d(const double* const* c) { return QELExpPredicates::Orient3d(c[0], c[1], c[2], c[3]); }
int ExactExplicit3d(const double* const* c) { return QELExpPredicates::Orient3dExact(c[0], c[1], c[2], c[3]); }

template <bool kExact, int kImplicit>
constexpr Evaluation Entry2() {
  if constexpr (kImplicit == 0) {
    return kExact ? &ExactExplicit2d : &FilteredExplicit2d;
  } else {
    return kExact ? &ExactOrient2dOf<kImplicit> : &FilteredOrient2dOf<kImplicit>;
  }
}

template <bool kExact, int kThree, int kLine>
constexpr Evaluation Entry3() {
  if constexpr (kThree + kLine == 0) {
    return kExact ? &ExactExplicit3d : &FilteredExplicit3d;
  } else if constexpr (kThree + kLine > 4) {
    return nullptr;
  } else {
    return kExact ? &ExactOrient3dOf<kThree, kLine> : &FilteredOrient3dOf<kThree, kLine>;
  }
}

template <bool kExact, std::size_t... I>
constexpr std::array<Evaluation, sizeof...(I)> Evaluations2(std::index_sequence<I...>) {
  return {Entry2<kExact, static_cast<int>(I)>()...};
}

// Indexed by 5 x (three-plane points) + (line-plane points).
template <bool kExact, std::size_t... I>
constexpr std::array<Evaluation, sizeof...(I)> Evaluations3(std::index_sequence<I...>) {
  return {Entry3<kExact, static_cast<int>(I / 5), static_cast<int>(I % 5)>()...};
}

constexpr std::array<Evaluation, 4> kFiltered2 = Evaluations2<false>(std::make_index_sequence<4>());
constexpr std::array<Evaluation, 4> kExact2 = Evaluations2<true>(std::make_index_sequence<4>());
constexpr std::array<Evaluation, 25> kFiltered3 = Evaluations3<false>(std::make_index_sequence<25>());
constexpr std::array<Evaluation, 25> kExact3 = Evaluations3<true>(std::make_index_sequence<25>());

/// How to evaluate the orientation of N points of given kinds: the order that
/// sorts them by kind, highest first (so constructed points come before
/// explicit ones, the kinds the evaluations expect); the sign of that
/// permutation, since the determinant of the sorted rows times it is the
/// determinant of the given ones; and the evaluations for the sorted kinds.
template <std::size_t N>
struct Dispatch {
  unsigned char order[N];
  signed char parity;
  Evaluation filtered;
  Evaluation exact;
};

/// The dispatch for the kinds whose digits in base `kinds` are `index`, the
/// first point's kind the lowest digit.
template <std::size_t N>
constexpr Dispatch<N> MakeDispatch(std::size_t index, std::size_t kinds) {
  Dispatch<N> d{};
  unsigned kind[N] = {};
  for (std::size_t i = 0; i < N; ++i, index /= kinds) {
    kind[i] = static_cast<unsigned>(index % kinds);
    d.order[i] = static_cast<unsigned char>(i);
  }
  d.parity = 1;
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t j = i; j > 0 && kind[d.order[j - 1]] < kind[d.order[j]]; --j) {
      const unsigned char t = d.order[j];
      d.order[j] = d.order[j - 1];
      d.order[j - 1] = t;
      d.parity = static_cast<signed char>(-d.parity);
    }
  }
  std::size_t three = 0, line = 0;
  for (const unsigned k : kind) {
    three += k == kThreePlanes;
    line += k == kLinePlane;
  }
  if constexpr (N == 3) {
    d.filtered = kFiltered2[line];
    d.exact = kExact2[line];
  } else {
    d.filtered = kFiltered3[5 * three + line];
    d.exact = kExact3[5 * three + line];
  }
  return d;
}

template <std::size_t N, std::size_t kKinds, std::size_t... I>
constexpr std::array<Dispatch<N>, sizeof...(I)> MakeDispatches(std::index_sequence<I...>) {
  return {MakeDispatch<N>(I, kKinds)...};
}

// Every combination of kinds: 2^3 in the plane, 3^4 in space.
constexpr auto kDispatch2 = MakeDispatches<3, 2>(std::make_index_sequence<8>());
constexpr auto kDispatch3 = MakeDispatches<4, 3>(std::make_index_sequence<81>());

template <bool kExact>
int Orientation2Of(const PointRef (&p)[3]) {
  const Dispatch<3>& d = kDispatch2[p[0].kind + 2 * p[1].kind + 4 * p[2].kind];
  const double* const c[3] = {p[d.order[0]].coordinates, p[d.order[1]].coordinates, p[d.order[2]].coordinates};
  return d.parity * (kExact ? d.exact : d.filtered)(c);
}

template <bool kExact>
int Orientation3Of(const PointRef (&p)[4]) {
  const Dispatch<4>& d = kDispatch3[p[0].kind + 3 * p[1].kind + 9 * p[2].kind + 27 * p[3].kind];
  const double* const c[4] = {p[d.order[0]].coordinates, p[d.order[1]].coordinates, p[d.order[2]].coordinates,
                              p[d.order[3]].coordinates};
  return d.parity * (kExact ? d.exact : d.filtered)(c);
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
  Copy2(out, a);
  Copy2(out + 2, b);
  Copy2(out + 4, c);
  Copy2(out + 6, d);
  Make<IntersectionShape>(out);
}

void MakeLinePlane(double* out, const double* p, const double* q, const double* r, const double* s,
                   const double* t) {
  const double* const points[5] = {p, q, r, s, t};
  for (int i = 0; i < 5; ++i) Copy3(out + 3 * i, points[i]);
  Make<LinePlaneShape>(out);
}

void MakeThreePlanes(double* out, const double* const (&points)[9]) {
  for (int i = 0; i < 9; ++i) Copy3(out + 3 * i, points[i]);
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
  Point2 point(Kind::kExplicit);
  Detail::Implicit::Copy2(point.coordinates_, p);
  return point;
}

Point2 Point2::Intersection(const double* a, const double* b, const double* c, const double* d) {
  Point2 point(Kind::kIntersection);
  Detail::Implicit::MakeIntersection(point.coordinates_, a, b, c, d);
  return point;
}

Point3 Point3::Explicit(const double* p) {
  Detail::Implicit::CheckFinite(p, 3);
  Point3 point(Kind::kExplicit);
  Detail::Implicit::Copy3(point.coordinates_, p);
  return point;
}

Point3 Point3::LinePlane(const double* p, const double* q, const double* r, const double* s, const double* t) {
  Point3 point(Kind::kLinePlane);
  Detail::Implicit::MakeLinePlane(point.coordinates_, p, q, r, s, t);
  return point;
}

Point3 Point3::ThreePlanes(const double* a1, const double* b1, const double* c1, const double* a2, const double* b2,
                           const double* c2, const double* a3, const double* b3, const double* c3) {
  Point3 point(Kind::kThreePlanes);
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
