// The arithmetic of the predicates on constructed points: one polynomial,
// written once in ImplicitPolynomials.h, evaluated by up to three kinds of
// numbers. The filter's are doubles that carry their permanent, from which an
// error bound follows; the second stage's the same in x87 extended precision;
// the exact path's the library's dyadic numbers. Two compile-time constants, Zero
// and One, stand for the entries of homogeneous coordinates that are known
// without computing (the origin's row, the 1 of an explicit point), so that
// the terms they cancel are never evaluated by any of them.
//
// Error bound of the filter
// -------------------------
// A filter evaluates a polynomial E of the input doubles as a tree of +, - and
// x whose leaves are differences of two inputs, each rounded once. In the two
// lanes of one SSE register it carries every node's computed value v and its
// computed permanent p: the same tree on |leaf|, with every - turned into +.
// The type of a node carries at compile time its degree (the sum of its
// factors' degrees at a product, the larger one at a sum), k, how many rounded
// operations one monomial of it can go through (1 at a leaf, kx + ky + 1 at a
// product, max(kx, ky) + 1 at a sum or difference), and the number of products
// in its tree expanded without sharing.
//
// Model: round to nearest with subnormals, eps = 2^-53. A sum or difference is
// fl(x +- y) = (x +- y)(1 + d), |d| <= eps (a subnormal result is exact); a
// product is fl(xy) = xy(1 + d) + h, |d| <= eps, |h| <= 2^-1075, the h being
// underflow. Overflow is excluded below. Each entry point runs in this mode:
// Environment.h switches any other rounding mode, flush-to-zero and
// denormals-are-zero to it for the call, which is what makes the bound hold in
// every floating-point environment.
//
// Let E_n be the exact value of node n, Pi_n its exact permanent (the sum of
// the absolute values of its monomials, expanded along the tree, every one a
// product of exact differences with coefficient +-1) and th_k = (1 + eps)^k - 1.
// Induction over the tree gives |v_n - E_n| <= (th_k + r_n) Pi_n, with r = 0 at
// a leaf, r <= (1 + eps) max(rx, ry) at a sum and
// r <= (1 + eps)((rx + ry)(1 + th_x + th_y) + rx ry) + |h| / Pi_n at a product
// (Pi_n = Pi_x Pi_y there): the th part is the classic argument of Filters.h,
// the r part the underflow errors, each relative to the permanent of the node
// where it arose and carried to the root like any other error.
//
// No underflow that matters. The filter decides only when every computed leaf
// is 0 or at least L = 2^-floor(960 / D) in magnitude, D the degree of the
// root. A computed difference is 0 only for equal inputs, so an exact leaf is
// then 0 or at least L (1 - eps), and every monomial of a node (degree at most
// D) is 0 or at least (L (1 - eps))^D >= 2^-961. A node whose monomials are all
// 0 computes exactly 0 (a product has a zero factor, a sum two zero terms), with
// no error at all. Every other node has Pi_n >= 2^-961, so |h| / Pi_n <= 2^-114
// and, the tree expanded without sharing having fewer than 2^20 products (the
// types count them too), r <= 2^-93 at the root. The permanent's
// own tree has no cancellation, so its computed values are 0 or at least
// 2^-961 (1 - eps)^k: normal, and the computed permanent is
// Pc >= (1 - eps)^k Pi. So
//   |D - E| <= (th_k + 2^-93) Pi <= (th_k + 2^-93) / (1 - eps)^k  Pc.
//
// No overflow. The filter decides only when Pc <= DBL_MAX: an infinite or NaN
// Pc makes the bound below infinite or NaN, which no value exceeds. An
// overflow anywhere makes that node's permanent infinite; sums and products
// keep it infinite or turn it into NaN (0 x inf) on the way to the root, so Pc
// would not pass. And |v_n| <= p_n at every node (the permanent's operands are
// at least the values' in magnitude, and rounding is monotone), so finite
// permanents mean finite values.
//
// The decision. B = fl((k + 1) eps Pc): (k + 1) eps is exact, and for Pc != 0
// the product is at least 2^-1013, normal, so B >= (k + 1) eps (1 - eps) Pc.
// For k eps <= 1/4, (1 + eps)^k - 1 <= k eps (1 + k eps) and
// (k + 1) eps (1 - eps)^(k + 1) >= (k + 1) eps (1 - (k + 1) eps); the second
// exceeds the first plus 2^-93 whenever (2 k^2 + 2 k + 1) eps < 1/2, that is
// for every k up to 2^25 (the predicates here have k below 150). So B bounds
// |D - E|, and |D| > B means E != 0 with the sign of D. When Pc = 0 every
// monomial is 0 (no underflow, above) and E = 0. Otherwise the filter cannot
// decide and the exact path runs.
#ifndef QELEXP_PREDICATES_IMPLICITFILTERS_H
#define QELEXP_PREDICATES_IMPLICITFILTERS_H

