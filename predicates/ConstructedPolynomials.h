// The predicates on constructed points, each described once: how many points
// of which dimension it takes, which of them it may reorder, and its
// polynomial on the points' homogeneous rows (ConstructedKinds.h), written for
// every number type of ConstructedFilters.h. ConstructedDispatch.h turns a
// description into the filter, the second stage and the exact path over every
// mix of kinds.
//
// A predicate on points x_i = X_i / W_i is a polynomial in their affine
// coordinates; multiplied by a positive power of every W_i it becomes a
// polynomial in the rows with the same sign. The rows are relative to an
// origin o among the inputs, which the predicates here allow: each is
// invariant under translation.
//
// Adding a predicate: write its description below (kDimension, kArity, which
// arguments it may exchange and whether an exchange flips its sign, Evaluate
// on rows, and where one exists the predicate on doubles for all-explicit
// queries), instantiate it in one of the Constructed*.cpp files with
// QELEXP_CONSTRUCTED_INSTANTIATE, and declare its public and C functions.
// Degrees, rounding counts and bounds follow from the types.
#ifndef QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H
#define QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H

#include "ConstructedKinds.h"

#include <QELExpPredicates.h>

#include <array>
#include <bit>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace QELExpPredicates::Detail::Constructed {

// --- determinants of rows of mixed types ------------------------------------------
//
// The determinant of N rows of N entries (std::tuples, entries of any number
// type or the constants), by Laplace expansion along the columns from the
// first: the minors of the first k columns for every k-subset of rows, each
// from those of the first k - 1. Every minor is formed once, so the exact path
// does not repeat work; the constants make a row (0, ..., 0, 1) cost nothing
// until the last column. Sums are balanced trees over signed terms, so that
// a sign costs a subtraction rather than a negation.

constexpr std::size_t Binomial(std::size_t n, std::size_t k) {
  std::size_t r = 1;
  for (std::size_t i = 0; i < k; ++i) r = r * (n - i) / (i + 1);
  return r;
}

/// The k-subsets of N rows as bit masks, in increasing order.
template <std::size_t N, std::size_t K>
constexpr std::array<unsigned, Binomial(N, K)> Subsets() {
  std::array<unsigned, Binomial(N, K)> subsets{};
  std::size_t n = 0;
  for (unsigned mask = 0; mask < (1u << N); ++mask) {
    if (static_cast<std::size_t>(std::popcount(mask)) == K) subsets[n++] = mask;
  }
  return subsets;
}

template <std::size_t N, std::size_t K>
constexpr std::size_t SubsetIndex(unsigned mask) {
  constexpr auto subsets = Subsets<N, K>();
  for (std::size_t i = 0; i < subsets.size(); ++i) {
    if (subsets[i] == mask) return i;
  }
  return subsets.size();
}

/// The members of a subset, in increasing order.
template <unsigned kMask, std::size_t N>
constexpr std::array<std::size_t, static_cast<std::size_t>(std::popcount(kMask))> Members() {
  std::array<std::size_t, static_cast<std::size_t>(std::popcount(kMask))> members{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (kMask & (1u << i)) members[n++] = i;
  }
  return members;
}

/// A term of a sum with its sign.
template <bool kNegative, class T>
struct Signed {
  T value;
};

// By reference: the terms are formed in place and never moved.
template <bool kA, class A, bool kB, class B>
auto operator+(const Signed<kA, A>& a, const Signed<kB, B>& b) {
  if constexpr (kA == kB) {
    return Signed<kA, std::decay_t<decltype(a.value + b.value)>>{a.value + b.value};
  } else if constexpr (kB) {
    return Signed<false, std::decay_t<decltype(a.value - b.value)>>{a.value - b.value};
  } else {
    return Signed<false, std::decay_t<decltype(b.value - a.value)>>{b.value - a.value};
  }
}

template <bool kNegative, class T>
std::decay_t<T> Unsigned(const Signed<kNegative, T>& s) {
  if constexpr (kNegative) {
    return Negate(std::decay_t<T>(s.value));
  } else {
    return s.value;
  }
}

template <class T>
struct SignOfTerm;
template <bool kNegative, class T>
struct SignOfTerm<Signed<kNegative, T>> {
  static constexpr bool kValue = kNegative;
};

/// Member J (from 0) of the K rows of kMask times its cofactor, whose sign is
/// (-1)^(J + K - 1) times that of the minor as it is kept.
template <std::size_t J, unsigned kMask, std::size_t K, class Rows, class Lower>
auto CofactorTerm(const Rows& rows, const Lower& lower) {
  constexpr std::size_t N = std::tuple_size_v<Rows>;
  constexpr std::size_t kRow = Members<kMask, N>()[J];
  const auto& minor = std::get<SubsetIndex<N, K - 1>(kMask & ~(1u << kRow))>(lower);
  constexpr bool kNegative = ((J + K - 1) % 2 == 1) != SignOfTerm<std::decay_t<decltype(minor)>>::kValue;
  const auto& entry = std::get<K - 1>(std::get<kRow>(rows));
  return Signed<kNegative, std::decay_t<decltype(entry * minor.value)>>{entry * minor.value};
}

