// The exact paths: every determinant evaluated on the library's numbers, whose
// sums, differences and products never round.
//
// The predicates' polynomials (QELExpPredicatePolynomials.h), evaluated on
// either of two number types:
// - on big integers, when every coordinate of the query is an integer X times
//   one common power of two 2^s with |X| < 2^62 (see CommonScale). A
//   determinant of degree n in the differences is then 2^(n s) times the same
//   determinant of the integers, with the same sign; the differences of the
//   integers are exact in 64 bits, and no sum needs aligning, cleaning or an
//   exponent check;
// - on dyadic numbers otherwise (coordinates of very different magnitudes).
// Each difference is converted once. Before the top-level terms are formed
// (and for orient2d before any number is built, from the rounded
// differences), the signs of their factors settle the result where they can:
// a sum of terms of one sign needs no further work.
// Only then is the arena needed; each evaluation that builds numbers gives
// back every word it obtained when it returns or throws (an arena scope), so
// the arena is where the caller left it, whether or not the caller holds a
// reference. Coordinates are finite, the environment the default one.
#include "ExactPaths.h"

#include "Shapes.h"

#include <QELExpArenaGuard.h>
#include <QELExpBigIntegerTS.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPredicatePolynomials.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace QELExpPredicates::Detail {
namespace {

using Integer = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;

// --- the two number types -------------------------------------------------------

int SignOfDifference(const Ring& p, const Ring& q) { return static_cast<int>(p.compare(q)); }

// No comparison among the public members of the big integer: the difference
// is formed, and holds its sign exactly (zero only when the two cancel).
int SignOfDifference(const Integer& p, const Integer& q) { return static_cast<int>((p - q).Sign()); }

int SignOf(double x) { return (x > 0.0) - (x < 0.0); }

int SignOf(const Integer& x) { return static_cast<int>(x.Sign()); }
int SignOf(const Ring& x) { return static_cast<int>(x.Sign()); }

// The sign of p + q + r, with r's sign flipped in place (no storage) so that
// the last step is an order: (p + q) against -r.
template <class Number>
int SignOfSum(const Number& p, const Number& q, Number& r) {
  r.FlipSign();
  return SignOfDifference(p + q, r);
}

// The common sign of terms that have one (zeros allowed), or 2 when they
// have both signs and need adding up.
constexpr int kMixed = 2;

template <std::size_t N>
int CommonSign(const int (&s)[N]) {
  int lowest = s[0], highest = s[0];
  for (std::size_t i = 1; i < N; ++i) {
    lowest = s[i] < lowest ? s[i] : lowest;
    highest = s[i] > highest ? s[i] : highest;
  }
  if (lowest >= 0) return highest;
  if (highest <= 0) return lowest;
  return kMixed;
}

// --- common scale -----------------------------------------------------------------

// A finite double is m 2^e with m an integer below 2^53 (or zero). With s the
// lowest set bit's exponent among the coordinates, each coordinate is X 2^s
// for the integer X = m 2^(e - s) (e - s may be negative, by at most the
// trailing zero bits of m); when every bit of every coordinate lies in a
// window of 62 bits above 2^s, |X| < 2^62 and every difference of two such
// integers is below 2^63 in magnitude. Fills x and returns true then, false
// otherwise.
template <std::size_t N>
bool CommonScale(const double (&c)[N], std::int64_t (&x)[N]) {
  std::uint64_t mantissa[N];
  int exponent[N];
  int low = INT_MAX, high = INT_MIN;
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(c[i]);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    mantissa[i] = field != 0 ? fraction | (std::uint64_t{1} << 52) : fraction;
    exponent[i] = field != 0 ? field - 1075 : -1074;
    if (mantissa[i] == 0) continue;
    const int lowest = exponent[i] + std::countr_zero(mantissa[i]);
    const int top = exponent[i] + static_cast<int>(std::bit_width(mantissa[i]));
    low = lowest < low ? lowest : low;
    high = top > high ? top : high;
  }
  if (high == INT_MIN) low = high = 0;  // all zero
  if (high - low > 62) return false;
  for (std::size_t i = 0; i < N; ++i) {
    // For a non-zero coordinate -ctz(m) <= e - s <= 62 - width(m); a zero
    // one has no such bound and needs no shift.
    const int shift = mantissa[i] != 0 ? exponent[i] - low : 0;
    const std::uint64_t m = shift >= 0 ? mantissa[i] << shift : mantissa[i] >> -shift;
    const auto magnitude = static_cast<std::int64_t>(m);
    x[i] = std::signbit(c[i]) ? -magnitude : magnitude;
  }
  return true;
}

// |v| < 2^63 as a big integer in normal form: one word when it fits.
Integer FromInt64(std::int64_t v) {
  if (v == 0) return Integer(0);
  const QELExpSign_t sign = v < 0 ? QELExpSignNegative : QELExpSignPositive;
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const auto lo = static_cast<unsigned int>(magnitude), hi = static_cast<unsigned int>(magnitude >> 32);
  return hi == 0 ? Integer(lo, sign) : Integer(lo, hi, sign);
}

