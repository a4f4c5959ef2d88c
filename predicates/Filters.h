// The double filters of the predicates: each evaluates the predicate's
// polynomial (QELExpPredicatePolynomials.h) in doubles and returns its sign
// when a proven error bound decides it, kUndecided otherwise. The numbers of
// the evaluation carry in their types what the bound needs, so that every
// constant below follows from the polynomial itself.
//
// Two filters per predicate:
// - the single calls' filter, which runs in the caller's floating-point
//   environment, whatever it is (any rounding mode, flush-to-zero,
//   denormals-are-zero, exceptions unmasked), without reading it: a guard on
//   the inputs' bit patterns lets through only coordinates for which no
//   rounding mode and no flush can change what the filter computes, and its
//   bound holds for every rounding mode;
// - the batches' filter, which runs after the batch has switched to the
//   default environment (Environment.h), with round-to-nearest constants and
//   a range test on its largest difference instead of the guard.
//
// The numbers' types
// ------------------
// Rounded<K, D, N> is a double computed by the tree with, at compile time, K
// the most rounded operations one monomial of it passes through (each leaf's
// difference counts 1, a product K1 + K2 + 1, a sum or difference
// max(K1, K2) + 1; a difference used twice in one monomial, as in adx * adx,
// counts twice), D its degree in the differences and N the number of its
// monomials, the tree expanded without sharing (each a product of D
// differences with coefficient +-1). Measured<...> carries besides the value
// its permanent: the same tree on the magnitudes, every - made +.
//
// Error bound, any rounding mode
// ------------------------------
// Let v = 2^-52. In every rounding mode, an operation whose exact result is
// zero or normal, and finite, returns it exactly or rounded with a relative
// error below v (below v / 2 = eps to nearest). Let x be the exact
// differences and d the computed ones. As long as the model holds,
// D = sum_j s_j M_j (1 + t_j) with M_j the monomials in the x and
// |t_j| <= g = K v / (1 - K v), so |D - E| <= g sum_j |M_j|.
// * From the largest computed difference m: |x| <= m / (1 - v), so
//   sum_j |M_j| <= N m^D / (1 - v)^D. The filter compares |D| with
//   B = fl(C fl(m^D)), m^D formed with r roundings (2 for m^3 and m^4, 3 for
//   m^5) and C = (K N + 1) v exactly; B >= C m^D (1 - v)^(r + 1), and
//   (K N + 1)(1 - K v)(1 - v)^(D + r + 1) > K N, so B >= g N m^D / (1 - v)^D.
// * From the permanent (orient2d): the computed permanent has the shape of
//   the exact one on the computed leaves, without cancellation, so
//   Pc >= (1 - v)^K sum_j |M_j| (the leaves' roundings included). The filter
//   compares |D| with B = fl(C Pc), C = (K + 1) v, and
//   (K + 1)(1 - K v)(1 - v)^(K + 1) > K gives B >= g sum_j |M_j|.
// Either way, with strict inequalities, B exceeds |D - E| whenever some
// monomial is not zero, so |D| >= B implies |D - E| < |D|: E is non-zero and has the sign of
// D. To nearest the same holds with v replaced by eps = v / 2, and B by B / 2
// exactly (C is then halved, and halving commutes with rounding for normal
// values): a call that goes on past the filter and finds the default
// environment tries that bound first.
//
// Where the model holds: the guard
// --------------------------------
// The single calls' filter runs only when every coordinate is zero or has
// its exponent in a window [L, H): 2^L <= |c| < 2^H. Then:
// * Nothing is subnormal, whatever the rounding mode. A non-zero coordinate
//   is a multiple of G = 2^(L - 52) (an ulp of 2^L), so its differences are,
//   exactly and rounded (rounding a multiple of G gives one, in any mode),
//   and a node of degree k is a multiple of G^k, so zero or at least G^k.
//   With D (L - 52) >= -970 every non-zero node, m^D and B (whose factor C is
//   at least v) are normal: flush-to-zero and denormals-are-zero change
//   nothing, no subnormal operand or result raises an exception, and every
//   operation obeys the relative model (a zero result is exact).
// * Nothing overflows. Differences are below 2^(H + 1) and every node below
//   N 2^((H + 1) D) (1 + v)^K, which is below 2^1024 when
//   ceil(log2 N) + (H + 1) D <= 1023.
// * No infinity and no NaN enters (the guard rejects them by their bits), so
//   no operation raises the invalid exception, and nothing divides.
// Only inexact results remain, and with them the inexact exception (see the
// public headers). The window is the widest one of a power-of-two number of
// exponents inside those limits, so that the test is a subtraction and an OR
// per pair of coordinates; exactly zero coordinates fail that test and are let
// through by a second, slower one, which runs only then.
//
// Where the model holds: the batches' range
// -----------------------------------------
// A batch runs to nearest with subnormals kept, and its filter decides only
// when Lo <= m <= Hi with Lo = 2^-floor(960 / D) and
// Hi = 2^floor((1022 - ceil(log2 N)) / D) (orient2d: see Orient2dBatchFilter).
// Then nothing overflows (every node is below 2 N Hi^D <= 2^1023), and a
// product that underflows, fl(x y) = x y (1 + d) + n with |n| <= 2^-1075
// (sums and differences whose result is subnormal are exact), adds an absolute
// error n times the later factors of the monomials through it: each monomial
// has D - 1 products, so all of them add at most
// A = 2^-1075 N (D - 1) max(1, m / (1 - eps))^(D - 2) (1 + eps)^K. The filter
// compares |D| with B = fl(C fl(m^D)), C = (K N + 2) eps: the 2 in place of 1
// leaves more than eps m^D beyond the relative error, and that covers A for
// every m >= Lo (m^D >= 2^-960 and N (D - 1) < 2^9 make A below 2^-1000 eps
// m^D). A NaN may be passed over by the maximum, but it makes D NaN, which no
// bound passes.
//
// The filters never decide a zero: a zero determinant, or one too small for
// the bound, goes on to the later stages, the first of which is the grid test
// below, still on the filter's own determinant.
#ifndef QELEXP_PREDICATES_FILTERS_H
#define QELEXP_PREDICATES_FILTERS_H

