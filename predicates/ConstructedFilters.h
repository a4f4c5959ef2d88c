// The arithmetic of the predicates on constructed points: one polynomial,
// written once in ConstructedPolynomials.h, evaluated by up to three kinds of
// numbers. The filter's are doubles that carry their permanent, from which an
// error bound follows; the second stage's double-doubles that do the same
// (ConstructedDoubleDouble.h); the exact path's the library's dyadic
// numbers. The coordinates' rounding also uses the filter's numbers in x87
// extended precision. Two compile-time constants, Zero
// and One, stand for the entries of homogeneous coordinates that are known
// without computing (the origin's row, the 1 of an explicit point), so that
// the terms they cancel are never evaluated by the filters; the exact path,
// which runs on kinds known only at run time, keeps the same two as tags.
//
// Error bound of the filter
// -------------------------
// A filter evaluates a polynomial E of the input doubles as a tree of +, - and
// x whose leaves are either differences of two inputs, each rounded once, or
// inputs taken as they are (a weight, a line parameter), which are exact. In
// the two lanes of one SSE register it carries every node's computed value v
// and its computed permanent p: the same tree on |leaf|, with every - turned
// into +. The type of a node carries at compile time its degree (the sum of
// its factors' degrees at a product, the larger one at a sum), k, how many
// rounded operations one monomial of it can go through (1 at a difference, 0
// at an exact leaf, kx + ky + 1 at a product, max(kx, ky) + 1 at a sum or
// difference), and the number of products in its tree expanded without
// sharing. A subtree may have been evaluated earlier, when its point was
// built (ConstructedKinds.h): the same operations in the same mode give the
// same values, so nothing below depends on when a node was computed.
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
// product of leaves with coefficient +-1) and th_k = (1 + eps)^k - 1.
// Induction over the tree gives |v_n - E_n| <= (th_k + r_n) Pi_n, with r = 0 at
// a leaf, r <= (1 + eps) max(rx, ry) at a sum and
// r <= (1 + eps)((rx + ry)(1 + th_x + th_y) + rx ry) + |h| / Pi_n at a product
// (Pi_n = Pi_x Pi_y there): the th part is the classic argument of Filters.h,
// the r part the underflow errors, each relative to the permanent of the node
// where it arose and carried to the root like any other error.
//
// No underflow that matters. The filter decides only when every computed leaf
// is 0 or at least L = 2^-floor(960 / D) in magnitude, D the degree of the
// root. A computed difference is 0 only for equal inputs and an exact leaf
// only when it is 0, so an exact leaf is then 0 or at least L (1 - eps), and
// every monomial of a node (degree at most D) is 0 or at least
// (L (1 - eps))^D >= 2^-961. A node whose monomials are all 0 computes exactly
// 0 (a product has a zero factor, a sum two zero terms), with no error at all.
// Every other node has Pi_n >= 2^-961, so |h| / Pi_n <= 2^-114 and, the tree
// expanded without sharing having fewer than 2^50 products (the types count
// them too), r <= 2^-63 at the root. The permanent's own tree has no
// cancellation, so its computed values are 0 or at least 2^-961 (1 - eps)^k:
// normal, and the computed permanent is Pc >= (1 - eps)^k Pi. So
//   |D - E| <= (th_k + 2^-63) Pi <= (th_k + 2^-63) / (1 - eps)^k  Pc.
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
// exceeds the first by eps (1 - (2 k^2 + 2 k + 1) eps), which is more than
// eps / 2 > 2^-63 for every k up to 2^25. So B bounds |D - E|, and |D| > B
// means E != 0 with the sign of D. When Pc = 0 every monomial is 0 (no
// underflow, above) and E = 0. Otherwise the filter cannot decide and the
// later stages run.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDFILTERS_H
#define QELEXP_PREDICATES_CONSTRUCTEDFILTERS_H

#include "Filters.h"

#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPredicatePolynomials.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace QELExpPredicates::Detail::Constructed {

using Ring = QELExpFloatRingExtensionTS;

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

