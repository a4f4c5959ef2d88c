// The batches' filters on several queries at once, one query a lane of a
// vector of doubles, and the filters of the batches against one line or one
// plane.
//
// Written once over the lanes' operations (Ops below), these are compiled
// three times: with plain doubles for the baseline (one lane, the batches
// against a line or a plane), and with AVX2 (4 lanes) and AVX-512 (8 lanes,
// the batches against a line or a plane only: LanesAvx512.cpp says why) in
// files of their own (LanesAvx2.cpp, LanesAvx512.cpp), chosen once when the
// library is loaded. Every instantiation depends on the Ops type, whose name
// is local to its file, and everything else the filters call is always
// inlined, so no code of one build can stand in for another's.
//
// Why the bounds hold lane by lane
// --------------------------------
// A lane computes exactly what the scalar batch filter (Filters.h) computes
// for its query: the same operations on the same operands in the same order,
// each rounded on its own (no contraction into fused multiply-adds: the
// library's flags turn it off), in the same default environment, which the
// batch set before its first filter. Vector additions, subtractions,
// multiplications and comparisons are the IEEE operations of the scalar ones,
// lane by lane; the maximum and minimum instructions return their second
// operand when either is a NaN, as the scalar selects `high > d ? high : d`
// do, and a NaN makes the determinant NaN anyway, which no comparison with a
// bound passes. So the scalar filter's derivation, and its constants, hold
// for every lane. Each filter here decides a subset of what the scalar one
// decides: a lane it leaves, zeros included, goes to the scalar filter and
// the stages past it (Stages.h), in the order of the queries.
//
// - The general batches from the largest difference (orient3d, incircle,
//   insphere) decide when Lo <= m <= Hi and |D| >= B: the scalar filter's
//   test exactly.
// - Orient2d from the permanent decides only in the scalar filter's common
//   case: both products at least 2^-960 and the permanent at most 2^1020. A
//   product that is zero because a factor is goes to the scalar filter.
// - Against one line: orient2d's tree with bax and bay formed once; every
//   lane's values are those of the general orient2d filter for its query,
//   so the same test holds.
// - Against one plane: Orient3dAgainstPlane's tree (QELExpPredicatePolynomials.h),
//   whose normal nx, ny, nz depends on the plane alone and is formed once.
//   The tree has the form the batches' derivation in Filters.h asks for:
//   every monomial is a product of D = 3 rounded differences of input
//   coordinates with D - 1 = 2 products (adx (bay caz)), K = 8 roundings and
//   N = 6 monomials, read from its type as for the other trees. So with m the
//   largest of all nine |differences| (the plane's six, whose largest is also
//   formed once, and the query's three), Lo <= m <= Hi and
//   |D| >= B = fl((K N + 2) eps fl(m^3)) prove the sign of the exact
//   determinant, which the tree computes exactly on exact leaves (it is
//   Orient3d's determinant with the first row subtracted from the others).
#ifndef QELEXP_PREDICATES_LANEFILTERS_H
#define QELEXP_PREDICATES_LANEFILTERS_H

#include <QELExpPredicatePolynomials.h>

#include "Filters.h"
#include "Shapes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace QELExpPredicates::Detail {

/// The most queries one call of a chunk filter takes.
constexpr std::size_t kChunk = 256;

/// A chunk of a general batch: `count` queries of Shape, at most kChunk. The
/// filter writes the sign of every query it decides, and the position (from
/// 0) of every other one, in order, to `undecided`; it returns how many
/// those are. A query whose group of lanes holds an index past the last
/// point is left undecided with the whole group.
using ChunkFilter = std::size_t (*)(const double* points, std::size_t pointCount, const std::uint32_t* queries,
                                    std::size_t count, signed char* signs, std::uint32_t* undecided);

/// A line's own terms: a, and the differences b - a.
struct LineTerms {
  const double* a;
  double bax, bay;
};

/// A plane's own terms: a, the normal (b - a) x (c - a) as the tree rounds
/// it, and the largest magnitude of the six differences it comes from.
struct PlaneTerms {
  const double* a;
  double nx, ny, nz;
  double largest;
};

/// The same for many points after one another, against one line or plane.
using LineFilter = std::size_t (*)(const LineTerms& line, const double* points, std::size_t count, signed char* signs,
                                   std::uint32_t* undecided);