#include "Filters.h"

#include <QELExpFloatRingExtensionTS.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace QELExpPredicates::Detail::Implicit {

using Ring = QELExpFloatRingExtensionTS;

inline Ring Negate(Ring x) {
  x.FlipSign();
  return x;
}

// --- the constants -------------------------------------------------------------

struct Zero {};
struct One {};

inline Zero operator+(Zero, Zero) { return {}; }
inline Zero operator-(Zero, Zero) { return {}; }
inline Zero operator*(Zero, Zero) { return {}; }
inline Zero operator*(Zero, One) { return {}; }
inline Zero operator*(One, Zero) { return {}; }
inline One operator*(One, One) { return {}; }
inline Zero Negate(Zero) { return {}; }

template <class T>
T operator+(Zero, T x) {
  return x;
}
template <class T>
T operator+(T x, Zero) {
  return x;
}
template <class T>
T operator-(T x, Zero) {
  return x;
}
template <class T>
T operator-(Zero, T x) {
  return Negate(std::move(x));
}
template <class T>
Zero operator*(Zero, const T&) {
  return {};
}
template <class T>
Zero operator*(const T&, Zero) {
  return {};
}
template <class T>
T operator*(One, T x) {
  return x;
}
template <class T>
T operator*(T x, One) {
  return x;
}

// --- the filter's numbers -----------------------------------------------------

// Lane 0 the value, lane 1 the permanent: a sum, difference or product of two
// nodes is one vector operation (and a sign flip for the difference).
using Pair = double __attribute__((vector_size(16)));
using PairBits = std::uint64_t __attribute__((vector_size(16)));

inline Pair NegateValue(Pair x) {
  return std::bit_cast<Pair>(std::bit_cast<PairBits>(x) ^ PairBits{0x8000000000000000u, 0});
}

template <int K, int D, long N>
struct Bound {
  static constexpr int kRoundings = K;
  static constexpr int kDegree = D;
  static constexpr long kProducts = N;
  Pair vp;
};

template <int K1, int D1, long N1, int K2, int D2, long N2>
Bound<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator+(Bound<K1, D1, N1> x, Bound<K2, D2, N2> y) {
  return {x.vp + y.vp};
}
template <int K1, int D1, long N1, int K2, int D2, long N2>
Bound<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator-(Bound<K1, D1, N1> x, Bound<K2, D2, N2> y) {
  return {x.vp + NegateValue(y.vp)};
}
template <int K1, int D1, long N1, int K2, int D2, long N2>
Bound<K1 + K2 + 1, D1 + D2, N1 + N2 + 1> operator*(Bound<K1, D1, N1> x, Bound<K2, D2, N2> y) {
  return {x.vp * y.vp};
}
template <int K, int D, long N>
Bound<K, D, N> Negate(Bound<K, D, N> x) {
  return {NegateValue(x.vp)};
}

