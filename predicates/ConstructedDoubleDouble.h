// The second stage of the predicates on constructed points: the filter's
// polynomial once more, on double-double numbers (an unevaluated sum hi + lo
// of two doubles, about 106 bits), with the permanent carried beside them as
// in the filter (ConstructedFilters.h). A point a few ulps off a line or plane
// leaves the double filter a determinant below its bound; with about 2^-100
// in place of 2^-53 the bound is some 10^14 times smaller, and all but a
// vanishing share of such queries, and every one that is not exactly
// degenerate in practice, are decided here rather than on the exact path.
// It needs only double arithmetic, so it holds on every processor and under
// emulators that compute x87 extended precision in doubles.
//
// Error bound
// -----------
// The model is that of the filter with eps_dd = 2^-100 in place of eps: each
// operation of the tree, a sum, difference or product of two double-doubles,
// returns the exact result of its operands times (1 + d), |d| <= eps_dd, plus
// an absolute error from underflow. The algorithms below are Dekker's
// products (split and TwoProduct, no fused multiply-add needed) and the
// accurate double-word sum, whose relative errors are at most 3 u^2 (sum) and
// 7 u^2 (product, with its cross terms rounded) for u = 2^-53 (Joldes, Muller,
// Popescu, "Tight and rigorous error bounds for basic building blocks of
// double-word arithmetic", ACM TOMS 2017): well inside 2^-100 = 64 u^2. The
// leaves are exact: a difference of two doubles is its TwoDiff, an input
// taken as it is has lo = 0. Those bounds hold without underflow and
// overflow; here:
// - every non-zero leaf is at least L = 2^-floor(800 / D) in magnitude (D the
//   degree), so every non-zero monomial is at least 2^-801 and so is the
//   permanent of every node that is not exactly zero; every product's
//   TwoProduct is then exact, and the underflow of the small parts' products
//   (at most 2^-1074 each, a few per operation) is below 2^-270 of the node's
//   permanent: with fewer than 2^50 operations, far below eps_dd / 2 at the
//   root, as the filter's argument goes;
// - the stage decides only when the computed permanent is at most 2^900, so
//   no high part, split or sum along the way overflows.
// The computed permanent (doubles, rounded to nearest) is at least
// (1 - u)^k times the exact one, and the leaves' permanents |hi| differ from
// |a - b| by a factor (1 + u) at most; for k and D below 2^20 both are covered
// by B = (k + 1) eps_dd Pc (the (k + 1) against the k of th_k). The value
// hi + lo has the sign of hi and |hi + lo| >= |hi| (1 - u), so |hi| > 2 B
// decides.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDDOUBLEDOUBLE_H
#define QELEXP_PREDICATES_CONSTRUCTEDDOUBLEDOUBLE_H

#include "ConstructedFilters.h"
#include "ErrorFreeTransformations.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace QELExpPredicates::Detail::Constructed {

// --- double-word arithmetic ------------------------------------------------------

// The explicit predicates' pair, and their two-sum (ErrorFreeTransformations.h).
using Words = Detail::Pair;

// |a| >= |b| or a == 0.
[[gnu::always_inline]] inline Words FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Dekker's split into two halves of 26 and 27 bits, for |a| <= 2^996.
[[gnu::always_inline]] inline Words Split(double a) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double c = kSplitter * a;
  const double hi = c - (c - a);
  return {hi, a - hi};
}

/// a b exactly as hi + lo: with a fused multiply-add where the processor has
/// one (compiled only into the code built for it, ConstructedFused.cpp), by
/// Dekker's splits otherwise.
template <bool kFused>
[[gnu::always_inline]] inline Words TwoProduct(double a, double b) {
  const double p = a * b;
  if constexpr (kFused) {
    return {p, __builtin_fma(a, b, -p)};
  } else {
    const Words x = Split(a), y = Split(b);
    const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
    return {p, e};
  }
}