using PlaneFilter = std::size_t (*)(const PlaneTerms& plane, const double* points, std::size_t count,
                                    signed char* signs, std::uint32_t* undecided);

/// One build's filters. Its general batches may use another build's
/// (`general`, when not null).
struct LaneKernels {
  int lanes;
  const LaneKernels* general;
  ChunkFilter orient2d, orient3d, incircle, insphere;
  LineFilter line;
  PlaneFilter plane;
};

template <class Shape>
constexpr ChunkFilter LaneKernels::*kChunkFilterOf = std::is_same_v<Shape, Orient2dShape>   ? &LaneKernels::orient2d
                                                     : std::is_same_v<Shape, Orient3dShape> ? &LaneKernels::orient3d
                                                     : std::is_same_v<Shape, InCircleShape> ? &LaneKernels::incircle
                                                                                           : &LaneKernels::insphere;

// Per lane count a table of the sign bytes of up to 8 lanes: byte j of
// kLaneBytes[bits] is bit j of bits. Positive lanes give 1, negative ones
// 1 * 0xFF = -1 (no byte carries into the next), the others 0.
struct LaneByteTable {
  std::uint64_t bytes[256];
};
constexpr LaneByteTable MakeLaneBytes() {
  LaneByteTable t{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::uint64_t v = 0;
    for (unsigned j = 0; j < 8; ++j) v |= static_cast<std::uint64_t>((bits >> j) & 1u) << (8 * j);
    t.bytes[bits] = v;
  }
  return t;
}
inline constexpr LaneByteTable kLaneBytes = MakeLaneBytes();

/// A vector of lanes with its rounding count, degree and monomial count, as
/// Rounded (Filters.h) carries them for one double.
template <class V, int K, int D, long N>
struct LaneRounded {
  static constexpr int kRoundings = K;
  static constexpr int kDegree = D;
  static constexpr long kMonomials = N;
  V v;
};

template <class V, int K1, int D1, long N1, int K2, int D2, long N2>
[[gnu::always_inline]] inline LaneRounded<V, std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator+(
    LaneRounded<V, K1, D1, N1> x, LaneRounded<V, K2, D2, N2> y) {
  return {x.v + y.v};
}
template <class V, int K1, int D1, long N1, int K2, int D2, long N2>
[[gnu::always_inline]] inline LaneRounded<V, std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator-(
    LaneRounded<V, K1, D1, N1> x, LaneRounded<V, K2, D2, N2> y) {
  return {x.v - y.v};
}
template <class V, int K1, int D1, long N1, int K2, int D2, long N2>
[[gnu::always_inline]] inline LaneRounded<V, K1 + K2 + 1, D1 + D2, N1 * N2> operator*(LaneRounded<V, K1, D1, N1> x,
                                                                                     LaneRounded<V, K2, D2, N2> y) {
  return {x.v * y.v};
}
template <class V, int K, int D, long N>
[[gnu::always_inline]] inline LaneRounded<V, K, D, N> operator-(LaneRounded<V, K, D, N> x) {
  return {-x.v};
}

template <class Root, class LaneRoot>
constexpr bool kSameTree = Root::kRoundings == LaneRoot::kRoundings && Root::kDegree == LaneRoot::kDegree &&
                           Root::kMonomials == LaneRoot::kMonomials;

/// The leaves of the general filters: the coordinates of every lane's points
/// gathered into vectors, coordinate i of point k at k * Dimension + i; the
/// polynomial is evaluated on stand-in points inside `base`, whose addresses
/// tell a leaf which vectors to subtract. The largest and the smallest
/// difference are kept as in MaxLeaves.
template <class Ops>
struct LaneMaxLeaves : Polynomials::Arithmetic {
  using V = typename Ops::V;
  const double* base;
  const V* coordinates;
  V high{}, low{};
  bool first = true;  // known at compile time once the polynomial is inlined
  [[gnu::always_inline]] LaneRounded<V, 1, 1, 1> operator()(const double& p, const double& q) {
    const V d = coordinates[&p - base] - coordinates[&q - base];
    if (first) {
      high = low = d;
      first = false;
    } else {
      high = Ops::Max(high, d);
      low = Ops::Min(low, d);
    }
    return {d};
  }
  [[gnu::always_inline]] V Largest() const { return Ops::Max(high, -low); }
};

