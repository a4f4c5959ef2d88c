// The perturbation behind the perturbed predicates: the sign of the
// determinant of the symbolically perturbed points where the exact
// determinant is zero. QELExpPerturbedPredicates.h states the scheme; here is
// its evaluation.
//
// The perturbed determinant is det(M + E): M the predicate's matrix with the
// points as rows in rank order, E the infinitesimals, one in every entry of M
// but the constant column, entry (r, c) carrying eps^(2^k(r, c)) with k a
// one-to-one numbering of those entries. Expanding the determinant along the
// entries of E, each set S of perturbed entries with no two in one row or one
// column contributes
//   sgn(S) det(M without the rows and columns of S) prod_{(r, c) in S} eps^(2^k(r, c)),
// and every S has an exponent of its own, sum_{(r, c) in S} 2^k(r, c): the bit
// set S written in binary. As eps goes to 0 the term of the smallest exponent
// among those with a non-zero minor decides the sign. So the sets are sorted
// by that number once, at compile time (the smallest is the empty set, the
// determinant itself, which the plain predicate has already found zero), and
// evaluated in that order until one minor is not zero. A set that removes
// every perturbed column leaves the 1x1 minor of the constant column, 1: the
// sequence ends there at the latest, so distinct points never give 0. A minor
// that an earlier set already had is zero when its turn comes again, and is
// left out of the sequence.
//
// The minors are the determinants of the same shape on fewer points and
// columns: differences of one coordinate (a comparison), orientations of
// projections (the plain Orient2d and Orient3d, filter first), and where the
// lift column stays, differences of lifts and 3x3 and 4x4 determinants with a
// lift column, which a filter of their own decides where it can and the
// library's dyadic numbers otherwise, exactly.
#include "Perturbed.h"

#include "Filters.h"

#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace QELExpPredicates::Detail {
namespace {

using Ring = QELExpFloatRingExtensionTS;

// --- the order of the terms, at compile time -------------------------------------

// One predicate's matrix: Rows points, each a row of Dimension coordinates,
// then the lift when Lifted, then the constant 1. Every entry of a row but
// the constant carries an infinitesimal: every lift's weighs more than every
// coordinate's, a point of lower rank more than one of higher rank, and
// within a point x more than y more than z.
template <std::size_t Rows, std::size_t Dimension, bool Lifted>
struct Matrix {
  static constexpr std::size_t kRows = Rows;
  static constexpr std::size_t kDimension = Dimension;
  static constexpr bool kLifted = Lifted;
  static constexpr std::size_t kPerturbed = Dimension + (Lifted ? 1 : 0);
  static constexpr std::size_t kLift = Dimension;
  static_assert(kPerturbed + 1 == Rows, "a square matrix: one row a point, one column the constant");

  // k(r, c): the bit of entry (r, c) in the exponent. The coordinates' bits
  // keep the order the orientations give them (rank, then coordinate), so an
  // in-test and an orientation perturb the coordinates alike.
  static constexpr unsigned Bit(std::size_t row, std::size_t column) {
    if (Lifted && column == kLift) return static_cast<unsigned>(row);
    return static_cast<unsigned>((Lifted ? Rows : 0) + row * Dimension + column);
  }
};

// A minor to evaluate: the rows (ranks) and perturbed columns it keeps, and
// the sign of its term, sgn(S).
struct Term {
  std::uint8_t rows;
  std::uint8_t columns;
  std::int8_t sign;
};

// At most 5 rows and 4 perturbed columns: 501 sets S, 126 distinct minors.
constexpr std::size_t kMaxSets = 512;
constexpr std::size_t kMaxTerms = 128;

struct Set {
  std::uint32_t exponent;
  std::uint8_t rows;     // removed
  std::uint8_t columns;  // removed
  std::int8_t sign;
  std::uint8_t size;
};

// sgn(S): the sign of the permutation that gives every row of S its column
// and the other rows, in increasing order, the remaining columns (the
// constant one included) in increasing order. Laplace's expansion along the
// rows of S: every permutation through the entries of S is this one followed
// by a permutation of the kept rows, whose sign the kept minor's own
// expansion supplies.
template <class M>
constexpr int SetSign(const int (&columnOf)[M::kRows]) {
  int sigma[M::kRows] = {};
  bool taken[M::kRows] = {};
  for (std::size_t r = 0; r < M::kRows; ++r) {
    if (columnOf[r] >= 0) taken[columnOf[r]] = true;
  }
  int next = 0;
  for (std::size_t r = 0; r < M::kRows; ++r) {
    if (columnOf[r] >= 0) {
      sigma[r] = columnOf[r];
      continue;
    }
    while (taken[next]) ++next;
    sigma[r] = next++;
  }
  int sign = 1;
  for (std::size_t i = 0; i < M::kRows; ++i) {
    for (std::size_t j = i + 1; j < M::kRows; ++j) {
      if (sigma[i] > sigma[j]) sign = -sign;
    }
  }
  return sign;
}

template <class M>
struct SetList {
  std::array<Set, kMaxSets> sets{};
  std::size_t count = 0;