[[gnu::always_inline]] inline Words Add(Words x, Words y) {
  const Words s = TwoSum(x.hi, y.hi);
  const Words t = TwoSum(x.lo, y.lo);
  const Words v = FastTwoSum(s.hi, s.lo + t.hi);
  return FastTwoSum(v.hi, t.lo + v.lo);
}

template <bool kFused>
[[gnu::always_inline]] inline Words Multiply(Words x, Words y) {
  const Words c = TwoProduct<kFused>(x.hi, y.hi);
  const double cross = x.hi * y.lo + x.lo * y.hi;
  return FastTwoSum(c.hi, c.lo + cross);
}

[[gnu::always_inline]] inline Words Negated(Words x) { return {-x.hi, -x.lo}; }

constexpr double kDoubleDoubleEps = 0x1p-100;

// --- the typed numbers of the rows -------------------------------------------------

template <int K, int D, std::int64_t N, bool kFused>
struct DoubleDouble {
  Words value;
  double permanent;
};

template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2, bool F>
DoubleDouble<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2, F> operator+(const DoubleDouble<K1, D1, N1, F>& x,
                                                                            const DoubleDouble<K2, D2, N2, F>& y) {
  return {Add(x.value, y.value), x.permanent + y.permanent};
}
template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2, bool F>
DoubleDouble<std::max(K1, K2) + 1, std::max(D1, D2), N1 + N2, F> operator-(const DoubleDouble<K1, D1, N1, F>& x,
                                                                            const DoubleDouble<K2, D2, N2, F>& y) {
  return {Add(x.value, Negated(y.value)), x.permanent + y.permanent};
}
template <int K1, int D1, std::int64_t N1, int K2, int D2, std::int64_t N2, bool F>
DoubleDouble<K1 + K2 + 1, D1 + D2, N1 + N2 + 1, F> operator*(const DoubleDouble<K1, D1, N1, F>& x,
                                                              const DoubleDouble<K2, D2, N2, F>& y) {
  return {Multiply<F>(x.value, y.value), x.permanent * y.permanent};
}
template <int K, int D, std::int64_t N, bool F>
DoubleDouble<K, D, N, F> Negate(DoubleDouble<K, D, N, F> x) {
  return {Negated(x.value), x.permanent};
}

/// The leaves of the second stage, all exact. When `noted` they remember the
/// smallest non-zero one: only when the filter found a leaf below its own
/// threshold, since a leaf at least that (2^-floor(960 / D)) is above this
/// stage's 2^-floor(800 / D).
template <bool kFused>
class DoubleDoubleLeaves {
 public:
  explicit DoubleDoubleLeaves(bool noted) : noted_(noted) {}
  DoubleDouble<0, 1, 0, kFused> operator()(double a, double b) {
    const Words d = TwoSum(a, -b);
    Note(std::fabs(d.hi));
    return {d, std::fabs(d.hi)};
  }
  std::array<DoubleDouble<0, 1, 0, kFused>, 2> Plane(const double* a, const double* b) {
    return {(*this)(a[0], b[0]), (*this)(a[1], b[1])};
  }
  DoubleDouble<0, 1, 0, kFused> Value(double x) {
    Note(std::fabs(x));
    return {{x, 0.0}, std::fabs(x)};
  }
  static constexpr bool kKeptRows = false;
  double Smallest() const { return smallest_; }

 private:
  void Note(double m) {
    if (noted_ && m != 0.0 && m < smallest_) smallest_ = m;
  }
  bool noted_;
  double smallest_ = DBL_MAX;
};

// --- the number of the predicates' polynomials ---------------------------------------