template <class Shape, class Numbers>
[[gnu::always_inline]] inline auto LanePolynomial(Numbers& n, const double* const* p) {
  if constexpr (std::is_same_v<Shape, Orient2dShape>) return Polynomials::Orient2d(n, p[0], p[1], p[2]);
  if constexpr (std::is_same_v<Shape, Orient3dShape>) return Polynomials::Orient3d(n, p[0], p[1], p[2], p[3]);
  if constexpr (std::is_same_v<Shape, InCircleShape>) return Polynomials::InCircle(n, p[0], p[1], p[2], p[3]);
  if constexpr (std::is_same_v<Shape, InSphereShape>) return Polynomials::InSphere(n, p[0], p[1], p[2], p[3], p[4]);
}

/// The decided lanes of one group, positive and negative, as bits.
struct LaneSigns {
  unsigned positive;
  unsigned negative;
};

/// |D| >= B in the range [lo, hi] of m, as bits; a lane whose bound is zero
/// passes both tests and is left to the scalar filter (LaneChunkEnd).
template <class Ops>
[[gnu::always_inline]] inline LaneSigns Reaching(typename Ops::V det, typename Ops::V bound,
                                                 typename Ops::Mask inModel) {
  return {Ops::Bits(Ops::And(inModel, Ops::Ge(det, bound))), Ops::Bits(Ops::And(inModel, Ops::Ge(-det, bound)))};
}

/// orient2d from the permanent, in the scalar filter's common case, on the
/// rounded differences of each lane.
template <class Ops>
[[gnu::always_inline]] inline LaneSigns Orient2dLanes(typename Ops::V bax, typename Ops::V cay, typename Ops::V bay,
                                                      typename Ops::V cax) {
  using V = typename Ops::V;
  using Root = decltype(Polynomials::Orient2d(std::declval<MeasuredLeaves&>(), nullptr, nullptr, nullptr));
  static_assert(PermanentBoundHolds<Root>(kEps), "outside the derivation in Filters.h");
  const V left = bax * cay;
  const V right = bay * cax;
  const V det = left - right;
  const V leftMagnitude = Ops::Abs(left), rightMagnitude = Ops::Abs(right);
  const V permanent = leftMagnitude + rightMagnitude;
  const auto inModel = Ops::And(Ops::Ge(Ops::Broadcast(0x1p1020), permanent),
                                Ops::Ge(Ops::Min(leftMagnitude, rightMagnitude), Ops::Broadcast(kMinProduct)));
  const V bound = Ops::Broadcast(PermanentFactor<Root>(kEps)) * permanent;
  return Reaching<Ops>(det, bound, inModel);
}

/// The batches' bound from the largest difference m of a tree whose root
/// type is Root, lane by lane.
template <class Ops, class Root>
[[gnu::always_inline]] inline LaneSigns LargestDifferenceLanes(typename Ops::V det, typename Ops::V m) {
  using V = typename Ops::V;
  constexpr int D = Root::kDegree;
  constexpr Window kRange = BatchRange<Root>();
  static_assert(LargestDifferenceBoundHolds<Root>(kEps, 2), "outside the derivation in Filters.h");
  static_assert(-kRange.low * D <= 960 && CeilLog2(Root::kMonomials) + kRange.high * D <= 1022 &&
                    Root::kMonomials * (D - 1) < 512,
                "outside the derivation in Filters.h");
  const auto inRange = Ops::And(Ops::Ge(m, Ops::Broadcast(PowerOfTwo(kRange.low))),
                                Ops::Ge(Ops::Broadcast(PowerOfTwo(kRange.high)), m));
  const V bound = Ops::Broadcast(LargestDifferenceFactor<Root>(kEps, 2)) * Power<D>(m);
  return Reaching<Ops>(det, bound, inRange);
}

/// Writes a group's decided signs and lists its other lanes; returns the new
/// count of undecided queries.
template <class Ops>
[[gnu::always_inline]] inline std::size_t LaneChunkEnd(LaneSigns s, std::size_t q, signed char* signs,
                                                       std::uint32_t* undecided, std::size_t n) {
  constexpr unsigned kAll = (1u << Ops::kWidth) - 1;
  const unsigned decided = s.positive ^ s.negative;  // both: a zero bound
  const unsigned positive = s.positive & decided, negative = s.negative & decided;
  if constexpr (Ops::kWidth == 1) {
    signs[q] = static_cast<signed char>(static_cast<int>(positive) - static_cast<int>(negative));
  } else {
    const std::uint64_t bytes = kLaneBytes.bytes[positive] | kLaneBytes.bytes[negative] * 0xFF;
    std::memcpy(signs + q, &bytes, Ops::kWidth);  // little-endian: lane j is byte j
  }
  for (unsigned rest = ~decided & kAll; rest != 0; rest &= rest - 1) {
    undecided[n++] = static_cast<std::uint32_t>(q + static_cast<std::size_t>(__builtin_ctz(rest)));
  }
  return n;
}