// b - a exactly. When the double subtraction is already exact (the error term
// of Knuth's two-difference is zero, as it always is for a/2 <= b <= 2a by
// Sterbenz's lemma), one conversion of the rounded difference is the whole
// work; otherwise the dyadic subtraction of the two converted inputs. The
// two-difference x + y = b - a is itself exact for finite b - a: an overflow
// on the way shows up as an infinite or NaN y, never as 0.
Ring Difference(double b, double a) {
  const double x = b - a;
  const double aVirtual = b - x;
  const double bVirtual = x + aVirtual;
  const double y = (b - bVirtual) + (aVirtual - a);
  if (y == 0.0 && std::isfinite(x)) return Ring(x);
  return Ring(b) - Ring(a);
}

// --- the exact numbers of the polynomials ------------------------------------------

// A top-level term x y of a polynomial, with its sign (in its type: the
// polynomial fixes it), formed only when the signs of the terms do not settle
// the sum; and a lift, whose sign is that of "some part is not zero" without
// squaring anything.
template <class X, class Y, int kSign>
struct Product {
  const X& x;
  const Y& y;
};

template <class X, class Y, int kSign>
Product<X, Y, -kSign> operator-(const Product<X, Y, kSign>& t) {
  return {t.x, t.y};
}

template <class Number, std::size_t N>
struct LiftOf {
  const Number* parts[N];
};

template <class Number, std::size_t N>
int SignOf(const LiftOf<Number, N>& l) {
  for (const Number* part : l.parts) {
    if (!part->IsZero()) return 1;
  }
  return 0;
}

template <class X, class Y, int kSign>
int SignOf(const Product<X, Y, kSign>& t) {
  return SignOf(t.x) * SignOf(t.y) * kSign;
}

template <class Number>
const Number& Value(const Number& x) {
  return x;
}

template <class Number, std::size_t N>
[[gnu::always_inline]] inline Number Value(const LiftOf<Number, N>& l) {
  const Number &x = *l.parts[0], &y = *l.parts[1];
  if constexpr (N == 2) {
    return x * x + y * y;
  } else {
    return x * x + y * y + *l.parts[2] * *l.parts[2];
  }
}

/// The plain product of a term, without its sign.
template <class X, class Y, int kSign>
[[gnu::always_inline]] inline auto Plain(const Product<X, Y, kSign>& t) {
  return Value(t.x) * Value(t.y);
}

/// kSign times the term's value.
template <int kSign, class X, class Y, int kTermSign>
[[gnu::always_inline]] inline auto Value(const Product<X, Y, kTermSign>& t) {
  auto v = Plain(t);
  if constexpr (kSign * kTermSign < 0) v.FlipSign();
  return v;
}

/// kSign times the sum of two terms, by a subtraction where their signs
/// differ.
template <int kSign, class X1, class Y1, int kS1, class X2, class Y2, int kS2>
[[gnu::always_inline]] inline auto Value(const Product<X1, Y1, kS1>& a, const Product<X2, Y2, kS2>& b) {
  constexpr int sa = kSign * kS1, sb = kSign * kS2;
  if constexpr (sa == sb) {
    return Value<kSign>(a) + Value<kSign>(b);
  } else if constexpr (sa > 0) {
    return Plain(a) - Plain(b);
  } else {
    return Plain(b) - Plain(a);
  }
}

/// The combinations of the exact evaluations: Sum gives the sign of the sum
/// of the terms. Before any term is formed, their signs settle it when they
/// have one in common (zeros allowed): then no product is built at all. The
/// last step is an order, the sum of some terms against minus the others,
/// without forming the final sum.
template <class Number, bool kSignsKnown>
struct ExactArithmetic {
  template <class X, class Y>
  static Product<X, Y, 1> Term(const X& x, const Y& y) {
    return {x, y};
  }
  static LiftOf<Number, 2> Lift(const Number& x, const Number& y) { return {{&x, &y}}; }
  static LiftOf<Number, 3> Lift(const Number& x, const Number& y, const Number& z) { return {{&x, &y, &z}}; }

  // With kSignsKnown the signs of the rounded differences have been tried
  // already (ExactSign), and the terms' signs are known to be mixed.
  template <class T1, class T2>
  static int Sum(const T1& t1, const T2& t2) {
    if constexpr (!kSignsKnown) {
      const int signs[] = {SignOf(t1), SignOf(t2)};
      const int common = CommonSign(signs);
      if (common != kMixed) return common;
    }
    return SignOfDifference(Value<1>(t1), Value<-1>(t2));
  }
  template <class T1, class T2, class T3>
  static int Sum(const T1& t1, const T2& t2, const T3& t3) {
    if constexpr (!kSignsKnown) {
      const int signs[] = {SignOf(t1), SignOf(t2), SignOf(t3)};
      const int common = CommonSign(signs);
      if (common != kMixed) return common;
    }
    return SignOfDifference(Value<1>(t1, t2), Value<-1>(t3));
  }
  template <class T1, class T2, class T3, class T4>
  static int Sum(const T1& t1, const T2& t2, const T3& t3, const T4& t4) {
    if constexpr (!kSignsKnown) {
      const int signs[] = {SignOf(t1), SignOf(t2), SignOf(t3), SignOf(t4)};
      const int common = CommonSign(signs);
      if (common != kMixed) return common;
    }
    return SignOfDifference(Value<1>(t1, t2), Value<-1>(t3, t4));
  }
};