/// A double-double with its counts at run time, and the constants 0 and 1 as
/// tags, for the predicate's polynomial on rows of kinds known at run time.
template <bool kFused>
class DoubleDoubleApproximate {
 public:
  DoubleDoubleApproximate() noexcept : value_{0, 0}, permanent_(0), roundings_(0), degree_(0), products_(0), tag_(kZero) {}
  DoubleDoubleApproximate(Zero) noexcept : DoubleDoubleApproximate() {}
  DoubleDoubleApproximate(One) noexcept
      : value_{1, 0}, permanent_(1), roundings_(0), degree_(0), products_(0), tag_(kOne) {}
  template <int K, int D, std::int64_t N>
  DoubleDoubleApproximate(const DoubleDouble<K, D, N, kFused>& x) noexcept
      : value_(x.value), permanent_(x.permanent), roundings_(K), degree_(D), products_(N), tag_(kNumber) {}

  friend DoubleDoubleApproximate operator+(const DoubleDoubleApproximate& x, const DoubleDoubleApproximate& y) {
    if (x.tag_ == kZero) return y;
    if (y.tag_ == kZero) return x;
    return {Add(x.value_, y.value_), x.permanent_ + y.permanent_, std::max(x.roundings_, y.roundings_) + 1,
            std::max(x.degree_, y.degree_), x.products_ + y.products_};
  }
  friend DoubleDoubleApproximate operator-(const DoubleDoubleApproximate& x, const DoubleDoubleApproximate& y) {
    if (y.tag_ == kZero) return x;
    if (x.tag_ == kZero) return Negate(y);
    return {Add(x.value_, Negated(y.value_)), x.permanent_ + y.permanent_, std::max(x.roundings_, y.roundings_) + 1,
            std::max(x.degree_, y.degree_), x.products_ + y.products_};
  }
  friend DoubleDoubleApproximate operator*(const DoubleDoubleApproximate& x, const DoubleDoubleApproximate& y) {
    if (x.tag_ == kZero || y.tag_ == kZero) return {};
    if (x.tag_ == kOne) return y;
    if (y.tag_ == kOne) return x;
    return {Multiply<kFused>(x.value_, y.value_), x.permanent_ * y.permanent_, x.roundings_ + y.roundings_ + 1,
            x.degree_ + y.degree_, x.products_ + y.products_ + 1};
  }
  friend DoubleDoubleApproximate Negate(DoubleDoubleApproximate x) {
    x.value_ = Negated(x.value_);
    x.tag_ = x.tag_ == kOne ? kNumber : x.tag_;
    return x;
  }

  Words Value() const { return value_; }

  /// A bound on |value - exact|, or -1 where the derivation above gives none:
  /// a non-zero leaf below this degree's threshold (`smallest` the smallest
  /// non-zero leaf, or 0 when no leaf needs the check), a permanent above
  /// 2^900, counts beyond the derivation's range.
  double ErrorBound(double smallest) const {
    if (tag_ != kNumber || degree_ == 0) return 0;
    if (roundings_ >= (1 << 20) || products_ >= (std::int64_t{1} << 50) || degree_ >= (1 << 20)) return -1;
    if (smallest != 0 && smallest < std::ldexp(1.0, -(800 / degree_))) return -1;
    if (!(permanent_ <= 0x1p900)) return -1;
    return (roundings_ + 1) * kDoubleDoubleEps * permanent_;
  }

  /// The sign the derivation certifies, or kUndecided.
  int Decide(double smallest) const {
    if (tag_ != kNumber) return tag_ == kOne ? 1 : 0;
    if (degree_ == 0) return value_.hi > 0 ? 1 : -1;  // -1, exactly
    const double bound = ErrorBound(smallest);
    if (bound < 0) return kUndecided;
    if (value_.hi > 2 * bound) return 1;
    if (value_.hi < -2 * bound) return -1;
    return permanent_ == 0 ? 0 : kUndecided;
  }

 private:
  enum Tag : unsigned char { kZero, kOne, kNumber };
  DoubleDoubleApproximate(Words value, double permanent, int roundings, int degree, std::int64_t products) noexcept
      : value_(value), permanent_(permanent), roundings_(roundings), degree_(degree), products_(products),
        tag_(kNumber) {}

  Words value_;
  double permanent_;
  int roundings_, degree_;
  std::int64_t products_;
  Tag tag_;
};

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDDOUBLEDOUBLE_H
