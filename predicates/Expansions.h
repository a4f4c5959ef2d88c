// The exact-difference stage: when every coordinate difference of a query is
// exact in doubles (points on a common grid, or close together by Sterbenz's
// lemma), the determinant is a polynomial in doubles, and expansion
// arithmetic evaluates it exactly without the library's numbers, zero
// included. This is the second stage of Shewchuk's adaptive predicates
// ("Adaptive precision floating-point arithmetic and fast robust geometric
// predicates", 1997), written here for the one polynomial of each predicate.
//
// An expansion is a sum of doubles, kept sorted by increasing magnitude and
// non-overlapping (the lowest set bit of each component lies above the
// highest of the one before), without zero components. Its sign is the sign of
// its last component, which exceeds the sum of all the others in magnitude;
// no components means zero. The kernels are those of the paper:
// - SumExpansions merges two expansions by magnitude and accumulates the
//   merged sequence with one Fast-Two-Sum and then Two-Sums, emitting every
//   non-zero error (its theorem 13, which needs round-to-nearest with ties to
//   even: the default environment, where every stage past the filter runs);
// - ScaleExpansion multiplies by one double with a TwoProduct per component
//   and Two-Sum / Fast-Two-Sum steps (its theorem 19);
// a product of two expansions is the sum of the one scaled by every
// component of the other.
//
// Exactness needs every transformation exact: the stage runs only inside the
// adaptive stage's input range (Adaptive.h), where by the lemma of
// ErrorFreeTransformations.h every value, component and error is a multiple of
// G^k for its degree k and none comes near overflow, so no transformation
// meets a limit. Capacities are compile-time: a leaf has one component, a sum
// at most the sum of its operands', a product at most twice their product
// (the insphere root 1152).
#ifndef QELEXP_PREDICATES_EXPANSIONS_H
#define QELEXP_PREDICATES_EXPANSIONS_H

#include "Adaptive.h"
#include "ErrorFreeTransformations.h"

#include <QELExpPredicatePolynomials.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace QELExpPredicates::Detail {

/// a + b = s + e exactly when |a| >= |b| (or a is 0): Dekker's Fast-Two-Sum.
[[gnu::always_inline]] inline Pair FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// The kernels are templates on the products, although SumExpansions forms
// none, so that the build with fused multiply-adds (AdaptiveFused.cpp) has
// copies of its own, as for everything it instantiates.

/// The next component of the merge of e and f, smallest magnitude first.
[[gnu::always_inline]] inline double NextOfMerge(const double* e, int en, int& i, const double* f, int fn, int& j) {
  return j >= fn || (i < en && std::fabs(e[i]) < std::fabs(f[j])) ? e[i++] : f[j++];
}

/// h = e + f; h holds room for en + fn components and aliases neither.
/// Returns the number of components of h.
template <class Products>
int SumExpansions(const double* e, int en, const double* f, int fn, double* h) {
  int i = 0, j = 0, k = 0;
  const int total = en + fn;
  if (total == 0) return 0;
  double q = NextOfMerge(e, en, i, f, fn, j);
  if (total > 1) {
    Pair s = FastTwoSum(NextOfMerge(e, en, i, f, fn, j), q);
    q = s.hi;
    if (s.lo != 0.0) h[k++] = s.lo;
    while (i + j < total) {
      s = TwoSum(q, NextOfMerge(e, en, i, f, fn, j));
      q = s.hi;
      if (s.lo != 0.0) h[k++] = s.lo;
    }
  }
  if (q != 0.0) h[k++] = q;
  return k;
}

/// h = e b; h holds room for 2 en components and does not alias e.
template <class Products>
int ScaleExpansion(const double* e, int en, double b, double* h) {
  if (en == 0 || b == 0.0) return 0;
  int k = 0;
  Pair product = Products::TwoProduct(e[0], b);
  double q = product.hi;
  if (product.lo != 0.0) h[k++] = product.lo;
  for (int i = 1; i < en; ++i) {
    product = Products::TwoProduct(e[i], b);
    const Pair sum = TwoSum(q, product.lo);
    if (sum.lo != 0.0) h[k++] = sum.lo;
    const Pair carried = FastTwoSum(product.hi, sum.hi);
    if (carried.lo != 0.0) h[k++] = carried.lo;
    q = carried.hi;
  }
  if (q != 0.0) h[k++] = q;
  return k;
}