#include <QELExpPredicatePolynomials.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace QELExpPredicates::Detail {

constexpr double kEps = 0x1p-53;
/// The unit of the single calls' bounds: a relative error below it in every
/// rounding mode.
constexpr double kAnyModeUnit = 0x1p-52;
constexpr int kUndecided = 2;

// Always inlined, like everything the adaptive stages call: the stages are
// compiled a second time with fused multiply-adds enabled (AdaptiveFused.cpp),
// and no out-of-line copy from that build may stand in for this one.
[[gnu::always_inline]] inline bool InRange(double d, double lo, double hi) {
  const double m = std::fabs(d);
  return m == 0.0 || (m >= lo && m <= hi);  // false for NaN
}

// The largest |d| when every element passes InRange, -1 otherwise. The common
// case, no zero and everything well inside the range, costs a min and a max
// per element and no branch; only otherwise are the elements tested one by one
// (zeros are allowed).
template <std::size_t N>
[[gnu::always_inline]] inline double LargestInRange(const double (&d)[N], double lo, double hi) {
  double smallest = std::fabs(d[0]);
  double largest = smallest;
  for (std::size_t i = 1; i < N; ++i) {
    const double m = std::fabs(d[i]);
    smallest = m < smallest ? m : smallest;
    largest = m > largest ? m : largest;
  }
  if (smallest >= lo && largest <= hi) return largest;
  for (std::size_t i = 0; i < N; ++i) {
    if (!InRange(d[i], lo, hi)) return -1.0;
  }
  return largest;
}

// The sign of D when |D| > bound, else 0; formed without a branch on the
// sign: on inputs whose signs follow no pattern a branch per sign is a
// misprediction every other call, dearer than the whole filter, while
// "decided or not" is predictable on every input set. An infinite or NaN
// bound decides nothing.
[[gnu::always_inline]] inline int SignBeyond(double det, double bound) {
  return static_cast<int>(det > bound) - static_cast<int>(-det > bound);
}