/// The leaves on big integers: the scaled coordinates (see CommonScale) of a
/// contiguous copy of the query, found by their place in it.
template <bool kSignsKnown>
struct IntegerLeaves : ExactArithmetic<Integer, kSignsKnown> {
  const double* coordinates;
  const std::int64_t* scaled;
  Integer operator()(const double& p, const double& q) const {
    return FromInt64(scaled[&p - coordinates] - scaled[&q - coordinates]);
  }
};

template <bool kSignsKnown>
struct RingLeaves : ExactArithmetic<Ring, kSignsKnown> {
  Ring operator()(const double& p, const double& q) const { return Difference(p, q); }
};

// The signs alone, as the rounded differences have them exactly: a sum of
// terms of one sign (zeros allowed) has it, any other sum is kMixed, and so is
// everything computed from a kMixed.
// (The type knows when kMixed cannot arise: leaves and their products.)
template <bool kMaybeMixed>
struct Signs {
  int s;
};
template <bool M1, bool M2>
Signs<M1 || M2> operator*(Signs<M1> x, Signs<M2> y) {
  if constexpr (M1 || M2) {
    if (x.s == kMixed || y.s == kMixed) return {kMixed};
  }
  return {x.s * y.s};
}
template <bool M1, bool M2>
Signs<true> operator+(Signs<M1> x, Signs<M2> y) {
  if constexpr (M1 || M2) {
    if (x.s == kMixed || y.s == kMixed) return {kMixed};
  }
  return {x.s == 0 ? y.s : y.s == 0 || y.s == x.s ? x.s : kMixed};
}
template <bool M>
Signs<M> operator-(Signs<M> x) {
  return {M && x.s == kMixed ? kMixed : -x.s};
}

struct SignLeaves : Polynomials::Arithmetic {
  Signs<false> operator()(const double& p, const double& q) const { return {SignOf(p - q)}; }
  using Polynomials::Arithmetic::Sum;
  // Two terms, the common case tested first: signs that are not opposite.
  static Signs<true> Sum(Signs<false> x, Signs<false> y) {
    if (x.s != -y.s) return {x.s != 0 ? x.s : y.s};
    return {x.s == 0 ? 0 : kMixed};
  }
};

/// The polynomial's sign on the library's numbers: on big integers when the
/// query fits CommonScale's window, on dyadic numbers otherwise; with
/// kSignsKnown when the signs of the rounded differences have been tried.
template <class Shape, bool kSignsKnown>
[[gnu::always_inline]] inline int NumbersSign(const typename Shape::Arguments& p) {
  constexpr std::size_t kCount = Shape::kDimension * Shape::kPoints;
  // The query, contiguous, and pointers to its points.
  double coordinates[kCount];
  typename Shape::Arguments local;
  for (std::size_t i = 0; i < Shape::kPoints; ++i) {
    for (std::size_t k = 0; k < Shape::kDimension; ++k) coordinates[i * Shape::kDimension + k] = p[i][k];
    local[i] = coordinates + i * Shape::kDimension;
  }
  std::int64_t scaled[kCount];
  const QELExpArenaScope scope;
  if (CommonScale(coordinates, scaled)) {
    IntegerLeaves<kSignsKnown> leaves;
    leaves.coordinates = coordinates;
    leaves.scaled = scaled;
    return Shape::Polynomial(leaves, local);
  }
  RingLeaves<kSignsKnown> leaves;
  return Shape::Polynomial(leaves, p);
}

/// The exact sign. The signs of the rounded differences are tried first when
/// `kSignsFirst`, before the arena is touched (they settle about half of the
/// random orient2d queries).
template <class Shape, bool kSignsFirst>
[[gnu::always_inline]] inline int ExactSign(const typename Shape::Arguments& p) {
  if constexpr (kSignsFirst) {
    SignLeaves signs;
    const int s = Shape::Polynomial(signs, p).s;
    if (s != kMixed) return s;
  }
  return NumbersSign<Shape, kSignsFirst>(p);
}

}  // namespace

int ExactOrient2d(const double* a, const double* b, const double* c) {
  return ExactSign<Orient2dShape, true>({a, b, c});
}

int ExactOrient3d(const double* a, const double* b, const double* c, const double* d) {
  return ExactSign<Orient3dShape, false>({a, b, c, d});
}

int ExactInCircle(const double* a, const double* b, const double* c, const double* d) {
  return ExactSign<InCircleShape, false>({a, b, c, d});
}

int ExactInSphere(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return ExactSign<InSphereShape, false>({a, b, c, d, e});
}

}  // namespace QELExpPredicates::Detail