inline Pair Load(const double* p) {
  Pair x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

inline Pair Magnitude(Pair x) {
  return std::bit_cast<Pair>(std::bit_cast<PairBits>(x) & PairBits{0x7FFFFFFFFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu});
}

/// Makes the filter's leaves and remembers the smallest in magnitude, zeros
/// included: one minimum a leaf on the common path. The x and y differences
/// of two points are made together, in one register.
class FilterLeaves {
 public:
  Bound<1, 1, 0> operator()(double a, double b) {
    const double d = a - b;
    const double m = std::fabs(d);
    smallest1_ = m < smallest1_ ? m : smallest1_;
    return {Pair{d, m}};
  }
  /// a - b in x and in y.
  std::array<Bound<1, 1, 0>, 2> Plane(const double* a, const double* b) {
    const Pair d = Load(a) - Load(b);
    const Pair m = Magnitude(d);
    smallest2_ = m < smallest2_ ? m : smallest2_;
    return {Bound<1, 1, 0>{__builtin_shufflevector(d, m, 0, 2)}, Bound<1, 1, 0>{__builtin_shufflevector(d, m, 1, 3)}};
  }
  double Smallest() const {
    const double s = smallest2_[0] < smallest2_[1] ? smallest2_[0] : smallest2_[1];
    return s < smallest1_ ? s : smallest1_;
  }

 private:
  double smallest1_ = DBL_MAX;
  Pair smallest2_ = {DBL_MAX, DBL_MAX};
};

/// The same leaves, remembering the smallest non-zero one: run only when a
/// leaf below the threshold turned up, which is most often an exact zero.
class NonZeroLeaves {
 public:
  Bound<1, 1, 0> operator()(double a, double b) {
    const double d = a - b;
    const double m = std::fabs(d);
    if (m != 0.0 && m < smallest_) smallest_ = m;
    return {Pair{d, m}};
  }
  std::array<Bound<1, 1, 0>, 2> Plane(const double* a, const double* b) {
    return {(*this)(a[0], b[0]), (*this)(a[1], b[1])};
  }
  double Smallest() const { return smallest_; }

 private:
  double smallest_ = DBL_MAX;
};

constexpr double PowerOfTwo(int e) {
  double x = 1.0;
  for (; e < 0; ++e) x *= 0.5;
  return x;
}

template <int K, int D, long N>
constexpr double SmallestLeaf(const Bound<K, D, N>&) {
  return PowerOfTwo(-(960 / D));
}

/// The sign of the polynomial whose filter evaluation is `root`, when every
/// non-zero leaf was at least SmallestLeaf(root); kUndecided otherwise.
template <int K, int D, long N>
int Decide(Bound<K, D, N> root) {
  static_assert(K < 150 && D >= 1 && N < (1L << 20), "outside the derivation above");
  constexpr double kFactor = (K + 1) * kEps;
  const double value = root.vp[0], permanent = root.vp[1];
  // An infinite or NaN permanent makes the bound infinite or NaN, which no
  // value exceeds.
  const int sign = SignBeyond(value, kFactor * permanent);
  if (sign != 0) [[likely]]
    return sign;
  return permanent == 0.0 ? 0 : kUndecided;
}

// Zeros are harmless; only a non-zero leaf below the threshold is not. The
// values are not needed again, only the leaves.
template <class Evaluate>
[[gnu::noinline, gnu::cold]] double SmallestNonZeroLeaf(Evaluate evaluate) {
  NonZeroLeaves nonZero;
  evaluate(nonZero);
  return nonZero.Smallest();
}

/// The filter of the polynomial that `evaluate(leaves)` computes: its sign or
/// kUndecided. Callers mark themselves flatten, so that the whole polynomial
/// is one block of straight-line code.
template <class Evaluate>
int Filter(Evaluate evaluate) {
  FilterLeaves leaves;
  const auto root = evaluate(leaves);
  if (leaves.Smallest() < SmallestLeaf(root)) [[unlikely]] {
    if (SmallestNonZeroLeaf(evaluate) < SmallestLeaf(root)) return kUndecided;
  }
  return Decide(root);
}

// --- the second stage: the same filter in extended precision ---------------------
//
// A constructed point a few ulps off a line or plane leaves the double filter
// a determinant below its bound; most such determinants are still far above
// the bound of the same evaluation with a 64-bit significand. So where long
// double is the x87 extended format, an undecided filter is repeated in it
// before the exact path. The derivation above holds word for word with
// eps = 2^-64 and the extended exponent range: leaves (a - b rounded once to
// 64 bits) at least L = 2^-floor(16000 / D) or zero make every non-zero
// monomial at least 2^-16001, the underflow terms (|h| <= 2^-16446) at most
// 2^-445 of their node's permanent, and B = fl((k + 1) 2^-64 Pc) bounds the
// error for every k below 2^30. Overflow (possible here too: a monomial of
// degree 27 in doubles may exceed 2^16384) leaves a permanent, and so a
// bound, that no value exceeds.
//
// The x87 unit has its own control word, which the default environment of
// Environment.h does not cover (a caller's fesetround sets both units). The
// stage runs only when that word is the default one: 64-bit precision, round
// to nearest, every exception masked; otherwise the exact path decides.

// QELEXP_PREDICATES_NO_EXTENDED_STAGE leaves it out on x86 too, to measure
// what a processor without the format (AArch64) pays for going straight to
// the exact path.
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64 && !defined(QELEXP_PREDICATES_NO_EXTENDED_STAGE)
#define QELEXP_PREDICATES_EXTENDED_STAGE 1

template <int K, int D, long N>
struct Extended {
  long double value, permanent;
};

template <int K1, int D1, long N1, int K2, int D2, long N2>
Extended<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator+(Extended<K1, D1, N1> x,
                                                                     Extended<K2, D2, N2> y) {
  return {x.value + y.value, x.permanent + y.permanent};
}
template <int K1, int D1, long N1, int K2, int D2, long N2>
Extended<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator-(Extended<K1, D1, N1> x,
                                                                     Extended<K2, D2, N2> y) {
  return {x.value - y.value, x.permanent + y.permanent};
}
template <int K1, int D1, long N1, int K2, int D2, long N2>
Extended<K1 + K2 + 1, D1 + D2, N1 + N2 + 1> operator*(Extended<K1, D1, N1> x, Extended<K2, D2, N2> y) {
  return {x.value * y.value, x.permanent * y.permanent};
}
template <int K, int D, long N>
Extended<K, D, N> Negate(Extended<K, D, N> x) {
  return {-x.value, x.permanent};
}

/// The extended leaves; remembers the smallest non-zero one directly, this
/// stage being off the common path.
class ExtendedLeaves {
 public:
  Extended<1, 1, 0> operator()(double a, double b) {
    const long double d = static_cast<long double>(a) - static_cast<long double>(b);
    const long double m = d < 0 ? -d : d;
    if (m != 0 && m < smallest_) smallest_ = m;
    return {d, m};
  }
  std::array<Extended<1, 1, 0>, 2> Plane(const double* a, const double* b) {
    return {(*this)(a[0], b[0]), (*this)(a[1], b[1])};
  }
  long double Smallest() const { return smallest_; }

 private:
  long double smallest_ = LDBL_MAX;
};

inline bool InDefaultX87Environment() {
  unsigned short control;
  asm volatile("fnstcw %0" : "=m"(control));
  return (control & 0x0F3Fu) == 0x033Fu;
}

constexpr long double kExtendedEps = 0x1p-64L;

constexpr long double ExtendedPowerOfTwo(int e) {
  long double x = 1.0L;
  for (; e < 0; ++e) x *= 0.5L;
  return x;
}

/// The second stage of the polynomial that `evaluate(leaves)` computes: its
/// sign or kUndecided.
template <class Evaluate>
[[gnu::noinline, gnu::flatten]] int ExtendedFilter(Evaluate evaluate) {
  if (!InDefaultX87Environment()) return kUndecided;
  ExtendedLeaves leaves;
  const auto root = evaluate(leaves);
  return [&]<int K, int D, long N>(Extended<K, D, N> r) {
    static_assert(K < 150 && D >= 1 && D <= 27 && N < (1L << 20), "outside the derivation above");
    constexpr long double kSmallestLeaf = ExtendedPowerOfTwo(-(16000 / D));
    if (leaves.Smallest() < kSmallestLeaf) return kUndecided;
    const long double bound = (K + 1) * kExtendedEps * r.permanent;
    if (r.value > bound) return 1;
    if (r.value < -bound) return -1;
    return r.permanent == 0 ? 0 : kUndecided;
  }(root);
}

#endif

/// The filter, then the second stage where there is one: the sign, or
/// kUndecided for the exact path.
template <class Evaluate>
int Filters(Evaluate evaluate) {
  const int s = Filter(evaluate);
#if QELEXP_PREDICATES_EXTENDED_STAGE
  if (s == kUndecided) [[unlikely]]
    return ExtendedFilter(evaluate);
#endif
  return s;
}

// --- the exact path's numbers -----------------------------------------------------

/// Makes the exact leaves. When the double difference is exact (Knuth's
/// two-difference leaves no error, as for every pair within a factor of two of
/// each other), one conversion of it is the whole work; otherwise the dyadic
/// difference of the two inputs. A difference that overflows shows up as an
/// infinite or NaN error term, never as 0, and takes the dyadic route.
struct ExactLeaves {
  Ring operator()(double a, double b) const {
    const double x = a - b;
    const double bVirtual = a - x;
    const double aVirtual = x + bVirtual;
    const double y = (a - aVirtual) + (bVirtual - b);
    if (y == 0.0 && std::isfinite(x)) return Ring(x);
    return Ring(a) - Ring(b);
  }
  std::array<Ring, 2> Plane(const double* a, const double* b) const { return {(*this)(a[0], b[0]), (*this)(a[1], b[1])}; }
};

inline int SignOf(const Ring& x) { return static_cast<int>(x.Sign()); }

}  // namespace QELExpPredicates::Detail::Implicit

#endif  // QELEXP_PREDICATES_IMPLICITFILTERS_H