// The same for |D| >= bound, for the filters and stages whose D and bound are
// finite (their guard or range test sees to that): every bound there exceeds
// the error strictly when the permanent is not zero, so |D| equal to it
// decides too, and with a zero permanent both are zero and the result is 0,
// which no caller takes for a decided sign. In this form the difference of
// the two tests is one add with carry.
[[gnu::always_inline]] inline int SignReaching(double det, double bound) {
  return static_cast<int>(det >= bound) - static_cast<int>(-det >= bound);
}

// --- compile-time arithmetic of the derivations ---------------------------------------

constexpr double PowerOfTwo(int e) {
  double x = 1.0;
  for (; e > 0; --e) x *= 2.0;
  for (; e < 0; ++e) x *= 0.5;
  return x;
}

constexpr int CeilLog2(long n) {
  int k = 0;
  while ((1L << k) < n) ++k;
  return k;
}

constexpr int FloorLog2(long n) {
  int k = 0;
  while ((2L << k) <= n) ++k;
  return k;
}

// (1 - x)^n, evaluated downward enough for the inequalities below: every
// product of doubles near 1 is within 2^-53 relative, far inside their slack.
constexpr double OneMinusToThe(double x, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= 1.0 - x;
  return r;
}

// --- the filters' numbers ---------------------------------------------------------------

template <int K, int D, long N>
struct Rounded {
  static constexpr int kRoundings = K;
  static constexpr int kDegree = D;
  static constexpr long kMonomials = N;
  double v;
};

template <int K1, int D1, long N1, int K2, int D2, long N2>
[[gnu::always_inline]] inline Rounded<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator+(
    Rounded<K1, D1, N1> x, Rounded<K2, D2, N2> y) {
  return {x.v + y.v};
}
template <int K1, int D1, long N1, int K2, int D2, long N2>
[[gnu::always_inline]] inline Rounded<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator-(
    Rounded<K1, D1, N1> x, Rounded<K2, D2, N2> y) {
  return {x.v - y.v};
}
template <int K1, int D1, long N1, int K2, int D2, long N2>
[[gnu::always_inline]] inline Rounded<K1 + K2 + 1, D1 + D2, N1 * N2> operator*(Rounded<K1, D1, N1> x,
                                                                               Rounded<K2, D2, N2> y) {
  return {x.v * y.v};
}
template <int K, int D, long N>
[[gnu::always_inline]] inline Rounded<K, D, N> operator-(Rounded<K, D, N> x) {
  return {-x.v};
}

/// A value with its permanent, which for three kinds of nodes is not stored
/// but follows from the value: kAbsolute, leaves and products of such nodes,
/// where rounding |x| |y| is rounding x y up to the sign (in every mode the
/// magnitude of a rounded product is within a relative v of the exact one,
/// which is all the derivation asks of a computed permanent); kItself, a lift
/// (a sum of squares) and products of lifts, never negative in any mode.
/// Products of one of those with a stored permanent round the product of the
/// two permanents the same way.
enum PermanentKind { kStored, kAbsolute, kItself };

template <int K, int D, long N, int kKind>
struct Measured {
  static constexpr int kRoundings = K;
  static constexpr int kDegree = D;
  static constexpr long kMonomials = N;
  double v;
  double p;
  [[gnu::always_inline]] double Permanent() const {
    if constexpr (kKind == kAbsolute) return std::fabs(v);
    if constexpr (kKind == kItself) return v;
    return p;
  }
};

template <int K1, int D1, long N1, int S1, int K2, int D2, long N2, int S2>
[[gnu::always_inline]] inline Measured<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2, kStored> operator+(
    Measured<K1, D1, N1, S1> x, Measured<K2, D2, N2, S2> y) {
  return {x.v + y.v, x.Permanent() + y.Permanent()};
}
template <int K1, int D1, long N1, int S1, int K2, int D2, long N2, int S2>
[[gnu::always_inline]] inline Measured<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2, kStored> operator-(
    Measured<K1, D1, N1, S1> x, Measured<K2, D2, N2, S2> y) {
  return {x.v - y.v, x.Permanent() + y.Permanent()};
}

constexpr int ProductKind(int x, int y) {
  return x == kItself && y == kItself ? kItself : x != kStored && y != kStored ? kAbsolute : kStored;
}