template <class Ops, class Shape>
std::size_t FilterChunk(const double* points, std::size_t pointCount, const std::uint32_t* queries,
                        std::size_t count, signed char* signs, std::uint32_t* undecided) {
  using V = typename Ops::V;
  constexpr std::size_t W = Ops::kWidth, P = Shape::kPoints, Dim = Shape::kDimension;
  std::size_t n = 0;
  std::size_t q = 0;
  for (; q + W <= count; q += W) {
    const std::uint32_t* index = queries + q * P;
    // The largest index, in 32 bits (an unsigned maximum per element).
    std::uint32_t largest = index[0];
    for (std::size_t i = 1; i < W * P; ++i) largest = index[i] > largest ? index[i] : largest;
    LaneSigns s{0, 0};
    if (largest < pointCount) [[likely]] {
      V coordinates[P * Dim];
      for (std::size_t k = 0; k < P; ++k) {
        std::size_t offsets[W];
        for (std::size_t j = 0; j < W; ++j) offsets[j] = static_cast<std::size_t>(index[j * P + k]) * Dim;
        Ops::template GatherPoint<Dim>(points, offsets, coordinates + k * Dim);
      }
      if constexpr (std::is_same_v<Shape, Orient2dShape>) {
        // (a, b, c): bax = b.x - a.x, cay = c.y - a.y, bay, cax, as the
        // scalar filter forms them.
        s = Orient2dLanes<Ops>(coordinates[2] - coordinates[0], coordinates[5] - coordinates[1],
                               coordinates[3] - coordinates[1], coordinates[4] - coordinates[0]);
      } else {
        // Stand-in points, never read: only their addresses are used.
        double base[P * Dim];
        const double* p[P];
        for (std::size_t k = 0; k < P; ++k) p[k] = base + k * Dim;
        LaneMaxLeaves<Ops> leaves{{}, base, coordinates};
        const auto root = LanePolynomial<Shape>(leaves, p);
        using Root = RootOf<Shape>;
        static_assert(kSameTree<Root, decltype(root)>);
        s = LargestDifferenceLanes<Ops, Root>(root.v, leaves.Largest());
      }
    }
    n = LaneChunkEnd<Ops>(s, q, signs, undecided, n);
  }
  for (; q < count; ++q) undecided[n++] = static_cast<std::uint32_t>(q);
  return n;
}

/// Points after one another against one line: orient2d(a, b, c), c each point.
template <class Ops>
std::size_t LineChunk(const LineTerms& line, const double* points, std::size_t count, signed char* signs,
                      std::uint32_t* undecided) {
  using V = typename Ops::V;
  constexpr std::size_t W = Ops::kWidth;
  const V ax = Ops::Broadcast(line.a[0]), ay = Ops::Broadcast(line.a[1]);
  const V bax = Ops::Broadcast(line.bax), bay = Ops::Broadcast(line.bay);
  std::size_t n = 0;
  std::size_t q = 0;
  for (; q + W <= count; q += W) {
    const V cx = Ops::template Strided<2>(points + 2 * q), cy = Ops::template Strided<2>(points + 2 * q + 1);
    n = LaneChunkEnd<Ops>(Orient2dLanes<Ops>(bax, cy - ay, bay, cx - ax), q, signs, undecided, n);
  }
  for (; q < count; ++q) undecided[n++] = static_cast<std::uint32_t>(q);
  return n;
}