/// An expansion of at most N components. Up to four (the differences, their
/// products and the sums of two of those) it keeps all N, zeros included, so
/// that the first steps take no branch; past four it keeps no zero, n
/// counting the others.
template <class Products, std::size_t N>
struct Expansion {
  static constexpr bool kFixed = N <= 4;
  double e[N];
  int n = static_cast<int>(N);

  int Sign() const {
    if constexpr (kFixed) {
      for (std::size_t i = N; i-- > 0;) {
        if (e[i] != 0.0) return e[i] > 0.0 ? 1 : -1;
      }
      return 0;
    } else {
      return n == 0 ? 0 : e[n - 1] > 0.0 ? 1 : -1;
    }
  }
};

/// The components of x without its zeros: x's own for a long one, copied
/// into `room` for a short one.
struct Components {
  const double* e;
  int n;
};

template <class P, std::size_t N>
[[gnu::always_inline]] inline Components Compact(const Expansion<P, N>& x, double (&room)[N]) {
  if constexpr (Expansion<P, N>::kFixed) {
    int k = 0;
    for (std::size_t i = 0; i < N; ++i) {
      if (x.e[i] != 0.0) room[k++] = x.e[i];
    }
    return {room, k};
  } else {
    return {x.e, x.n};
  }
}

/// Two components or fewer as one exact sum, or one product: the common case
/// on grids, where most components vanish, without the general loops. (Every
/// operator below returns one named result on every path, so that the long
/// ones are built in place rather than copied.)
[[gnu::always_inline]] inline int FromPair(const Pair& s, double* h) {
  int k = 0;
  if (s.lo != 0.0) h[k++] = s.lo;
  if (s.hi != 0.0) h[k++] = s.hi;
  return k;
}

/// (x.hi + x.lo) + (y.hi + y.lo) for two pairs that are expansions (zeros
/// allowed), as the four components of Two-Two-Sum (two Grow-Expansion steps
/// of the paper, theorem 10).
template <class P>
[[gnu::always_inline]] inline Expansion<P, 4> SumOfPairs(const Pair& x, const Pair& y) {
  const Pair low = TwoSum(x.lo, y.lo);
  const Pair first = TwoSum(x.hi, low.hi);
  const Pair middle = TwoSum(first.lo, y.hi);
  const Pair top = TwoSum(first.hi, middle.hi);
  return {{low.lo, middle.lo, top.lo, top.hi}};
}

template <class P, std::size_t N>
[[gnu::always_inline]] inline Pair AsPair(const Expansion<P, N>& x) {
  static_assert(N <= 2);
  if constexpr (N == 1) {
    return {x.e[0], 0.0};
  } else {
    return {x.e[1], x.e[0]};
  }
}

/// The capacity of a sum: at least four, so that the sum of two short ones
/// can hold all of Two-Two-Sum's components.
constexpr std::size_t SumCapacity(std::size_t n, std::size_t m) { return n + m == 2 ? 2 : n + m < 4 ? 4 : n + m; }

// The long cases are functions of their own, which build their results in
// place: inlined, a result of a few kilobytes would be copied to where the
// caller wants it.
template <class P, std::size_t N, std::size_t M>
[[gnu::noinline]] Expansion<P, SumCapacity(N, M)> LongSum(const Expansion<P, N>& x, const Expansion<P, M>& y) {
  Expansion<P, SumCapacity(N, M)> r;
  double xRoom[N], yRoom[M];
  const Components xc = Compact(x, xRoom), yc = Compact(y, yRoom);
  if (xc.n <= 1 && yc.n <= 1) {
    r.n = FromPair(TwoSum(xc.n != 0 ? xc.e[0] : 0.0, yc.n != 0 ? yc.e[0] : 0.0), r.e);
  } else {
    r.n = SumExpansions<P>(xc.e, xc.n, yc.e, yc.n, r.e);
  }
  return r;
}

template <class P, std::size_t N, std::size_t M>
[[gnu::always_inline]] inline Expansion<P, SumCapacity(N, M)> operator+(const Expansion<P, N>& x,
                                                                       const Expansion<P, M>& y) {
  if constexpr (N == 1 && M == 1) {
    const Pair s = TwoSum(x.e[0], y.e[0]);
    return {{s.lo, s.hi}};
  } else if constexpr (N <= 2 && M <= 2) {
    return SumOfPairs<P>(AsPair(x), AsPair(y));
  } else {
    return LongSum(x, y);
  }
}

template <class P, std::size_t N>
[[gnu::always_inline]] inline Expansion<P, N> operator-(const Expansion<P, N>& x) {
  Expansion<P, N> r;
  r.n = x.n;
  for (int i = 0; i < x.n; ++i) r.e[i] = -x.e[i];
  return r;
}