template <int K1, int D1, long N1, int S1, int K2, int D2, long N2, int S2>
[[gnu::always_inline]] inline Measured<K1 + K2 + 1, D1 + D2, N1 * N2, ProductKind(S1, S2)> operator*(
    Measured<K1, D1, N1, S1> x, Measured<K2, D2, N2, S2> y) {
  const double v = x.v * y.v;
  if constexpr (ProductKind(S1, S2) != kStored) {
    return {v, 0.0};
  } else if constexpr (S1 == kAbsolute && S2 == kStored) {
    return {v, std::fabs(x.v * y.p)};
  } else if constexpr (S1 == kStored && S2 == kAbsolute) {
    return {v, std::fabs(x.p * y.v)};
  } else {
    return {v, x.Permanent() * y.Permanent()};
  }
}
template <int K, int D, long N, int S>
[[gnu::always_inline]] inline Measured<K, D, N, S == kItself ? kAbsolute : S> operator-(Measured<K, D, N, S> x) {
  return {-x.v, x.p};
}

/// A number that computes nothing: a polynomial evaluated on it only makes
/// its leaves, for what its leaves functor gathers from them.
struct Nothing {};
[[gnu::always_inline]] inline Nothing operator+(Nothing, Nothing) { return {}; }
[[gnu::always_inline]] inline Nothing operator-(Nothing, Nothing) { return {}; }
[[gnu::always_inline]] inline Nothing operator*(Nothing, Nothing) { return {}; }
[[gnu::always_inline]] inline Nothing operator-(Nothing) { return {}; }

/// The leaves of the filters: rounded differences; MaxLeaves also keeps the
/// largest and the smallest, whose magnitudes bound every |d| (a max and a
/// min per leaf, no copy for the magnitude).
struct RoundedLeaves : Polynomials::Arithmetic {
  [[gnu::always_inline]] Rounded<1, 1, 1> operator()(const double& p, const double& q) const { return {p - q}; }
};

struct MaxLeaves : Polynomials::Arithmetic {
  double high = 0.0, low = 0.0;
  bool first = true;  // known at compile time once the polynomial is inlined
  [[gnu::always_inline]] Rounded<1, 1, 1> operator()(const double& p, const double& q) {
    const double d = p - q;
    if (first) {
      high = low = d;
      first = false;
    } else {
      // In this order each is one maxsd or minsd into the accumulator.
      high = high > d ? high : d;
      low = low < d ? low : d;
    }
    return {d};
  }
  [[gnu::always_inline]] double Largest() const { return high > -low ? high : -low; }
};

// A lift's value, a sum of rounded squares, is its own computed permanent.
struct MeasuredLeaves : Polynomials::Arithmetic {
  [[gnu::always_inline]] Measured<1, 1, 1, kAbsolute> operator()(const double& p, const double& q) const {
    return {p - q, 0.0};
  }
  template <class... X>
  [[gnu::always_inline]] static auto Lift(const X&... x) {
    const auto lift = Polynomials::Arithmetic::Lift(x...);
    using L = decltype(lift);
    return Measured<L::kRoundings, L::kDegree, L::kMonomials, kItself>{lift.v, 0.0};
  }
};

/// The type of a shape's polynomial on the filters' numbers: its rounding
/// count, degree and monomial count set the constants of every stage.
template <class S>
using RootOf = decltype(S::Polynomial(std::declval<RoundedLeaves&>(), std::declval<typename S::Arguments>()));

/// m^D with the roundings the derivation counts.
/// (For a double or a vector of doubles, lane by lane the same roundings.)
template <int D, class T>
[[gnu::always_inline]] inline T Power(T m) {
  static_assert(D >= 2 && D <= 5, "the powers of the four predicates");
  const T square = m * m;
  if constexpr (D == 2) return square;
  if constexpr (D == 3) return square * m;
  if constexpr (D == 4) return square * square;
  if constexpr (D == 5) return square * square * m;
}
template <int D>
constexpr int kPowerRoundings = D == 2 ? 1 : D == 5 ? 3 : 2;

// --- the constants, from the type of a root --------------------------------------------

/// C of the bound from the largest difference, for the unit v of the mode:
/// (K N + 1) v for any mode, (K N + 2) eps for the batches.
template <class Root>
constexpr double LargestDifferenceFactor(double unit, int spare) {
  return static_cast<double>(Root::kRoundings * Root::kMonomials + spare) * unit;
}