/// The sum of the cofactor terms kBegin to kEnd, as a balanced tree.
template <std::size_t kBegin, std::size_t kEnd, unsigned kMask, std::size_t K, class Rows, class Lower>
auto CofactorSum(const Rows& rows, const Lower& lower) {
  if constexpr (kEnd - kBegin == 1) {
    return CofactorTerm<kBegin, kMask, K>(rows, lower);
  } else {
    constexpr std::size_t kMiddle = kBegin + (kEnd - kBegin) / 2;
    return CofactorSum<kBegin, kMiddle, kMask, K>(rows, lower) + CofactorSum<kMiddle, kEnd, kMask, K>(rows, lower);
  }
}

/// The minor of the rows in kMask and the first K columns, from the minors of
/// the first K - 1 columns, expanded along column K - 1.
template <unsigned kMask, std::size_t K, class Rows, class Lower>
auto Minor(const Rows& rows, const Lower& lower) {
  constexpr std::size_t N = std::tuple_size_v<Rows>;
  if constexpr (K == 1) {
    // The entry itself, by reference: not a copy of a dyadic number.
    const auto& entry = std::get<0>(std::get<Members<kMask, N>()[0]>(rows));
    return Signed<false, const std::decay_t<decltype(entry)>&>{entry};
  } else {
    return CofactorSum<0, K, kMask, K>(rows, lower);
  }
}

template <std::size_t K, class Rows, class Lower>
auto Level(const Rows& rows, const Lower& lower) {
  constexpr std::size_t N = std::tuple_size_v<Rows>;
  constexpr auto subsets = Subsets<N, K>();
  return [&]<std::size_t... S>(std::index_sequence<S...>) {
    return std::make_tuple(Minor<subsets[S], K>(rows, lower)...);
  }(std::make_index_sequence<subsets.size()>());
}

template <std::size_t K, class Rows, class Lower>
auto LevelsFrom(const Rows& rows, const Lower& lower) {
  constexpr std::size_t N = std::tuple_size_v<Rows>;
  if constexpr (K > N) {
    return Unsigned(std::get<0>(lower));
  } else {
    return LevelsFrom<K + 1>(rows, Level<K>(rows, lower));
  }
}

/// The determinant of the rows, each a tuple of as many entries as there are
/// rows.
template <class... Rows>
auto Determinant(const Rows&... rows) {
  const auto all = std::forward_as_tuple(rows...);
  return LevelsFrom<1>(all, std::tuple<>{});
}

// --- the rows the predicates use ----------------------------------------------------

template <class R>
auto Lifted2(const R& r) {
  return std::make_tuple(r.x * r.w, r.y * r.w, r.x * r.x + r.y * r.y, r.w * r.w);
}

template <class R>
auto Lifted3(const R& r) {
  return std::make_tuple(r.x * r.w, r.y * r.w, r.z * r.w, (r.x * r.x + r.y * r.y) + r.z * r.z, r.w * r.w);
}

enum class Axis { kX, kY, kZ };

template <Axis kAxis, class R>
const auto& Coordinate(const R& r) {
  if constexpr (kAxis == Axis::kX) {
    return r.x;
  } else if constexpr (kAxis == Axis::kY) {
    return r.y;
  } else {
    return r.z;
  }
}

// --- the predicates ------------------------------------------------------------------
//
// kPermutable names the arguments the dispatch may sort by kind, kAlternating
// whether exchanging two of them flips the sign. With kHasExplicit, a query of
// explicit points only goes to Explicit and ExplicitExact, the predicates on
// doubles.

/// Orient2d: the sign of | X Y W | over the three rows, Shewchuk's orient2d
/// for explicit points.
struct Orient2dPredicate {
  static constexpr int kDimension = 2;
  static constexpr int kArity = 3;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C>
  static auto Evaluate(const A& a, const B& b, const C& c) {
    return Determinant(std::tie(a.x, a.y, a.w), std::tie(b.x, b.y, b.w), std::tie(c.x, c.y, c.w));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::Orient2d(p[0], p[1], p[2]); }
  static int ExplicitExact(const double* const* p) { return QELExpPredicates::Orient2dExact(p[0], p[1], p[2]); }
};

/// Orient3d: | X Y Z W | over the four rows.
struct Orient3dPredicate {
  static constexpr int kDimension = 3;
  static constexpr int kArity = 4;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C, class D>
  static auto Evaluate(const A& a, const B& b, const C& c, const D& d) {
    return Determinant(std::tie(a.x, a.y, a.z, a.w), std::tie(b.x, b.y, b.z, b.w), std::tie(c.x, c.y, c.z, c.w),
                       std::tie(d.x, d.y, d.z, d.w));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::Orient3d(p[0], p[1], p[2], p[3]); }
  static int ExplicitExact(const double* const* p) {
    return QELExpPredicates::Orient3dExact(p[0], p[1], p[2], p[3]);
  }
};