/// Points after one another against one plane: orient3d(a, b, c, d), d each
/// point, on Orient3dAgainstPlane's tree.
template <class Ops>
std::size_t PlaneChunk(const PlaneTerms& plane, const double* points, std::size_t count, signed char* signs,
                       std::uint32_t* undecided) {
  using V = typename Ops::V;
  using Leaf = LaneRounded<V, 1, 1, 1>;
  // bay caz - baz cay: its type is checked through the root's below.
  using Minor = LaneRounded<V, 4, 2, 2>;
  using Root =
      decltype(Polynomials::Orient3dAgainstPlane(std::declval<RoundedLeaves&>(), nullptr, nullptr, nullptr, nullptr));
  constexpr std::size_t W = Ops::kWidth;
  const V ax = Ops::Broadcast(plane.a[0]), ay = Ops::Broadcast(plane.a[1]), az = Ops::Broadcast(plane.a[2]);
  const Minor nx{Ops::Broadcast(plane.nx)}, ny{Ops::Broadcast(plane.ny)}, nz{Ops::Broadcast(plane.nz)};
  const V largest = Ops::Broadcast(plane.largest);
  std::size_t n = 0;
  std::size_t q = 0;
  for (; q + W <= count; q += W) {
    const double* d = points + 3 * q;
    const Leaf adx{ax - Ops::template Strided<3>(d)}, ady{ay - Ops::template Strided<3>(d + 1)},
        adz{az - Ops::template Strided<3>(d + 2)};
    const auto root = Polynomials::Arithmetic::Sum(adx * nx, ady * ny, adz * nz);
    static_assert(kSameTree<Root, decltype(root)>);
    const V m = Ops::Max(Ops::Max(largest, Ops::Abs(adx.v)), Ops::Max(Ops::Abs(ady.v), Ops::Abs(adz.v)));
    n = LaneChunkEnd<Ops>(LargestDifferenceLanes<Ops, Root>(root.v, m), q, signs, undecided, n);
  }
  for (; q < count; ++q) undecided[n++] = static_cast<std::uint32_t>(q);
  return n;
}

/// The plane's own terms, in the tree's roundings.
inline PlaneTerms PlaneTermsOf(const double* a, const double* b, const double* c) {
  const double bax = b[0] - a[0], bay = b[1] - a[1], baz = b[2] - a[2];
  const double cax = c[0] - a[0], cay = c[1] - a[1], caz = c[2] - a[2];
  double largest = std::fabs(bax);
  for (const double d : {bay, baz, cax, cay, caz}) largest = std::fabs(d) > largest ? std::fabs(d) : largest;
  return {a, bay * caz - baz * cay, baz * cax - bax * caz, bax * cay - bay * cax, largest};
}

#if defined(QELEXP_PREDICATES_LANES)
// LanesAvx2.cpp and LanesAvx512.cpp.
extern const LaneKernels kAvx2Kernels;
extern const LaneKernels kAvx512Kernels;
#endif

/// The filters of the widest lanes this processor has, or of the lanes the
/// calling thread asked for (SetBatchLanes); null for one lane, where the
/// general batches run their scalar loop.
const LaneKernels* BatchKernels() noexcept;
/// The most lanes this processor's batches can use: 8, 4 or 1.
int AvailableBatchLanes() noexcept;
/// For tests: the calling thread's batches use `lanes` (1, 4 or 8, at most
/// AvailableBatchLanes) from now on, 0 for the widest; false, and nothing
/// changed, for any other value.
bool SetBatchLanes(int lanes) noexcept;

/// The lanes' operations for one lane, plain doubles.
struct ScalarLanes {
  static constexpr int kWidth = 1;
  using V = double;
  using Mask = bool;
  [[gnu::always_inline]] static V Broadcast(double x) { return x; }
  template <std::size_t kDimension>
  [[gnu::always_inline]] static void GatherPoint(const double* p, const std::size_t* offsets, V* out) {
    for (std::size_t i = 0; i < kDimension; ++i) out[i] = p[offsets[0] + i];
  }
  template <std::size_t kStride>
  [[gnu::always_inline]] static V Strided(const double* p) {
    return *p;
  }
  [[gnu::always_inline]] static V Abs(V x) { return std::fabs(x); }
  [[gnu::always_inline]] static V Max(V a, V b) { return a > b ? a : b; }
  [[gnu::always_inline]] static V Min(V a, V b) { return a < b ? a : b; }
  [[gnu::always_inline]] static Mask Ge(V a, V b) { return a >= b; }
  [[gnu::always_inline]] static Mask And(Mask a, Mask b) { return a && b; }
  [[gnu::always_inline]] static unsigned Bits(Mask m) { return m ? 1u : 0u; }
};

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_LANEFILTERS_H