// c (1 - K v)(1 - v)^(D + r + 1) - K N is what B leaves beyond the relative
// error, in units of v m^D: more than 0 for any mode, more than 1 for the
// batches.
template <class Root>
constexpr bool LargestDifferenceBoundHolds(double unit, int spare) {
  constexpr int K = Root::kRoundings, D = Root::kDegree;
  const double kn = static_cast<double>(K * Root::kMonomials);
  const double c = kn + spare;
  return c * (1.0 - K * unit) * OneMinusToThe(unit, D + kPowerRoundings<D> + 1) - kn > spare - 1;
}

/// C of the bound from the permanent: (K + 1) v.
template <class Root>
constexpr double PermanentFactor(double unit) {
  return static_cast<double>(Root::kRoundings + 1) * unit;
}

template <class Root>
constexpr bool PermanentBoundHolds(double unit) {
  constexpr int K = Root::kRoundings;
  return (K + 1) * (1.0 - K * unit) * OneMinusToThe(unit, K + 1) > K;
}

/// The guard's window of exponents [L, H): the widest of a power-of-two
/// number of exponents with D (L - 52) >= -970 and
/// ceil(log2 N) + (H + 1) D <= 1023, centred on 1 where the limits allow.
struct Window {
  int low;   // L
  int high;  // H
};

template <class Root>
constexpr Window GuardWindow() {
  constexpr int D = Root::kDegree;
  constexpr int lowest = 52 - 970 / D;                                      // smallest L
  constexpr int highest = (1023 - CeilLog2(Root::kMonomials)) / D - 1;      // largest H
  constexpr int width = 1 << FloorLog2(highest - lowest);
  constexpr int low = std::min(std::max(lowest, -width / 2), highest - width);
  return {low, low + width};
}

template <class Root>
constexpr bool GuardWindowHolds() {
  constexpr Window w = GuardWindow<Root>();
  constexpr int D = Root::kDegree;
  return D * (w.low - 52) >= -970 && CeilLog2(Root::kMonomials) + (w.high + 1) * D <= 1023 &&
         w.low + 1023 >= 1 && w.high + 1022 <= 2046 && std::has_single_bit(static_cast<unsigned>(w.high - w.low));
}

/// The batches' range [Lo, Hi] of the largest difference, as exponents.
template <class Root>
constexpr Window BatchRange() {
  constexpr int D = Root::kDegree;
  return {-(960 / D), (1022 - CeilLog2(Root::kMonomials)) / D};
}

/// The exponent b of the grids on which the filters' own evaluation is
/// exact: coordinates X 2^s with integers |X| < 2^b. Differences are then
/// integers below 2^(b + 1) times 2^s, and every node an integer multiple of
/// 2^(k s) of magnitude at most N 2^((b + 1) D) <= 2^53: representable, so no
/// operation rounds, in any mode.
template <class Root>
constexpr int ExactGridBits() {
  return (53 - CeilLog2(Root::kMonomials)) / Root::kDegree - 1;
}

// --- the guard ---------------------------------------------------------------------

using Bits2 = std::uint64_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bits2 LoadBits2(const double* p) {
  Bits2 b;
  std::memcpy(&b, p, sizeof b);
  return b;
}

[[gnu::always_inline]] inline std::uint64_t BitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

constexpr std::uint64_t kMagnitudeBits = 0x7FFF'FFFF'FFFF'FFFFu;

/// The patterns of [2^L, 2^H): bits - first, sign bit cleared, is below
/// width exactly for them. A positive value below 2^L or a negative one of any
/// size wraps or borrows into the bits above the window, and so does anything
/// at or above 2^H, infinities and NaNs included.
template <class Root>
struct GuardBits {
  static constexpr Window kWindow = GuardWindow<Root>();
  static constexpr std::uint64_t kFirst = static_cast<std::uint64_t>(kWindow.low + 1023) << 52;
  static constexpr std::uint64_t kWidth = static_cast<std::uint64_t>(kWindow.high - kWindow.low) << 52;
};