/// InCircle: | XW YW X^2+Y^2 W^2 |, each row the affine (x, y, x^2 + y^2, 1)
/// times W^2.
struct InCirclePredicate {
  static constexpr int kDimension = 2;
  static constexpr int kArity = 4;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C, class D>
  static auto Evaluate(const A& a, const B& b, const C& c, const D& d) {
    return Determinant(Lifted2(a), Lifted2(b), Lifted2(c), Lifted2(d));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::InCircle(p[0], p[1], p[2], p[3]); }
  static int ExplicitExact(const double* const* p) {
    return QELExpPredicates::InCircleExact(p[0], p[1], p[2], p[3]);
  }
};

/// InSphere: | XW YW ZW X^2+Y^2+Z^2 W^2 |.
struct InSpherePredicate {
  static constexpr int kDimension = 3;
  static constexpr int kArity = 5;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr bool kHasExplicit = true;
  template <class A, class B, class C, class D, class E>
  static auto Evaluate(const A& a, const B& b, const C& c, const D& d, const E& e) {
    return Determinant(Lifted3(a), Lifted3(b), Lifted3(c), Lifted3(d), Lifted3(e));
  }
  static int Explicit(const double* const* p) { return QELExpPredicates::InSphere(p[0], p[1], p[2], p[3], p[4]); }
  static int ExplicitExact(const double* const* p) {
    return QELExpPredicates::InSphereExact(p[0], p[1], p[2], p[3], p[4]);
  }
};

/// Orient2d of points of space projected on a coordinate plane: (x, y), (y,
/// z) or (z, x), in that order.
template <Axis kFirst, Axis kSecond>
struct ProjectedOrient2dPredicate {
  static constexpr int kDimension = 3;
  static constexpr int kArity = 3;
  static constexpr std::array<bool, kArity> kPermutable = {true, true, true};
  static constexpr bool kAlternating = true;
  static constexpr bool kHasExplicit = false;
  template <class A, class B, class C>
  static auto Evaluate(const A& a, const B& b, const C& c) {
    return Determinant(std::tie(Coordinate<kFirst>(a), Coordinate<kSecond>(a), a.w),
                       std::tie(Coordinate<kFirst>(b), Coordinate<kSecond>(b), b.w),
                       std::tie(Coordinate<kFirst>(c), Coordinate<kSecond>(c), c.w));
  }
};

using OrientXYPredicate = ProjectedOrient2dPredicate<Axis::kX, Axis::kY>;
using OrientYZPredicate = ProjectedOrient2dPredicate<Axis::kY, Axis::kZ>;
using OrientZXPredicate = ProjectedOrient2dPredicate<Axis::kZ, Axis::kX>;

/// The sign of (a - b) . (c - b): (A Wb - B Wa) . (C Wb - B Wc), which is the
/// affine dot product times Wa Wb^2 Wc. Symmetric in a and c.
template <int kDimensionOfPoints>
struct DotProductPredicate {
  static constexpr int kDimension = kDimensionOfPoints;
  static constexpr int kArity = 3;
  static constexpr std::array<bool, kArity> kPermutable = {true, false, true};
  static constexpr bool kAlternating = false;
  static constexpr bool kHasExplicit = false;
  template <class A, class B, class C>
  static auto Evaluate(const A& a, const B& b, const C& c) {
    const auto ux = a.x * b.w - b.x * a.w, vx = c.x * b.w - b.x * c.w;
    const auto uy = a.y * b.w - b.y * a.w, vy = c.y * b.w - b.y * c.w;
    if constexpr (kDimension == 2) {
      return ux * vx + uy * vy;
    } else {
      const auto uz = a.z * b.w - b.z * a.w, vz = c.z * b.w - b.z * c.w;
      return (ux * vx + uy * vy) + uz * vz;
    }
  }
};

/// The sign of a.x - b.x (or y, z): Xa Wb - Xb Wa.
template <int kDimensionOfPoints, Axis kAxis>
struct ComparePredicate {
  static constexpr int kDimension = kDimensionOfPoints;
  static constexpr int kArity = 2;
  static constexpr std::array<bool, kArity> kPermutable = {true, true};
  static constexpr bool kAlternating = true;
  static constexpr bool kHasExplicit = true;
  template <class A, class B>
  static auto Evaluate(const A& a, const B& b) {
    return Coordinate<kAxis>(a) * b.w - Coordinate<kAxis>(b) * a.w;
  }
  static int Explicit(const double* const* p) {
    constexpr int i = static_cast<int>(kAxis);
    return (p[0][i] > p[1][i]) - (p[0][i] < p[1][i]);
  }
  static int ExplicitExact(const double* const* p) { return Explicit(p); }
};

using Dot2Predicate = DotProductPredicate<2>;
using Dot3Predicate = DotProductPredicate<3>;
using CompareX2Predicate = ComparePredicate<2, Axis::kX>;
using CompareY2Predicate = ComparePredicate<2, Axis::kY>;
using CompareX3Predicate = ComparePredicate<3, Axis::kX>;
using CompareY3Predicate = ComparePredicate<3, Axis::kY>;
using CompareZ3Predicate = ComparePredicate<3, Axis::kZ>;

}  // namespace QELExpPredicates::Detail::Constructed

#endif  // QELEXP_PREDICATES_CONSTRUCTEDPOLYNOMIALS_H