template <class P, std::size_t N, std::size_t M>
[[gnu::always_inline]] inline auto operator-(const Expansion<P, N>& x, const Expansion<P, M>& y) {
  return x + -y;
}

/// r = e f for e of en components and f of fn, scaling e by each
/// component of f and summing, two buffers taking turns.
template <class P, std::size_t N>
void MultiplyExpansions(const double* e, int en, const double* f, int fn, Expansion<P, N>& r) {
  double scaled[N];
  double other[N];
  double* sum = r.e;
  double* spare = other;
  int count = 0;
  for (int i = 0; i < fn; ++i) {
    const int scaledCount = ScaleExpansion<P>(e, en, f[i], scaled);
    count = SumExpansions<P>(sum, count, scaled, scaledCount, spare);
    double* t = sum;
    sum = spare;
    spare = t;
  }
  if (sum != r.e) {
    for (int i = 0; i < count; ++i) r.e[i] = sum[i];
  }
  r.n = count;
}

template <class P, std::size_t N, std::size_t M>
[[gnu::noinline]] Expansion<P, 2 * N * M> LongProduct(const Expansion<P, N>& x, const Expansion<P, M>& y) {
  Expansion<P, 2 * N * M> r;
  double xRoom[N], yRoom[M];
  const Components xc = Compact(x, xRoom), yc = Compact(y, yRoom);
  const bool xLonger = xc.n >= yc.n;
  const Components longer = xLonger ? xc : yc, shorter = xLonger ? yc : xc;
  if (shorter.n == 0) {
    r.n = 0;
  } else if (longer.n == 1) {
    r.n = FromPair(P::TwoProduct(longer.e[0], shorter.e[0]), r.e);
  } else if (shorter.n == 1) {
    r.n = ScaleExpansion<P>(longer.e, longer.n, shorter.e[0], r.e);
  } else {
    MultiplyExpansions<P>(longer.e, longer.n, shorter.e, shorter.n, r);
  }
  return r;
}

template <class P, std::size_t N, std::size_t M>
[[gnu::always_inline]] inline Expansion<P, 2 * N * M> operator*(const Expansion<P, N>& x, const Expansion<P, M>& y) {
  if constexpr (N == 1 && M == 1) {
    const Pair product = P::TwoProduct(x.e[0], y.e[0]);
    return {{product.lo, product.hi}};
  } else {
    return LongProduct(x, y);
  }
}

/// The leaves of the stage: differences known to be exact.
template <class Products>
struct ExpansionLeaves : Polynomials::Arithmetic {
  [[gnu::always_inline]] Expansion<Products, 1> operator()(const double& p, const double& q) const {
    return {{p - q}};
  }
};

/// Whether every difference of the polynomial is exact.
struct ExactnessLeaves : Polynomials::Arithmetic {
  bool exact = true;
  [[gnu::always_inline]] Nothing operator()(const double& p, const double& q) {
    exact = exact && TwoDiff(p, q).lo == 0.0;
    return {};
  }
};

/// The sign when every difference of the shape's polynomial is exact,
/// kUndecided otherwise (a rounded difference, or a coordinate outside the
/// adaptive stage's range). `known` when the adaptive stage has found both
/// already.
template <class Shape, class Products>
[[gnu::always_inline]] inline int InlineExactDifferenceStage(const typename Shape::Arguments& p, bool known) {
  if (!known) {
    if (!CoordinatesInRange<Shape>(p)) return kUndecided;
    ExactnessLeaves exactness;
    Shape::Polynomial(exactness, p);
    if (!exactness.exact) return kUndecided;
  }
  ExpansionLeaves<Products> leaves;
  return Shape::Polynomial(leaves, p).Sign();
}

/// The same, inlined only for degree 2, where the whole stage is a few
/// transformations and a call would be a good part of its cost.
template <class Shape, class Products>
int OutOfLineExactDifferenceStage(const typename Shape::Arguments& p, bool known) {
  return InlineExactDifferenceStage<Shape, Products>(p, known);
}

template <class Shape, class Products>
[[gnu::always_inline]] inline int ExactDifferenceStage(const typename Shape::Arguments& p, bool known) {
  if constexpr (RootOf<Shape>::kDegree == 2) {
    return InlineExactDifferenceStage<Shape, Products>(p, known);
  } else {
    return OutOfLineExactDifferenceStage<Shape, Products>(p, known);
  }
}

}  // namespace QELExpPredicates::Detail

#endif  // QELEXP_PREDICATES_EXPANSIONS_H