/// Every coordinate of the points inside the guard's window, zeros not
/// allowed: one subtraction and one OR per pair of coordinates. The x and y
/// of a point are one 16-byte load; the z of two points another.
template <class Root, std::size_t Dimension, std::size_t Points>
[[gnu::always_inline]] inline bool InWindow(const std::array<const double*, Points>& p) {
  const Bits2 first = {GuardBits<Root>::kFirst, GuardBits<Root>::kFirst};
  Bits2 all = LoadBits2(p[0]) - first;
  for (std::size_t i = 1; i < Points; ++i) all |= LoadBits2(p[i]) - first;
  if constexpr (Dimension == 3) {
    for (std::size_t i = 0; i + 1 < Points; i += 2) all |= Bits2{BitsOf(p[i][2]), BitsOf(p[i + 1][2])} - first;
    // An odd one out as its y and z, y tested twice.
    if constexpr (Points % 2 == 1) all |= LoadBits2(p[Points - 1] + 1) - first;
  }
  const Bits2 both = all | __builtin_shufflevector(all, all, 1, 1);
  return (both[0] & kMagnitudeBits) < GuardBits<Root>::kWidth;
}

/// The same with zeros allowed: for the calls the first test turns away,
/// in the same pairs, a zero lane cleared before it is ORed in (a 64-bit
/// compare with zero, which baseline SSE2 forms from two 32-bit ones).
template <class Root, std::size_t Dimension, std::size_t Points>
[[gnu::always_inline]] inline bool InWindowOrZero(const std::array<const double*, Points>& p) {
  const Bits2 first = {GuardBits<Root>::kFirst, GuardBits<Root>::kFirst};
  const Bits2 magnitude = {kMagnitudeBits, kMagnitudeBits};
  Bits2 all = {0, 0};
  const auto add = [&](Bits2 v) {
    const Bits2 zero = (v & magnitude) == 0;
    all |= (v - first) & ~zero;
  };
  for (std::size_t i = 0; i < Points; ++i) add(LoadBits2(p[i]));
  if constexpr (Dimension == 3) {
    for (std::size_t i = 0; i + 1 < Points; i += 2) add(Bits2{BitsOf(p[i][2]), BitsOf(p[i + 1][2])});
    if constexpr (Points % 2 == 1) add(LoadBits2(p[Points - 1] + 1));
  }
  const Bits2 both = all | __builtin_shufflevector(all, all, 1, 1);
  return (both[0] & kMagnitudeBits) < GuardBits<Root>::kWidth;
}

// --- small grids: the filter's determinant is exact ------------------------------------
//
// On the grids of ExactGridBits no operation of a filter rounds, so its
// determinant is E itself, zero included, in every rounding mode; the test
// below finds them from the differences, so that a grid far from the origin
// counts too. With m the largest computed difference, 2^e <= m < 2^(e + 1),
// and s = e - b, let every coordinate c be a multiple of 2^s. An exact
// difference is then a multiple of 2^s of magnitude below
// m (1 + v) < 2^(b + 1 + s) (1 + v), so at most 2^(b + 1 + s): representable,
// and the computed difference is exact. Every node of degree k is a multiple
// of 2^(k s) of magnitude at most N 2^((b + 1 + s) k) <= 2^(53 + k s): exact
// too. With D s >= -1022 none is subnormal (so flush-to-zero cannot touch it
// either) and with ceil(log2 N) + (b + 1 + s) D <= 1023 none overflows; inside
// the guard's window both always hold, the batches (no guard) need the test.
//
// Whether t = |c| is a multiple of 2^s: with M = 1.5 2^(52 + s), for
// t < 2^(51 + s) the sum t + M lies in [2^(52 + s), 2^(53 + s)), where the
// doubles are the multiples of 2^s, so t + M - M == t exactly when t is one
// (otherwise t + M rounds, in whatever direction, to a multiple, and
// subtracting M, exactly, cannot give t back); for larger t the sum lies
// where the doubles are multiples of 2^(s + 1) and M is one too, so the test
// can only fail more often, never pass a t that is not a multiple. Only a
// missed grid is possible, and a missed grid goes on to the later stages.

/// The largest computed difference of the polynomial's leaves.
struct LargestLeaf : Polynomials::Arithmetic {
  double m = 0.0;
  [[gnu::always_inline]] Nothing operator()(const double& p, const double& q) {
    const double d = std::fabs(p - q);
    m = m > d ? m : d;
    return {};
  }
};