// Forwarding, so that a dyadic number is moved or referred to rather than
// copied.
template <class T>
std::decay_t<T> operator+(Zero, T&& x) {
  return std::forward<T>(x);
}
template <class T>
std::decay_t<T> operator+(T&& x, Zero) {
  return std::forward<T>(x);
}
template <class T>
std::decay_t<T> operator-(T&& x, Zero) {
  return std::forward<T>(x);
}
template <class T>
std::decay_t<T> operator-(Zero, T&& x) {
  return Negate(std::decay_t<T>(std::forward<T>(x)));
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
std::decay_t<T> operator*(One, T&& x) {
  return std::forward<T>(x);
}
template <class T>
std::decay_t<T> operator*(T&& x, One) {
  return std::forward<T>(x);
}

// --- the filter's numbers -----------------------------------------------------

// Lane 0 the value, lane 1 the permanent: a sum, difference or product of two
// nodes is one vector operation (and a sign flip for the difference).
using Pair = double __attribute__((vector_size(16)));
using PairBits = std::uint64_t __attribute__((vector_size(16)));

inline Pair NegateValue(Pair x) {
  return std::bit_cast<Pair>(std::bit_cast<PairBits>(x) ^ PairBits{0x8000000000000000u, 0});
}

template <int K, int D, std::int64_t N>
struct Bound {
  static constexpr int kRoundings = K;
  static constexpr int kDegree = D;
  static constexpr std::int64_t kProducts = N;
  Pair vp;
};

template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2>
Bound<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator+(Bound<K1, D1, N1> x, Bound<K2, D2, N2> y) {
  return {x.vp + y.vp};
}
template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2>
Bound<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator-(Bound<K1, D1, N1> x, Bound<K2, D2, N2> y) {
  return {x.vp + NegateValue(y.vp)};
}
template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2>
Bound<K1 + K2 + 1, D1 + D2, N1 + N2 + 1> operator*(Bound<K1, D1, N1> x, Bound<K2, D2, N2> y) {
  return {x.vp * y.vp};
}
template <int K, int D, std::int64_t N>
Bound<K, D, N> Negate(Bound<K, D, N> x) {
  return {NegateValue(x.vp)};
}
template <int K, int D, std::int64_t N>
Bound<K, D, N> operator-(Bound<K, D, N> x) {
  return {NegateValue(x.vp)};
}

inline Pair Load(const double* p) {
  Pair x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

inline void Store(double* p, Pair x) { std::memcpy(p, &x, sizeof x); }

inline Pair Magnitude(Pair x) {
  return std::bit_cast<Pair>(std::bit_cast<PairBits>(x) & PairBits{0x7FFFFFFFFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu});
}

/// A difference leaf and an exact leaf of the filter.
using Difference = Bound<1, 1, 0>;
using Input = Bound<0, 1, 0>;

/// Makes the filter's leaves and remembers the smallest in magnitude, zeros
/// included: one minimum a leaf on the common path. The x and y differences
/// of two points are made together, in one register. The leaves a point's
/// construction made are not made again at a query: the point keeps the
/// values of its row (ConstructedKinds.h) and the smallest non-zero one of
/// its leaves, which joins the minimum here.
class FilterLeaves : public Polynomials::Arithmetic {
 public:
  Difference operator()(double a, double b) {
    const double d = a - b;
    const double m = std::fabs(d);
    smallest1_ = m < smallest1_ ? m : smallest1_;
    return {Pair{d, m}};
  }
  /// a - b in x and in y.
  std::array<Difference, 2> Plane(const double* a, const double* b) {
    const Pair d = Load(a) - Load(b);
    const Pair m = Magnitude(d);
    smallest2_ = m < smallest2_ ? m : smallest2_;
    return {Difference{__builtin_shufflevector(d, m, 0, 2)}, Difference{__builtin_shufflevector(d, m, 1, 3)}};
  }
  /// An input taken as it is, exact.
  Input Value(double x) {
    const double m = std::fabs(x);
    smallest1_ = m < smallest1_ ? m : smallest1_;
    return {Pair{x, m}};
  }
  /// A leaf kept, from a point's stored row: its smallest non-zero leaf.
  void Kept(double smallestNonZero) { smallest1_ = smallestNonZero < smallest1_ ? smallestNonZero : smallest1_; }
  static constexpr bool kKeptRows = true;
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
class NonZeroLeaves : public Polynomials::Arithmetic {
 public:
  Difference operator()(double a, double b) {
    const double d = a - b;
    Note(std::fabs(d));
    return {Pair{d, std::fabs(d)}};
  }
  std::array<Difference, 2> Plane(const double* a, const double* b) {
    return {(*this)(a[0], b[0]), (*this)(a[1], b[1])};
  }
  Input Value(double x) {
    Note(std::fabs(x));
    return {Pair{x, std::fabs(x)}};
  }
  void Kept(double smallestNonZero) { Note(smallestNonZero); }
  static constexpr bool kKeptRows = true;
  double Smallest() const { return smallest_; }

 private:
  void Note(double m) {
    if (m != 0.0 && m < smallest_) smallest_ = m;
  }
  double smallest_ = DBL_MAX;
};

constexpr double PowerOfTwo(int e) {
  double x = 1.0;
  for (; e < 0; ++e) x *= 0.5;
  return x;
}

template <int K, int D, std::int64_t N>
constexpr double SmallestLeaf(const Bound<K, D, N>&) {
  return PowerOfTwo(-(960 / D));
}

/// The sign of the polynomial whose filter evaluation is `root`, when every
/// non-zero leaf was at least SmallestLeaf(root); kUndecided otherwise.
template <int K, int D, std::int64_t N>
int Decide(Bound<K, D, N> root) {
  static_assert(K < (1 << 25) && D >= 1 && N < (std::int64_t{1} << 50), "outside the derivation above");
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

/// What the filter returns when a non-zero leaf was below its threshold: the
/// second stage then checks its own.
constexpr int kUndecidedSmallLeaf = kUndecided + 1;

/// The filter of the polynomial that `evaluate(leaves)` computes: its sign,
/// kUndecided, or kUndecidedSmallLeaf. Callers mark themselves flatten, so
/// that the whole polynomial is one block of straight-line code.
template <class Evaluate>
int Filter(Evaluate evaluate) {
  FilterLeaves leaves;
  const auto root = evaluate(leaves);
  if (leaves.Smallest() < SmallestLeaf(root)) [[unlikely]] {
    if (SmallestNonZeroLeaf(evaluate) < SmallestLeaf(root)) return kUndecidedSmallLeaf;
  }
  return Decide(root);
}

// --- the filter's numbers in extended precision ------------------------------------
//
// The nearest doubles of a constructed point's coordinates (ConstructedPoints.cpp)
// come from its row in x87 extended precision where the error bound settles
// the rounding. The derivation above holds word for word with eps = 2^-64 and
// the extended exponent range: leaves (a - b rounded once to 64 bits) at
// least L = 2^-floor(16000 / D) or zero make every non-zero monomial at least
// 2^-16001, the underflow terms (|h| <= 2^-16446) at most 2^-445 of their
// node's permanent, and (k + 1) 2^-64 Pc bounds the error for every k below
// 2^30. Overflow leaves a permanent, and so a bound, that is not finite.
//
// The x87 unit has its own control word, which the default environment of
// Environment.h does not cover (a caller's fesetround sets both units), so the
// extended numbers are used only when that word is the default one: 64-bit
// precision, round to nearest, every exception masked. The control word is
// not the whole story either: valgrind (and other emulators of the
// instruction set) compute x87 arithmetic in double precision while the word
// still reads as extended, and a bound derived for 2^-64 would then be wrong.
// So the use also depends on a check, once per process, that a sum and a
// product whose exact results need 64 bits come out exact. Otherwise the
// exact row decides.

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64 && !defined(QELEXP_PREDICATES_NO_EXTENDED_STAGE)
#define QELEXP_PREDICATES_EXTENDED_STAGE 1

template <int K, int D, std::int64_t N>
struct Extended {
  long double value, permanent;
};

template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2>
Extended<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator+(Extended<K1, D1, N1> x,
                                                                     Extended<K2, D2, N2> y) {
  return {x.value + y.value, x.permanent + y.permanent};
}
template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2>
Extended<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2> operator-(Extended<K1, D1, N1> x,
                                                                     Extended<K2, D2, N2> y) {
  return {x.value - y.value, x.permanent + y.permanent};
}
template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2>
Extended<K1 + K2 + 1, D1 + D2, N1 + N2 + 1> operator*(Extended<K1, D1, N1> x, Extended<K2, D2, N2> y) {
  return {x.value * y.value, x.permanent * y.permanent};
}
template <int K, int D, std::int64_t N>
Extended<K, D, N> Negate(Extended<K, D, N> x) {
  return {-x.value, x.permanent};
}

/// The extended leaves. With kNoted they remember the smallest non-zero one:
/// only when the filter found a leaf below its own threshold, since a leaf
/// at least that (2^-floor(960 / D)) is far above this stage's.
template <bool kNoted>
class ExtendedLeaves {
 public:
  Extended<1, 1, 0> operator()(double a, double b) {
    const long double d = static_cast<long double>(a) - static_cast<long double>(b);
    const long double m = d < 0 ? -d : d;
    Note(m);
    return {d, m};
  }
  std::array<Extended<1, 1, 0>, 2> Plane(const double* a, const double* b) {
    return {(*this)(a[0], b[0]), (*this)(a[1], b[1])};
  }
  Extended<0, 1, 0> Value(double x) {
    const long double m = std::fabs(x);
    Note(m);
    return {x, m};
  }
  static constexpr bool kKeptRows = false;
  long double Smallest() const { return smallest_; }

 private:
  void Note(long double m) {
    if constexpr (kNoted) {
      if (m != 0 && m < smallest_) smallest_ = m;
    }
  }
  long double smallest_ = LDBL_MAX;
};

inline bool InDefaultX87Environment() {
  unsigned short control;
  asm volatile("fnstcw %0" : "=m"(control));
  return (control & 0x0F3Fu) == 0x033Fu;
}

/// Whether long double arithmetic carries the 64 bits the bounds assume. The
/// operands are read from volatile objects, so the compiler cannot fold the
/// operations: they run on this processor, or on whatever emulates it.
[[gnu::noinline]] inline bool ComputeExtendedCarries64Bits() {
  volatile long double one = 1.0L, tiny = 0x1p-63L, factor = 1.0L + 0x1p-31L;
  const long double sum = one + tiny;          // 1 + 2^-63
  const long double square = factor * factor;  // 1 + 2^-30 + 2^-62
  return sum - one == tiny && square - (1.0L + 0x1p-30L) == 0x1p-62L;
}

inline bool ExtendedCarries64Bits() {
  static const bool carries = ComputeExtendedCarries64Bits();
  return carries;
}

constexpr long double kExtendedEps = 0x1p-64L;

constexpr long double ExtendedPowerOfTwo(int e) {
  long double x = 1.0L;
  for (; e < 0; ++e) x *= 0.5L;
  return x;
}

/// Whether the extended numbers may be used in this process and this x87
/// state.
inline bool ExtendedStageAvailable() { return InDefaultX87Environment() && ExtendedCarries64Bits(); }

/// An extended number with its counts at run time, and the constants 0 and 1
/// as tags: a row's entries, from the typed evaluation, in one type.
class Approximate {
 public:
  Approximate() noexcept : value_(0), permanent_(0), roundings_(0), degree_(0), products_(0), tag_(kZero) {}
  Approximate(Zero) noexcept : Approximate() {}
  Approximate(One) noexcept : value_(1), permanent_(1), roundings_(0), degree_(0), products_(0), tag_(kOne) {}
  template <int K, int D, std::int64_t N>
  Approximate(Extended<K, D, N> x) noexcept
      : value_(x.value), permanent_(x.permanent), roundings_(K), degree_(D), products_(N), tag_(kNumber) {}

  friend Approximate operator+(const Approximate& x, const Approximate& y) {
    if (x.tag_ == kZero) return y;
    if (y.tag_ == kZero) return x;
    return Approximate(x.value_ + y.value_, x.permanent_ + y.permanent_, std::max(x.roundings_, y.roundings_) + 1,
                       std::max(x.degree_, y.degree_), x.products_ + y.products_);
  }
  friend Approximate operator-(const Approximate& x, const Approximate& y) {
    if (y.tag_ == kZero) return x;
    if (x.tag_ == kZero) return Negate(y);
    return Approximate(x.value_ - y.value_, x.permanent_ + y.permanent_, std::max(x.roundings_, y.roundings_) + 1,
                       std::max(x.degree_, y.degree_), x.products_ + y.products_);
  }
  friend Approximate operator*(const Approximate& x, const Approximate& y) {
    if (x.tag_ == kZero || y.tag_ == kZero) return Approximate();
    if (x.tag_ == kOne) return y;
    if (y.tag_ == kOne) return x;
    return Approximate(x.value_ * y.value_, x.permanent_ * y.permanent_, x.roundings_ + y.roundings_ + 1,
                       x.degree_ + y.degree_, x.products_ + y.products_ + 1);
  }
  friend Approximate Negate(Approximate x) {
    x.value_ = -x.value_;
    x.tag_ = x.tag_ == kOne ? kNumber : x.tag_;
    return x;
  }

  long double Value() const { return value_; }

  /// A bound on the error of Value(), or -1 where the derivation above does
  /// not give one: a non-zero leaf below this degree's threshold (`smallest`
  /// the smallest non-zero leaf), or counts beyond its range.
  long double ErrorBound(long double smallest) const {
    if (tag_ != kNumber || degree_ == 0) return 0;
    if (roundings_ >= (1 << 30) || products_ >= (std::int64_t{1} << 50) || degree_ > 90) return -1;
    if (smallest < std::ldexp(1.0L, -(16000 / degree_))) return -1;
    const long double bound = (roundings_ + 1) * kExtendedEps * permanent_;
    return bound <= LDBL_MAX ? bound : -1;
  }

 private:
  enum Tag : unsigned char { kZero, kOne, kNumber };
  Approximate(long double value, long double permanent, int roundings, int degree, std::int64_t products) noexcept
      : value_(value), permanent_(permanent), roundings_(roundings), degree_(degree), products_(products),
        tag_(kNumber) {}

  long double value_, permanent_;
  int roundings_, degree_;
  std::int64_t products_;
  Tag tag_;
};

#else

inline bool ExtendedStageAvailable() { return false; }

#endif

// --- the exact path's numbers -----------------------------------------------------

/// A number of the exact path's determinants, whose kinds of points are
/// known only at run time: the constants 0 and 1 as tags, so that the terms
/// they cancel cost nothing there either, or a dyadic number. The rows
/// themselves are computed on dyadic numbers and wrapped once.
class Exact {
 public:
  Exact() noexcept : tag_(kZero) {}
  Exact(Zero) noexcept : tag_(kZero) {}
  Exact(One) noexcept : tag_(kOne) {}
  explicit Exact(Ring&& x) noexcept : tag_(kNumber), number_(std::move(x)) {}
  // The result of an operation on two dyadic numbers, formed in place.
  struct Sum {};
  struct Difference {};
  struct Product {};
  Exact(Sum, const Ring& x, const Ring& y) : tag_(kNumber), number_(x + y) {}
  Exact(Difference, const Ring& x, const Ring& y) : tag_(kNumber), number_(x - y) {}
  Exact(Product, const Ring& x, const Ring& y) : tag_(kNumber), number_(x * y) {}

  int Sign() const {
    if (tag_ == kNumber) return static_cast<int>(number_.Sign());
    return tag_ == kOne ? 1 : 0;
  }
  /// The value as a dyadic number, also for the tags.
  Ring ToRing() const {
    if (tag_ == kNumber) return number_;
    return Ring(tag_ == kOne ? 1.0 : 0.0);
  }

  // Forwarding: a temporary operand returned as the result moves its digits.
  template <class X, class Y>
    requires(std::is_same_v<std::decay_t<X>, Exact> && std::is_same_v<std::decay_t<Y>, Exact>)
  friend Exact operator+(X&& x, Y&& y) {
    if (x.tag_ == kNumber && y.tag_ == kNumber) return Exact(Sum{}, x.number_, y.number_);
    if (x.tag_ == kZero) return std::forward<Y>(y);
    if (y.tag_ == kZero) return std::forward<X>(x);
    return Exact(Sum{}, x.ToRing(), y.ToRing());
  }
  template <class X, class Y>
    requires(std::is_same_v<std::decay_t<X>, Exact> && std::is_same_v<std::decay_t<Y>, Exact>)
  friend Exact operator-(X&& x, Y&& y) {
    if (x.tag_ == kNumber && y.tag_ == kNumber) return Exact(Difference{}, x.number_, y.number_);
    if (y.tag_ == kZero) return std::forward<X>(x);
    if (x.tag_ == kZero) return Negate(Exact(std::forward<Y>(y)));
    return Exact(Difference{}, x.ToRing(), y.ToRing());
  }
  template <class X, class Y>
    requires(std::is_same_v<std::decay_t<X>, Exact> && std::is_same_v<std::decay_t<Y>, Exact>)
  friend Exact operator*(X&& x, Y&& y) {
    if (x.tag_ == kNumber && y.tag_ == kNumber) return Exact(Product{}, x.number_, y.number_);
    if (x.tag_ == kZero || y.tag_ == kZero) return Exact();
    if (x.tag_ == kOne) return std::forward<Y>(y);
    return std::forward<X>(x);
  }
  friend Exact Negate(Exact x) {
    if (x.tag_ == kOne) return Exact(Ring(-1.0));
    if (x.tag_ == kNumber) x.number_.FlipSign();
    return x;
  }

 private:
  enum Tag : unsigned char { kZero, kOne, kNumber };

  Tag tag_;
  Ring number_;
};

inline Ring Negate(Ring x) {
  x.FlipSign();
  return x;
}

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
  Ring Value(double x) const { return Ring(x); }
  static constexpr bool kKeptRows = false;
};

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDFILTERS_H