  // Every row from `row` on either keeps its entries or gives S one column
  // that no earlier row gave.
  constexpr void Enumerate(std::size_t row, int (&columnOf)[M::kRows], std::uint8_t usedColumns) {
    if (row == M::kRows) {
      Set s{0, 0, 0, static_cast<std::int8_t>(SetSign<M>(columnOf)), 0};
      for (std::size_t r = 0; r < M::kRows; ++r) {
        if (columnOf[r] < 0) continue;
        s.exponent |= std::uint32_t{1} << M::Bit(r, static_cast<std::size_t>(columnOf[r]));
        s.rows = static_cast<std::uint8_t>(s.rows | (1u << r));
        s.columns = static_cast<std::uint8_t>(s.columns | (1u << columnOf[r]));
        ++s.size;
      }
      sets[count++] = s;
      return;
    }
    columnOf[row] = -1;
    Enumerate(row + 1, columnOf, usedColumns);
    for (std::size_t c = 0; c < M::kPerturbed; ++c) {
      if ((static_cast<unsigned>(usedColumns) >> c) & 1u) continue;
      columnOf[row] = static_cast<int>(c);
      Enumerate(row + 1, columnOf, static_cast<std::uint8_t>(usedColumns | (1u << c)));
    }
    columnOf[row] = -1;
  }
};

template <class M>
struct Sequence {
  std::array<Term, kMaxTerms> terms{};
  std::size_t count = 0;
};

template <class M>
constexpr Sequence<M> MakeSequence() {
  SetList<M> list;
  int columnOf[M::kRows] = {};
  list.Enumerate(0, columnOf, 0);
  // Every exponent is distinct. (Few enough steps for every compiler's
  // constant evaluation: a quadratic sort of the 501 sets of insphere is not.)
  std::sort(list.sets.begin(), list.sets.begin() + static_cast<std::ptrdiff_t>(list.count),
            [](const Set& a, const Set& b) { return a.exponent < b.exponent; });
  constexpr std::uint8_t kAllRows = (1u << M::kRows) - 1, kAllColumns = (1u << M::kPerturbed) - 1;
  Sequence<M> sequence;
  bool seen[1u << (M::kRows + M::kPerturbed)] = {};
  for (std::size_t i = 0; i < list.count; ++i) {
    const Set& s = list.sets[i];
    if (s.size == 0) continue;  // the determinant itself
    const Term t{static_cast<std::uint8_t>(kAllRows & ~s.rows), static_cast<std::uint8_t>(kAllColumns & ~s.columns),
                 s.sign};
    bool& minorSeen = seen[(static_cast<unsigned>(t.rows) << M::kPerturbed) | t.columns];
    if (minorSeen) continue;
    minorSeen = true;
    sequence.terms[sequence.count++] = t;
    if (s.size == M::kPerturbed) break;  // the constant minor: never zero
  }
  return sequence;
}

using Orient2dMatrix = Matrix<3, 2, false>;
using Orient3dMatrix = Matrix<4, 3, false>;
using InCircleMatrix = Matrix<4, 2, true>;
using InSphereMatrix = Matrix<5, 3, true>;

template <class M>
constexpr Sequence<M> kSequence = MakeSequence<M>();

// The first terms are the cheap ones: for the in-tests the orientations of
// the points without the one of rank 0, then without the one of rank 1, and
// so on, which decide every tie of points on one circle or sphere that are
// not all on one line or plane; for the orientations the projections, which
// decide all but collinear triples.
template <class M, std::size_t... I>
constexpr bool StartsWithOrientations(std::index_sequence<I...>) {
  constexpr std::uint8_t kAllRows = (1u << M::kRows) - 1, kCoordinates = (1u << M::kDimension) - 1;
  return ((kSequence<M>.terms[I].rows == (kAllRows & ~(1u << I)) && kSequence<M>.terms[I].columns == kCoordinates) &&
          ...);
}
static_assert(StartsWithOrientations<InCircleMatrix>(std::make_index_sequence<4>()));
static_assert(StartsWithOrientations<InSphereMatrix>(std::make_index_sequence<5>()));
static_assert(kSequence<Orient2dMatrix>.terms[0].rows == 0b110 && kSequence<Orient2dMatrix>.terms[0].columns == 0b10);
static_assert(kSequence<Orient2dMatrix>.terms[kSequence<Orient2dMatrix>.count - 1].columns == 0,
              "every sequence ends with the constant minor");
static_assert(kSequence<InSphereMatrix>.terms[kSequence<InSphereMatrix>.count - 1].columns == 0);

// --- ranks ----------------------------------------------------------------------------

// Lexicographic order of two points, -1, 0 or +1. The environment is the
// default one here, or (orient2d's ties, broken in the caller's environment)
// every coordinate is zero or inside the guard's window, so the comparisons
// see no subnormal; -0 equals +0.
template <std::size_t Dimension>
int ComparePoints(const double* p, const double* q) {
  for (std::size_t j = 0; j < Dimension; ++j) {
    if (p[j] < q[j]) return -1;
    if (p[j] > q[j]) return 1;
  }
  return 0;
}

// Sorts the points into rank order and returns the sign of the permutation
// that did it, or 0 when two points are equal.
template <std::size_t Dimension, std::size_t N>
int Rank(std::array<const double*, N>& p) {
  int parity = 1;
  for (std::size_t i = 1; i < N; ++i) {
    for (std::size_t j = i; j > 0; --j) {
      const int order = ComparePoints<Dimension>(p[j - 1], p[j]);
      if (order == 0) return 0;
      if (order < 0) break;
      const double* t = p[j - 1];
      p[j - 1] = p[j];
      p[j] = t;
      parity = -parity;
    }
  }
  return parity;
}

// --- the lift minors ---------------------------------------------------------------------
//
// Each lift minor is written once, on a Numbers policy: Difference(x, y) and
// Sum(x, y) make its leaves from two coordinates, and its numbers have +, -
// and x. A lift difference is formed as
//   l_p - l_q = sum_j (p_j - q_j)(p_j + q_j),
// | u l 1 | over three points, with the last row subtracted, as
//   (u0 - u2)(l1 - l2) - (u1 - u2)(l0 - l2),
// and | u v l 1 | over four as the 3x3 determinant of the differences,
// expanded along the lift column: dl0 m0 - dl1 m1 + dl2 m2 with the 2x2
// minors m of the u and v differences. The filter evaluates them on the
// doubles that carry their permanent (Filters.h's Measured), the exact
// evaluation on the library's dyadic numbers.

template <std::size_t Dimension, class Numbers>
auto LiftDifference(Numbers& n, const double* p, const double* q) {
  static_assert(Dimension == 2 || Dimension == 3, "the lifts of incircle and insphere");
  const auto square = [&n, p, q](std::size_t j) { return n.Difference(p[j], q[j]) * n.Sum(p[j], q[j]); };
  if constexpr (Dimension == 2) {
    return square(0) + square(1);
  } else {
    return (square(0) + square(1)) + square(2);
  }
}

template <std::size_t Dimension, class Numbers>
auto LiftMinor3(Numbers& n, const double* const* p, std::size_t u) {
  return n.Difference(p[0][u], p[2][u]) * LiftDifference<Dimension>(n, p[1], p[2]) -
         n.Difference(p[1][u], p[2][u]) * LiftDifference<Dimension>(n, p[0], p[2]);
}

template <std::size_t Dimension, class Numbers>
auto LiftMinor4(Numbers& n, const double* const* p, std::size_t u, std::size_t v) {
  const auto minor = [&n, p, u, v](std::size_t i, std::size_t j) {
    return n.Difference(p[i][u], p[3][u]) * n.Difference(p[j][v], p[3][v]) -
           n.Difference(p[j][u], p[3][u]) * n.Difference(p[i][v], p[3][v]);
  };
  const auto dl = [&n, p](std::size_t i) { return LiftDifference<Dimension>(n, p[i], p[3]); };
  return (dl(0) * minor(1, 2) + dl(2) * minor(0, 1)) - dl(1) * minor(0, 2);
}

// The filter: the permanent's bound of Filters.h in round to nearest, the
// mode these minors run in (a tie is broken past the plain predicate's
// filter, in the default environment): the type of the root counts the
// rounded operations K that one monomial goes through (a leaf is one, the
// rounded sum or difference of two coordinates), and |D| > (K + 1) eps Pc
// gives the sign of the exact value, while Pc = 0 makes every monomial zero
// and the value exactly 0.
//
// Where the model holds. Every leaf must be 0 or have a magnitude in
// [2^-200, 2^200], else the filter leaves the minor to the exact evaluation.
// A product of two leaves is then 0 or at least 2^-400, a multiple of
// 2^-452, and so is every sum of such products, rounded or not: a lift
// difference or a 2x2 minor is 0 or at least 2^-452. The products of the
// last level are then 0 or at least 2^-904 (multiples of 2^-956, and so their
// sums), the permanent at least 2^-904 unless 0 and the bound normal: no
// product is subnormal. Nothing exceeds a small multiple of 2^806: no
// overflow.
constexpr double kLeafLow = 0x1p-200, kLeafHigh = 0x1p200;

struct FilterNumbers {
  bool inRange = true;
  Measured<1, 1, 1, kAbsolute> Leaf(double x) {
    inRange = inRange && InRange(x, kLeafLow, kLeafHigh);
    return {x, 0.0};
  }
  Measured<1, 1, 1, kAbsolute> Difference(double x, double y) { return Leaf(x - y); }
  Measured<1, 1, 1, kAbsolute> Sum(double x, double y) { return Leaf(x + y); }
};

struct ExactNumbers {
  static Ring Difference(double x, double y) { return Ring(x) - Ring(y); }
  static Ring Sum(double x, double y) { return Ring(x) + Ring(y); }
};

template <class Root>
constexpr double kLiftFactor = PermanentFactor<Root>(kEps);

template <class Root>
int Decide(const Root& root, bool inRange) {
  static_assert(PermanentBoundHolds<Root>(kEps), "outside the derivation above");
  if (!inRange) return kUndecided;
  const double permanent = root.Permanent();
  const int sign = SignBeyond(root.v, kLiftFactor<Root> * permanent);
  if (sign != 0) [[likely]]
    return sign;
  return permanent == 0.0 ? 0 : kUndecided;
}

// The constants the types give: one rounding per leaf, one per product and
// one per sum, along every monomial.
template <std::size_t Dimension>
using LiftDifferenceRoot = decltype(LiftDifference<Dimension>(std::declval<FilterNumbers&>(), nullptr, nullptr));
template <std::size_t Dimension>
using LiftMinor3Root = decltype(LiftMinor3<Dimension>(std::declval<FilterNumbers&>(), nullptr, 0));
using LiftMinor4Root = decltype(LiftMinor4<3>(std::declval<FilterNumbers&>(), nullptr, 0, 0));
static_assert(kLiftFactor<LiftDifferenceRoot<2>> == 5 * kEps && kLiftFactor<LiftDifferenceRoot<3>> == 6 * kEps);
static_assert(kLiftFactor<LiftMinor3Root<2>> == 8 * kEps && kLiftFactor<LiftMinor3Root<3>> == 9 * kEps);
static_assert(kLiftFactor<LiftMinor4Root> == 13 * kEps);

// | l_p 1 ; l_q 1 |.
template <std::size_t Dimension>
int LiftDifferenceSign(const double* p, const double* q) {
  FilterNumbers filter;
  const auto root = LiftDifference<Dimension>(filter, p, q);  // before inRange is read
  const int s = Decide(root, filter.inRange);
  if (s != kUndecided) return s;
  const QELExpArenaScope scope;
  ExactNumbers exact;
  return static_cast<int>(LiftDifference<Dimension>(exact, p, q).Sign());
}

// | u_i l_i 1 | over three points.
template <std::size_t Dimension>
int LiftMinor3Sign(const double* const* p, std::size_t u) {
  FilterNumbers filter;
  const auto root = LiftMinor3<Dimension>(filter, p, u);  // before inRange is read
  const int s = Decide(root, filter.inRange);
  if (s != kUndecided) return s;
  const QELExpArenaScope scope;
  ExactNumbers exact;
  return static_cast<int>(LiftMinor3<Dimension>(exact, p, u).Sign());
}

// | u_i v_i l_i 1 | over four points.
template <std::size_t Dimension>
int LiftMinor4Sign(const double* const* p, std::size_t u, std::size_t v) {
  FilterNumbers filter;
  const auto root = LiftMinor4<Dimension>(filter, p, u, v);  // before inRange is read
  const int s = Decide(root, filter.inRange);
  if (s != kUndecided) return s;
  const QELExpArenaScope scope;
  ExactNumbers exact;
  return static_cast<int>(LiftMinor4<Dimension>(exact, p, u, v).Sign());
}

// --- every minor, in the sequence's order ------------------------------------------------

// The projection of three points on coordinates u and v, as the plain
// Orient2d decides it: filter, adaptive stage, exact path.
int ProjectedOrient2d(const double* const* p, std::size_t u, std::size_t v) {
  const double a[2] = {p[0][u], p[0][v]}, b[2] = {p[1][u], p[1][v]}, c[2] = {p[2][u], p[2][v]};
  return Filtered<Orient2dStages>({a, b, c});
}

template <class M>
int MinorSign(const std::array<const double*, M::kRows>& ranked, Term t) {
  const double* rows[M::kRows] = {};
  std::size_t n = 0;
  for (std::size_t r = 0; r < M::kRows; ++r) {
    if ((static_cast<unsigned>(t.rows) >> r) & 1u) rows[n++] = ranked[r];
  }
  std::size_t columns[M::kDimension] = {};
  std::size_t k = 0;
  for (std::size_t c = 0; c < M::kDimension; ++c) {
    if ((static_cast<unsigned>(t.columns) >> c) & 1u) columns[k++] = c;
  }
  const bool lift = M::kLifted && ((static_cast<unsigned>(t.columns) >> M::kLift) & 1u) != 0;
  if (!lift) {
    switch (k) {
      case 0: return 1;
      case 1: return (rows[0][columns[0]] > rows[1][columns[0]]) - (rows[0][columns[0]] < rows[1][columns[0]]);
      case 2: return ProjectedOrient2d(rows, columns[0], columns[1]);
      default: return Filtered<Orient3dStages>({rows[0], rows[1], rows[2], rows[3]});
    }
  }
  switch (k) {
    case 0: return LiftDifferenceSign<M::kDimension>(rows[0], rows[1]);
    case 1: return LiftMinor3Sign<M::kDimension>(rows, columns[0]);
    default: return LiftMinor4Sign<M::kDimension>(rows, columns[0], columns[1]);
  }
}

template <class M>
int Tie(std::array<const double*, M::kRows> p) {
  const int parity = Rank<M::kDimension>(p);
  if (parity == 0) return 0;
  const Sequence<M>& sequence = kSequence<M>;
  for (std::size_t i = 0; i + 1 < sequence.count; ++i) {
    const int s = MinorSign<M>(p, sequence.terms[i]);
    if (s != 0) return parity * sequence.terms[i].sign * s;
    // Terms 0 to kRows - 1 are the orientations (StartsWithOrientations).
    // Once those without rank 0 and without rank 1 have both vanished, all
    // points lie on one line (plane), and every other orientation vanishes
    // too. In the plane, ranks 0 and 1 then lie on the line through the
    // distinct ranks 2 and 3. In space, if ranks 2 to 4 span a plane, ranks 0
    // and 1 lie on it; if they are collinear, the zero in-sphere determinant
    // still puts the five points on one sphere or plane, and a sphere meets a
    // line in two points at most.
    if constexpr (M::kLifted) {
      if (i == 1) i = M::kRows - 1;
    }
  }
  return parity * sequence.terms[sequence.count - 1].sign;
}

}  // namespace

int Orient2dTie(const double* a, const double* b, const double* c) { return Tie<Orient2dMatrix>({a, b, c}); }
int Orient3dTie(const double* a, const double* b, const double* c, const double* d) {
  return Tie<Orient3dMatrix>({a, b, c, d});
}
int InCircleTie(const double* a, const double* b, const double* c, const double* d) {
  return Tie<InCircleMatrix>({a, b, c, d});
}
int InSphereTie(const double* a, const double* b, const double* c, const double* d, const double* e) {
  return Tie<InSphereMatrix>({a, b, c, d, e});
}

}  // namespace QELExpPredicates::Detail