template <class Shape>
bool OnExactGrid(const typename Shape::Arguments& p) {
  using Root = decltype(Shape::Polynomial(std::declval<RoundedLeaves&>(), p));
  constexpr int b = ExactGridBits<Root>(), D = Root::kDegree;
  LargestLeaf largest;
  Shape::Polynomial(largest, p);
  if (largest.m == 0.0) return true;
  const int e = static_cast<int>(BitsOf(largest.m) >> 52) - 1023;  // -1023 for a subnormal: refused below
  const int s = e - b;
  if (D * s < -1022 || CeilLog2(Root::kMonomials) + (b + 1 + s) * D > 1023) return false;
  const double magic = std::bit_cast<double>((static_cast<std::uint64_t>(52 + s + 1023) << 52) | (std::uint64_t{1} << 51));
  for (const double* point : p) {
    bool all = true;
    for (std::size_t k = 0; k < Shape::kDimension; ++k) {
      const double t = std::fabs(point[k]);
      all &= (t + magic) - magic == t;
    }
    if (!all) return false;
  }
  return true;
}

/// Whether the polynomial's value is zero because every one of its
/// monomials is: a monomial is a product of leaves, zero exactly when one of
/// them is, so the tree evaluated on "has a non-zero monomial" (a product
/// has one when both factors do, a sum when either term does) answers it
/// without rounding anything. A leaf is zero exactly when its two
/// coordinates are equal (finite coordinates). The test of the batches for
/// points on an axis-parallel line or plane, whose determinant their filter
/// finds zero without a zero bound.
struct AnyMonomial {
  bool v;
};
[[gnu::always_inline]] inline AnyMonomial operator+(AnyMonomial x, AnyMonomial y) { return {x.v || y.v}; }
[[gnu::always_inline]] inline AnyMonomial operator-(AnyMonomial x, AnyMonomial y) { return {x.v || y.v}; }
[[gnu::always_inline]] inline AnyMonomial operator*(AnyMonomial x, AnyMonomial y) { return {x.v && y.v}; }
[[gnu::always_inline]] inline AnyMonomial operator-(AnyMonomial x) { return x; }

struct MonomialLeaves : Polynomials::Arithmetic {
  [[gnu::always_inline]] AnyMonomial operator()(const double& p, const double& q) const { return {p != q}; }
};

template <class Shape>
[[gnu::always_inline]] inline bool EveryMonomialZero(const typename Shape::Arguments& p) {
  MonomialLeaves leaves;
  return !Shape::Polynomial(leaves, p).v;
}

/// The outcome of a filter: the sign it decided, 0 when it cannot decide
/// (the filters never decide a zero), and its double determinant, exact when
/// the inputs lie on a small grid (OnExactGrid).
struct FilterOutcome {
  int sign;
  double det;
  /// The bound B the determinant was compared with: 0 is a proof that the
  /// determinant is zero (every monomial is); the batches' filters give -1
  /// where they compared nothing.
  double bound;
};

/// The single calls' filter from the largest difference.
template <class Shape>
[[gnu::always_inline]] inline FilterOutcome AnyModeLargestDifferenceFilter(const typename Shape::Arguments& p) {
  MaxLeaves leaves;
  const auto root = Shape::Polynomial(leaves, p);
  using Root = decltype(root);
  constexpr int D = Root::kDegree;
  constexpr double kFactor = LargestDifferenceFactor<Root>(kAnyModeUnit, 1);
  static_assert(LargestDifferenceBoundHolds<Root>(kAnyModeUnit, 1), "outside the derivation above");
  static_assert(GuardWindowHolds<Root>(), "outside the derivation above");
  const double bound = kFactor * Power<D>(leaves.Largest());
  return {SignReaching(root.v, bound), root.v, bound};
}

/// The single calls' filter from the permanent.
template <class Shape>
[[gnu::always_inline]] inline FilterOutcome AnyModePermanentFilter(const typename Shape::Arguments& p) {
  MeasuredLeaves leaves;
  const auto root = Shape::Polynomial(leaves, p);
  using Root = decltype(root);
  constexpr double kFactor = PermanentFactor<Root>(kAnyModeUnit);
  static_assert(PermanentBoundHolds<Root>(kAnyModeUnit), "outside the derivation above");
  static_assert(GuardWindowHolds<Root>(), "outside the derivation above");
  const double bound = kFactor * root.Permanent();
  return {SignReaching(root.v, bound), root.v, bound};
}

/// The batches' filter from the largest difference: the sign or kUndecided.
template <class Shape>
[[gnu::always_inline]] inline FilterOutcome BatchLargestDifferenceFilter(const typename Shape::Arguments& p) {
  MaxLeaves leaves;
  const auto root = Shape::Polynomial(leaves, p);
  using Root = decltype(root);
  constexpr int D = Root::kDegree;
  constexpr Window kRange = BatchRange<Root>();
  constexpr double kFactor = LargestDifferenceFactor<Root>(kEps, 2);
  static_assert(LargestDifferenceBoundHolds<Root>(kEps, 2), "outside the derivation above");
  static_assert(-kRange.low * D <= 960 && CeilLog2(Root::kMonomials) + kRange.high * D <= 1022 &&
                    Root::kMonomials * (D - 1) < 512,
                "outside the derivation above");
  const double m = leaves.Largest();
  constexpr double kLow = PowerOfTwo(kRange.low), kHigh = PowerOfTwo(kRange.high);
  if (m >= kLow && m <= kHigh) {
    const double bound = kFactor * Power<D>(m);
    return {SignReaching(root.v, bound), root.v, bound};
  }
  // Every difference zero (the points equal, default environment): so is
  // every monomial.
  // (A non-finite coordinate makes the determinant NaN, and proves nothing.)
  return {0, root.v, m == 0.0 && root.v == 0.0 ? 0.0 : -1.0};
}

// The batches' orient2d filter. Its tree has one level of products, so it
// checks the products themselves, after the fact: each product p of two
// differences x y must be exactly zero because a factor is (x or y is 0,
// which for a computed difference means the inputs were equal), or satisfy
// |p| >= T = 2^-960; and the permanent must be at most 2^1020. A difference
// that overflowed makes a product infinite or NaN and fails the second test;
// a subnormal difference is exact; a product at least T is normal and so
// rounded relatively; the final difference of two such products is exact if
// subnormal; the permanent is at least T, so B = fl((K + 1) eps Pc) is at
// least 2^-1011, normal, and rounds relatively too. Every assumption of the
// permanent's bound holds, to nearest, at the cost of three comparisons.
constexpr double kMinProduct = 0x1p-960;

[[gnu::always_inline]] inline bool ProductInModel(double p, double x, double y) {
  return std::fabs(p) >= kMinProduct || (p == 0.0 && (x == 0.0 || y == 0.0));
}

inline FilterOutcome Orient2dBatchFilter(const double* a, const double* b, const double* c) {
  const double bax = b[0] - a[0], cay = c[1] - a[1];
  const double bay = b[1] - a[1], cax = c[0] - a[0];
  const double left = bax * cay;
  const double right = bay * cax;
  const double det = left - right;
  const double leftMagnitude = std::fabs(left), rightMagnitude = std::fabs(right);
  const double permanent = leftMagnitude + rightMagnitude;
  // The polynomial's own type, for the constant.
  using Root = decltype(Polynomials::Orient2d(std::declval<MeasuredLeaves&>(), a, b, c));
  static_assert(PermanentBoundHolds<Root>(kEps), "outside the derivation above");
  constexpr double kMaxPermanent = 0x1p1020;
  if (!(permanent <= kMaxPermanent)) return {0, det, -1.0};
  // Both products at least the threshold is the common case, one comparison.
  if (!((leftMagnitude < rightMagnitude ? leftMagnitude : rightMagnitude) >= kMinProduct) &&
      !(ProductInModel(left, bax, cay) && ProductInModel(right, bay, cax))) {
    return {0, det, -1.0};
  }
  // Past these tests a zero permanent is two products zero for a zero factor
  // each, and the bound below is zero.
  const double bound = PermanentFactor<Root>(kEps) * permanent;
  return {SignReaching(det, bound), det, bound};
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_FILTERS_H
