// Queries of the predicates on constructed points, for their tests: a point
// described by its kind and inputs (a Recipe), built by both interfaces and
// by the GMP oracle; every predicate asked through every entry point; and
// configurations that are degenerate by construction (points of one line or
// plane, corners of rectangles and boxes built as every kind of point).
#ifndef QELEXP_TESTS_PREDICATES_CONSTRUCTEDQUERIES_H
#define QELEXP_TESTS_PREDICATES_CONSTRUCTEDQUERIES_H

#include <QELExpConstructedPredicates.h>
#include <qelexp_predicates.h>

#include "PredicateCalls.h"
#include "oracle/ConstructionOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace ConstructedQueries {

using ConstructionOracle::Rational;
using QELExpPredicates::Point2;
using QELExpPredicates::Point3;
using Coordinates = std::array<double, 3>;
using ExactPoint = std::vector<Rational>;

// Kinds as both interfaces number them.
constexpr unsigned kExplicit = 0;
constexpr unsigned kIntersection = 1;  // plane
constexpr unsigned kLinePlane = 1;     // space
constexpr unsigned kThreePlanes = 2;   // space
constexpr unsigned kOnLine = 3;
constexpr unsigned kBarycentric = 4;

inline std::vector<unsigned> KindsOf(int dimension) {
  return dimension == 2 ? std::vector<unsigned>{kExplicit, kIntersection, kOnLine, kBarycentric}
                        : std::vector<unsigned>{kExplicit, kLinePlane, kThreePlanes, kOnLine, kBarycentric};
}

/// A point as the tests describe it: its kind, the input points it is built
/// from (1 for an explicit point, 4, 5 or 9 for an intersection, 2 for a
/// point of a line, 3 for a barycentric point), and its scalars (the line's
/// parameter, the three weights).
struct Recipe {
  int dimension;
  unsigned kind;
  std::vector<Coordinates> inputs;
  std::vector<double> scalars = {};
};

inline std::size_t InputCount(int dimension, unsigned kind) {
  switch (kind) {
    case kExplicit: return 1;
    case kOnLine: return 2;
    case kBarycentric: return 3;
    default: return dimension == 2 ? 4 : (kind == kLinePlane ? 5 : 9);
  }
}

inline std::size_t ScalarCount(unsigned kind) { return kind == kOnLine ? 1 : (kind == kBarycentric ? 3 : 0); }

inline std::string Describe(const Recipe& s) {
  static const char* const kNames2[] = {"explicit", "intersection", "?", "on-line", "barycentric"};
  static const char* const kNames3[] = {"explicit", "line-plane", "three-planes", "on-line", "barycentric"};
  std::string out = s.dimension == 2 ? kNames2[s.kind] : kNames3[s.kind];
  char buf[48];
  for (const Coordinates& p : s.inputs) {
    out += " (";
    for (int i = 0; i < s.dimension; ++i) {
      std::snprintf(buf, sizeof buf, i ? ", %a" : "%a", p[static_cast<std::size_t>(i)]);
      out += buf;
    }
    out += ")";
  }
  for (const double x : s.scalars) {
    std::snprintf(buf, sizeof buf, " %a", x);
    out += buf;
  }
  return out;
}

inline std::string Describe(const std::vector<Recipe>& recipes) {
  std::string out;
  for (const Recipe& s : recipes) out += "\n  " + Describe(s);
  return out;
}

/// The rational point, or nothing when the construction has no single point.
inline ConstructionOracle::Solution Exact(const Recipe& s) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  switch (s.kind) {
    case kExplicit: {
      ExactPoint x;
      for (int i = 0; i < s.dimension; ++i) x.emplace_back(s.inputs[0][static_cast<std::size_t>(i)]);
      return x;
    }
    case kOnLine: return ConstructionOracle::OnLine(p(0), p(1), s.scalars[0], s.dimension);
    case kBarycentric:
      return ConstructionOracle::Barycentric(p(0), p(1), p(2), s.scalars[0], s.scalars[1], s.scalars[2],
                                             s.dimension);
    default: break;
  }
  if (s.dimension == 2) return ConstructionOracle::Intersection(p(0), p(1), p(2), p(3));
  if (s.kind == kLinePlane) return ConstructionOracle::LinePlane(p(0), p(1), p(2), p(3), p(4));
  return ConstructionOracle::ThreePlanes({p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8)});
}

inline bool AllConstructible(const std::vector<Recipe>& recipes) {
  for (const Recipe& s : recipes) {
    if (!Exact(s)) return false;
  }
  return true;
}

inline Point2 Make2(const Recipe& s) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  switch (s.kind) {
    case kExplicit: return Point2::Explicit(p(0));
    case kOnLine: return Point2::OnLine(p(0), p(1), s.scalars[0]);
    case kBarycentric: return Point2::Barycentric(p(0), p(1), p(2), s.scalars[0], s.scalars[1], s.scalars[2]);
    default: return Point2::Intersection(p(0), p(1), p(2), p(3));
  }
}

inline Point3 Make3(const Recipe& s) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  switch (s.kind) {
    case kExplicit: return Point3::Explicit(p(0));
    case kLinePlane: return Point3::LinePlane(p(0), p(1), p(2), p(3), p(4));
    case kOnLine: return Point3::OnLine(p(0), p(1), s.scalars[0]);
    case kBarycentric: return Point3::Barycentric(p(0), p(1), p(2), s.scalars[0], s.scalars[1], s.scalars[2]);
    default: return Point3::ThreePlanes(p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8));
  }
}

inline int MakeC(const Recipe& s, qelexp_point2* out) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  switch (s.kind) {
    case kExplicit: return qelexp_point2_explicit(out, p(0));
    case kOnLine: return qelexp_point2_on_line(out, p(0), p(1), s.scalars[0]);
    case kBarycentric:
      return qelexp_point2_barycentric(out, p(0), p(1), p(2), s.scalars[0], s.scalars[1], s.scalars[2]);
    default: return qelexp_point2_intersection(out, p(0), p(1), p(2), p(3));
  }
}

inline int MakeC(const Recipe& s, qelexp_point3* out) {
  const auto p = [&s](std::size_t i) { return s.inputs[i].data(); };
  switch (s.kind) {
    case kExplicit: return qelexp_point3_explicit(out, p(0));
    case kLinePlane: return qelexp_point3_line_plane(out, p(0), p(1), p(2), p(3), p(4));
    case kOnLine: return qelexp_point3_on_line(out, p(0), p(1), s.scalars[0]);
    case kBarycentric:
      return qelexp_point3_barycentric(out, p(0), p(1), p(2), s.scalars[0], s.scalars[1], s.scalars[2]);
    default: return qelexp_point3_three_planes(out, p(0), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8));
  }
}

// --- the predicates ---------------------------------------------------------------

enum class Predicate {
  kOrient2d,
  kInCircle,
  kDot2,
  kCompareX2,
  kCompareY2,
  kLexicographic2,
  kCoincident2,
  kOrient3d,
  kInSphere,
  kOrientXY,
  kOrientYZ,
  kOrientZX,
  kDot3,
  kCompareX3,
  kCompareY3,
  kCompareZ3,
  kLexicographic3,
  kCoincident3,
};

struct Shape {
  Predicate predicate;
  const char* name;
  int dimension;
  int arity;
};

inline constexpr Shape kShapes[] = {
    {Predicate::kOrient2d, "Orient2d", 2, 3},
    {Predicate::kInCircle, "InCircle", 2, 4},
    {Predicate::kDot2, "DotProductSign (plane)", 2, 3},
    {Predicate::kCompareX2, "CompareX (plane)", 2, 2},
    {Predicate::kCompareY2, "CompareY (plane)", 2, 2},
    {Predicate::kLexicographic2, "CompareLexicographic (plane)", 2, 2},
    {Predicate::kCoincident2, "Coincident (plane)", 2, 2},
    {Predicate::kOrient3d, "Orient3d", 3, 4},
    {Predicate::kInSphere, "InSphere", 3, 5},
    {Predicate::kOrientXY, "Orient2dXY", 3, 3},
    {Predicate::kOrientYZ, "Orient2dYZ", 3, 3},
    {Predicate::kOrientZX, "Orient2dZX", 3, 3},
    {Predicate::kDot3, "DotProductSign (space)", 3, 3},
    {Predicate::kCompareX3, "CompareX (space)", 3, 2},
    {Predicate::kCompareY3, "CompareY (space)", 3, 2},
    {Predicate::kCompareZ3, "CompareZ (space)", 3, 2},
    {Predicate::kLexicographic3, "CompareLexicographic (space)", 3, 2},
    {Predicate::kCoincident3, "Coincident (space)", 3, 2},
};

inline int ShapeOfArity(Predicate p) {
  for (const Shape& s : kShapes) {
    if (s.predicate == p) return s.arity;
  }
  return 1;
}

inline int Compare(const Rational& a, const Rational& b) { return (a > b) - (a < b); }

inline int Lexicographic(const ExactPoint& a, const ExactPoint& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (const int s = Compare(a[i], b[i]); s != 0) return s;
  }
  return 0;
}

inline ExactPoint Project(const ExactPoint& p, std::size_t i, std::size_t j) { return {p[i], p[j]}; }

/// The oracle's answer: a sign, or 1 and 0 for coincidence.
inline int Oracle(Predicate p, const std::vector<ExactPoint>& x) {
  switch (p) {
    case Predicate::kOrient2d:
    case Predicate::kOrient3d: return ConstructionOracle::Orientation(x);
    case Predicate::kInCircle:
    case Predicate::kInSphere: return ConstructionOracle::InSphereOf(x);
    case Predicate::kOrientXY:
    case Predicate::kOrientYZ:
    case Predicate::kOrientZX: {
      const std::size_t i = p == Predicate::kOrientXY ? 0 : (p == Predicate::kOrientYZ ? 1 : 2);
      const std::size_t j = (i + 1) % 3;
      return ConstructionOracle::Orientation({Project(x[0], i, j), Project(x[1], i, j), Project(x[2], i, j)});
    }
    case Predicate::kDot2:
    case Predicate::kDot3: return ConstructionOracle::DotProductSign(x[0], x[1], x[2]);
    case Predicate::kCompareX2:
    case Predicate::kCompareX3: return Compare(x[0][0], x[1][0]);
    case Predicate::kCompareY2:
    case Predicate::kCompareY3: return Compare(x[0][1], x[1][1]);
    case Predicate::kCompareZ3: return Compare(x[0][2], x[1][2]);
    case Predicate::kLexicographic2:
    case Predicate::kLexicographic3: return Lexicographic(x[0], x[1]);
    case Predicate::kCoincident2:
    case Predicate::kCoincident3: return Lexicographic(x[0], x[1]) == 0;
  }
  return 99;
}

/// The answers of the C++ interface (filtered, exact path) and of the C one
/// (the same two, and the answer of the form with a status, which must be
/// QELEXP_OK); where a predicate has no exact variant, its filtered call
/// stands in.
struct Answers {
  int filtered, exact, cFiltered, cExact, cChecked = 0, cStatus = QELEXP_OK;
};

/// The answer and status of a C _checked function.


inline Answers AskUnchecked(Predicate p, const std::vector<Point2>& v, const std::vector<qelexp_point2>& c) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d:
      return {Orient2d(v[0], v[1], v[2]), Orient2dExact(v[0], v[1], v[2]),
              qelexp_orient2d_points(&c[0], &c[1], &c[2]), qelexp_orient2d_points_exact(&c[0], &c[1], &c[2])};
    case Predicate::kInCircle:
      return {InCircle(v[0], v[1], v[2], v[3]), InCircleExact(v[0], v[1], v[2], v[3]),
              qelexp_incircle_points(&c[0], &c[1], &c[2], &c[3]),
              qelexp_incircle_points_exact(&c[0], &c[1], &c[2], &c[3])};
    case Predicate::kDot2:
      return {DotProductSign(v[0], v[1], v[2]), DotProductSignExact(v[0], v[1], v[2]),
              qelexp_dot_product2_points(&c[0], &c[1], &c[2]), qelexp_dot_product2_points_exact(&c[0], &c[1], &c[2])};
    case Predicate::kCompareX2:
      return {CompareX(v[0], v[1]), CompareXExact(v[0], v[1]), qelexp_compare_x2_points(&c[0], &c[1]),
              qelexp_compare_x2_points_exact(&c[0], &c[1])};
    case Predicate::kCompareY2:
      return {CompareY(v[0], v[1]), CompareYExact(v[0], v[1]), qelexp_compare_y2_points(&c[0], &c[1]),
              qelexp_compare_y2_points_exact(&c[0], &c[1])};
    case Predicate::kLexicographic2: {
      const int s = CompareLexicographic(v[0], v[1]), cs = qelexp_compare_lexicographic2_points(&c[0], &c[1]);
      return {s, s, cs, cs};
    }
    case Predicate::kCoincident2: {
      const int s = Coincident(v[0], v[1]), cs = qelexp_coincident2_points(&c[0], &c[1]);
      return {s, s, cs, cs};
    }
    default: return {99, 99, 99, 99};
  }
}

inline Answers AskUnchecked(Predicate p, const std::vector<Point3>& v, const std::vector<qelexp_point3>& c) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient3d:
      return {Orient3d(v[0], v[1], v[2], v[3]), Orient3dExact(v[0], v[1], v[2], v[3]),
              qelexp_orient3d_points(&c[0], &c[1], &c[2], &c[3]),
              qelexp_orient3d_points_exact(&c[0], &c[1], &c[2], &c[3])};
    case Predicate::kInSphere:
      return {InSphere(v[0], v[1], v[2], v[3], v[4]), InSphereExact(v[0], v[1], v[2], v[3], v[4]),
              qelexp_insphere_points(&c[0], &c[1], &c[2], &c[3], &c[4]),
              qelexp_insphere_points_exact(&c[0], &c[1], &c[2], &c[3], &c[4])};
    case Predicate::kOrientXY:
      return {Orient2dXY(v[0], v[1], v[2]), Orient2dXYExact(v[0], v[1], v[2]),
              qelexp_orient2d_xy_points(&c[0], &c[1], &c[2]), qelexp_orient2d_xy_points_exact(&c[0], &c[1], &c[2])};
    case Predicate::kOrientYZ:
      return {Orient2dYZ(v[0], v[1], v[2]), Orient2dYZExact(v[0], v[1], v[2]),
              qelexp_orient2d_yz_points(&c[0], &c[1], &c[2]), qelexp_orient2d_yz_points_exact(&c[0], &c[1], &c[2])};
    case Predicate::kOrientZX:
      return {Orient2dZX(v[0], v[1], v[2]), Orient2dZXExact(v[0], v[1], v[2]),
              qelexp_orient2d_zx_points(&c[0], &c[1], &c[2]), qelexp_orient2d_zx_points_exact(&c[0], &c[1], &c[2])};
    case Predicate::kDot3:
      return {DotProductSign(v[0], v[1], v[2]), DotProductSignExact(v[0], v[1], v[2]),
              qelexp_dot_product3_points(&c[0], &c[1], &c[2]), qelexp_dot_product3_points_exact(&c[0], &c[1], &c[2])};
    case Predicate::kCompareX3:
      return {CompareX(v[0], v[1]), CompareXExact(v[0], v[1]), qelexp_compare_x3_points(&c[0], &c[1]),
              qelexp_compare_x3_points_exact(&c[0], &c[1])};
    case Predicate::kCompareY3:
      return {CompareY(v[0], v[1]), CompareYExact(v[0], v[1]), qelexp_compare_y3_points(&c[0], &c[1]),
              qelexp_compare_y3_points_exact(&c[0], &c[1])};
    case Predicate::kCompareZ3:
      return {CompareZ(v[0], v[1]), CompareZExact(v[0], v[1]), qelexp_compare_z3_points(&c[0], &c[1]),
              qelexp_compare_z3_points_exact(&c[0], &c[1])};
    case Predicate::kLexicographic3: {
      const int s = CompareLexicographic(v[0], v[1]), cs = qelexp_compare_lexicographic3_points(&c[0], &c[1]);
      return {s, s, cs, cs};
    }
    case Predicate::kCoincident3: {
      const int s = Coincident(v[0], v[1]), cs = qelexp_coincident3_points(&c[0], &c[1]);
      return {s, s, cs, cs};
    }
    default: return {99, 99, 99, 99};
  }
}

inline int CheckedC(Predicate p, const std::vector<qelexp_point2>& c, int* s) {
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_points_checked(&c[0], &c[1], &c[2], s);
    case Predicate::kInCircle: return qelexp_incircle_points_checked(&c[0], &c[1], &c[2], &c[3], s);
    case Predicate::kDot2: return qelexp_dot_product2_points_checked(&c[0], &c[1], &c[2], s);
    case Predicate::kCompareX2: return qelexp_compare_x2_points_checked(&c[0], &c[1], s);
    case Predicate::kCompareY2: return qelexp_compare_y2_points_checked(&c[0], &c[1], s);
    case Predicate::kLexicographic2: return qelexp_compare_lexicographic2_points_checked(&c[0], &c[1], s);
    case Predicate::kCoincident2: return qelexp_coincident2_points_checked(&c[0], &c[1], s);
    default: return 99;
  }
}

inline int CheckedC(Predicate p, const std::vector<qelexp_point3>& c, int* s) {
  switch (p) {
    case Predicate::kOrient3d: return qelexp_orient3d_points_checked(&c[0], &c[1], &c[2], &c[3], s);
    case Predicate::kInSphere: return qelexp_insphere_points_checked(&c[0], &c[1], &c[2], &c[3], &c[4], s);
    case Predicate::kOrientXY: return qelexp_orient2d_xy_points_checked(&c[0], &c[1], &c[2], s);
    case Predicate::kOrientYZ: return qelexp_orient2d_yz_points_checked(&c[0], &c[1], &c[2], s);
    case Predicate::kOrientZX: return qelexp_orient2d_zx_points_checked(&c[0], &c[1], &c[2], s);
    case Predicate::kDot3: return qelexp_dot_product3_points_checked(&c[0], &c[1], &c[2], s);
    case Predicate::kCompareX3: return qelexp_compare_x3_points_checked(&c[0], &c[1], s);
    case Predicate::kCompareY3: return qelexp_compare_y3_points_checked(&c[0], &c[1], s);
    case Predicate::kCompareZ3: return qelexp_compare_z3_points_checked(&c[0], &c[1], s);
    case Predicate::kLexicographic3: return qelexp_compare_lexicographic3_points_checked(&c[0], &c[1], s);
    case Predicate::kCoincident3: return qelexp_coincident3_points_checked(&c[0], &c[1], s);
    default: return 99;
  }
}

template <class Point, class C>
Answers Ask(Predicate p, const std::vector<Point>& v, const std::vector<C>& c) {
  Answers a = AskUnchecked(p, v, c);
  a.cStatus = CheckedC(p, c, &a.cChecked);
  return a;
}

/// Whether the predicate has batches (all but lexicographic order and
/// coincidence).
inline bool HasBatch(Predicate p) {
  return p != Predicate::kLexicographic2 && p != Predicate::kCoincident2 && p != Predicate::kLexicographic3 &&
         p != Predicate::kCoincident3;
}

/// The C++ batch of the predicate.
inline void CxxBatch(Predicate p, std::span<const Point2> points, std::span<const std::uint32_t> q,
                     std::span<signed char> signs) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient2d: return Orient2dBatch(points, q, signs);
    case Predicate::kInCircle: return InCircleBatch(points, q, signs);
    case Predicate::kDot2: return DotProductSignBatch(points, q, signs);
    case Predicate::kCompareX2: return CompareXBatch(points, q, signs);
    case Predicate::kCompareY2: return CompareYBatch(points, q, signs);
    default: ADD_FAILURE() << "no batch";
  }
}

inline void CxxBatch(Predicate p, std::span<const Point3> points, std::span<const std::uint32_t> q,
                     std::span<signed char> signs) {
  using namespace QELExpPredicates;
  switch (p) {
    case Predicate::kOrient3d: return Orient3dBatch(points, q, signs);
    case Predicate::kInSphere: return InSphereBatch(points, q, signs);
    case Predicate::kOrientXY: return Orient2dXYBatch(points, q, signs);
    case Predicate::kOrientYZ: return Orient2dYZBatch(points, q, signs);
    case Predicate::kOrientZX: return Orient2dZXBatch(points, q, signs);
    case Predicate::kDot3: return DotProductSignBatch(points, q, signs);
    case Predicate::kCompareX3: return CompareXBatch(points, q, signs);
    case Predicate::kCompareY3: return CompareYBatch(points, q, signs);
    case Predicate::kCompareZ3: return CompareZBatch(points, q, signs);
    default: ADD_FAILURE() << "no batch";
  }
}

/// The C batch of the predicate: its return value.
inline int CBatch(Predicate p, const std::vector<qelexp_point2>& c, const std::vector<std::uint32_t>& q,
                  std::vector<signed char>& signs, unsigned char* statuses) {
  const std::size_t n = q.size() / static_cast<std::size_t>(ShapeOfArity(p));
  switch (p) {
    case Predicate::kOrient2d: return qelexp_orient2d_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kInCircle: return qelexp_incircle_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kDot2: return qelexp_dot_product2_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kCompareX2: return qelexp_compare_x2_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kCompareY2: return qelexp_compare_y2_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    default: ADD_FAILURE() << "no batch"; return 99;
  }
}

inline int CBatch(Predicate p, const std::vector<qelexp_point3>& c, const std::vector<std::uint32_t>& q,
                  std::vector<signed char>& signs, unsigned char* statuses) {
  const std::size_t n = q.size() / static_cast<std::size_t>(ShapeOfArity(p));
  switch (p) {
    case Predicate::kOrient3d: return qelexp_orient3d_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kInSphere: return qelexp_insphere_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kOrientXY: return qelexp_orient2d_xy_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kOrientYZ: return qelexp_orient2d_yz_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kOrientZX: return qelexp_orient2d_zx_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kDot3: return qelexp_dot_product3_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kCompareX3: return qelexp_compare_x3_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kCompareY3: return qelexp_compare_y3_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    case Predicate::kCompareZ3: return qelexp_compare_z3_points_batch(c.data(), c.size(), q.data(), n, signs.data(), statuses);
    default: ADD_FAILURE() << "no batch"; return 99;
  }
}

inline const Shape& ShapeOf(Predicate p) {
  for (const Shape& s : kShapes) {
    if (s.predicate == p) return s;
  }
  return kShapes[0];
}

/// The oracle's answer for the query, or nothing when one of its
/// constructions has no point.
inline std::optional<int> OracleOf(Predicate p, const std::vector<Recipe>& recipes) {
  std::vector<ExactPoint> exact;
  for (const Recipe& s : recipes) {
    ConstructionOracle::Solution x = Exact(s);
    if (!x) return std::nullopt;
    exact.push_back(std::move(*x));
  }
  return Oracle(p, exact);
}

/// Every entry point agrees with the oracle; returns the oracle's answer.
/// Every construction must have a point.
inline int ExpectAgreement(Predicate p, const std::vector<Recipe>& recipes) {
  SCOPED_TRACE(std::string(ShapeOf(p).name) + Describe(recipes));
  const std::optional<int> oracle = OracleOf(p, recipes);
  if (!oracle) {
    ADD_FAILURE() << "the test made a construction without a point";
    return 99;
  }
  Answers answers{};
  if (ShapeOf(p).dimension == 2) {
    std::vector<Point2> v;
    std::vector<qelexp_point2> c(recipes.size());
    for (std::size_t i = 0; i < recipes.size(); ++i) {
      v.push_back(Make2(recipes[i]));
      EXPECT_EQ(MakeC(recipes[i], &c[i]), 0);
    }
    answers = Ask(p, v, c);
  } else {
    std::vector<Point3> v;
    std::vector<qelexp_point3> c(recipes.size());
    for (std::size_t i = 0; i < recipes.size(); ++i) {
      v.push_back(Make3(recipes[i]));
      EXPECT_EQ(MakeC(recipes[i], &c[i]), 0);
    }
    answers = Ask(p, v, c);
  }
  EXPECT_EQ(answers.filtered, *oracle);
  EXPECT_EQ(answers.exact, *oracle);
  EXPECT_EQ(answers.cFiltered, *oracle);
  EXPECT_EQ(answers.cExact, *oracle);
  EXPECT_EQ(answers.cChecked, *oracle);
  EXPECT_EQ(answers.cStatus, QELEXP_OK);
  return *oracle;
}

// --- configurations ---------------------------------------------------------------

/// Random points and recipes, and configurations that are degenerate by
/// construction.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937_64& Engine() { return rng_; }

  unsigned Kind(int dimension) {
    const std::vector<unsigned> kinds = KindsOf(dimension);
    return kinds[static_cast<std::size_t>(Int(0, static_cast<int>(kinds.size()) - 1))];
  }

  Coordinates RandomPoint(int dimension, double lo = -1, double hi = 1) {
    Coordinates p{0, 0, 0};
    for (int i = 0; i < dimension; ++i) p[static_cast<std::size_t>(i)] = Uniform(lo, hi);
    return p;
  }

  std::vector<double> RandomScalars(unsigned kind) {
    std::vector<double> s;
    for (std::size_t i = 0; i < ScalarCount(kind); ++i) s.push_back(kind == kOnLine ? Uniform(-2, 2) : Uniform(-1, 1));
    return s;
  }

  Recipe Random(int dimension, unsigned kind) {
    Recipe s{dimension, kind, {}, RandomScalars(kind)};
    for (std::size_t i = 0; i < InputCount(dimension, kind); ++i) s.inputs.push_back(RandomPoint(dimension));
    return s;
  }

  /// A query of random kinds with a point for every construction.
  std::vector<Recipe> RandomQuery(int dimension, int arity) {
    std::vector<Recipe> recipes;
    while (recipes.size() < static_cast<std::size_t>(arity)) {
      Recipe s = Random(dimension, Kind(dimension));
      if (Exact(s)) recipes.push_back(std::move(s));
    }
    return recipes;
  }

  /// A point exactly on the line through a and b (of the plane or of space):
  /// a or b, an intersection of that line with a random line or plane, a point
  /// of it at a random parameter, or a barycentric point of a, b and one of
  /// them again.
  Recipe OnLineThrough(int dimension, const Coordinates& a, const Coordinates& b) {
    Coordinates p = a, q = b;
    if (Int(0, 1)) std::swap(p, q);
    switch (Int(0, 5)) {
      case 0: return {dimension, kExplicit, {p}, {}};
      case 1:
        if (dimension == 2) {
          Recipe s{2, kIntersection, {p, q, RandomPoint(2), RandomPoint(2)}, {}};
          if (Int(0, 1)) {
            std::swap(s.inputs[0], s.inputs[2]);
            std::swap(s.inputs[1], s.inputs[3]);
          }
          return s;
        }
        return {3, kLinePlane, {p, q, RandomPoint(3), RandomPoint(3), RandomPoint(3)}, {}};
      case 2:
      case 3: return {dimension, kOnLine, {p, q}, {Uniform(-2, 2)}};
      default: {
        Recipe s{dimension, kBarycentric, {p, q, Int(0, 1) ? p : q}, RandomScalars(kBarycentric)};
        std::shuffle(s.inputs.begin(), s.inputs.end(), rng_);
        return s;
      }
    }
  }

  /// A point exactly on the plane through r, s, t: one of them, a line
  /// through the plane, three planes of which it is one, a point of the line
  /// through two of them, or a barycentric point of the three.
  Recipe OnPlaneThrough(const std::array<Coordinates, 3>& plane) {
    std::array<Coordinates, 3> pl = plane;
    std::shuffle(pl.begin(), pl.end(), rng_);
    switch (Int(0, 7)) {
      case 0: return {3, kExplicit, {pl[0]}, {}};
      case 1:
      case 2: return {3, kLinePlane, {RandomPoint(3), RandomPoint(3), pl[0], pl[1], pl[2]}, {}};
      case 3:
      case 4: {
        Recipe s{3, kThreePlanes, {}, {}};
        const int place = Int(0, 2);
        for (int i = 0; i < 3; ++i) {
          for (int k = 0; k < 3; ++k) {
            s.inputs.push_back(i == place ? pl[static_cast<std::size_t>(k)] : RandomPoint(3));
          }
        }
        return s;
      }
      case 5: return {3, kOnLine, {pl[0], pl[1]}, {Uniform(-2, 2)}};
      default: return {3, kBarycentric, {pl[0], pl[1], pl[2]}, RandomScalars(kBarycentric)};
    }
  }

  /// The corners of a rectangle (4) or a box (8), exactly: edges along a
  /// rotated Pythagorean direction, integer coordinates times a power of two,
  /// the axes permuted. Corner i is the sum of edge k for every bit k of i.
  std::vector<Coordinates> Corners(int dimension, bool alongAxes = false) {
    static const int kTriples[][2] = {{3, 4}, {5, 12}, {8, 15}, {7, 24}, {20, 21}};
    const int* t = kTriples[Int(0, 4)];
    const double ca = alongAxes ? 1 : t[0] * (Int(0, 1) ? 1 : -1), sa = alongAxes ? 0 : t[1] * (Int(0, 1) ? 1 : -1);
    const double scale = std::ldexp(1.0, Int(-6, 2));
    const double k = Int(1, 9) * scale, m = Int(1, 9) * scale, n = Int(1, 9) * scale;
    std::vector<Coordinates> edges = {{k * ca, k * sa, 0}, {-m * sa, m * ca, 0}, {0, 0, n}};
    Coordinates origin{Int(-20, 20) * scale, Int(-20, 20) * scale, dimension == 3 ? Int(-20, 20) * scale : 0};
    std::array<std::size_t, 3> axes = {0, 1, 2};
    if (dimension == 3 && !alongAxes) std::shuffle(axes.begin(), axes.end(), rng_);
    std::vector<Coordinates> corners;
    for (unsigned i = 0; i < (1u << dimension); ++i) {
      Coordinates c = origin;
      for (int e = 0; e < dimension; ++e) {
        if (i & (1u << e)) {
          for (std::size_t a = 0; a < 3; ++a) c[axes[a]] += edges[static_cast<std::size_t>(e)][a];
        }
      }
      corners.push_back(c);
    }
    return corners;
  }

  /// Corner i of `corners` (a rectangle's 4 or a box's 8) as a point of the
  /// given kind, built from the other corners and points on their edges'
  /// lines, whose coordinates stay exact: 2 X - Y for a neighbour Y of X.
  Recipe Corner(int dimension, const std::vector<Coordinates>& corners, unsigned i, unsigned kind) {
    const auto at = [&](unsigned j) { return corners[j]; };
    const auto mirror = [&](unsigned j) {  // 2 X - Y, on the line of the edge X Y
      Coordinates m{};
      for (std::size_t a = 0; a < 3; ++a) m[a] = 2 * corners[i][a] - corners[j][a];
      return m;
    };
    const unsigned e0 = i ^ 1u, e1 = i ^ 2u, e2 = i ^ 4u;  // the neighbours
    switch (kind) {
      case kExplicit: return {dimension, kExplicit, {at(i)}, {}};
      case kOnLine:
        // Y + t (W - Y) = X for W = 2 X - Y at t = 1/2, or W = 2 Y - X at t = -1.
        if (Int(0, 1)) return {dimension, kOnLine, {at(e0), mirror(e0)}, {0.5}};
        return {dimension, kOnLine, {at(e1), [&] {
                                       Coordinates w{};
                                       for (std::size_t a = 0; a < 3; ++a) w[a] = 2 * corners[e1][a] - corners[i][a];
                                       return w;
                                     }()},
                {-1.0}};
      case kBarycentric: {
        // X = Y + Z - O for neighbours Y, Z and the corner O opposite X in
        // their face; the weights scaled by a random factor.
        const double f = Int(1, 3) * (Int(0, 1) ? 1 : -1);
        return {dimension, kBarycentric, {at(e0), at(e1), at(i ^ 3u)}, {f, f, -f}};
      }
      default: break;
    }
    if (dimension == 2) {
      // The lines of the two edges at X, each through the neighbour and its
      // mirror.
      return {2, kIntersection, {at(e0), mirror(e0), at(e1), mirror(e1)}, {}};
    }
    if (kind == kLinePlane) {
      // The edge towards e2 with the plane of the face of X, e0, e1: the
      // face's three other corners.
      return {3, kLinePlane, {at(e2), mirror(e2), at(e0), at(e1), at(i ^ 3u)}, {}};
    }
    // The three faces at X, each by its other three corners.
    Recipe s{3, kThreePlanes, {}, {}};
    for (const unsigned face : {3u, 5u, 6u}) {
      const unsigned a = i ^ (face & 1u ? 1u : 2u), b = i ^ (face & 4u ? 4u : 2u);
      s.inputs.push_back(at(a));
      s.inputs.push_back(at(b));
      s.inputs.push_back(at(i ^ face));
    }
    return s;
  }

  /// Moves one input coordinate or scalar of one point by 1 to 3 ulps.
  void NudgeOne(std::vector<Recipe>& recipes) {
    Recipe& s = recipes[static_cast<std::size_t>(Int(0, static_cast<int>(recipes.size()) - 1))];
    const int ulps = Int(1, 3) * (Int(0, 1) ? 1 : -1);
    if (!s.scalars.empty() && Int(0, 3) == 0) {
      double& x = s.scalars[static_cast<std::size_t>(Int(0, static_cast<int>(s.scalars.size()) - 1))];
      x = PredicateCalls::Nudge(x, ulps);
      return;
    }
    double& x = s.inputs[static_cast<std::size_t>(Int(0, static_cast<int>(s.inputs.size()) - 1))]
                        [static_cast<std::size_t>(Int(0, s.dimension - 1))];
    x = PredicateCalls::Nudge(x, ulps);
  }

  /// A query of predicate p that is degenerate by construction: the answer
  /// 0 (or 1 for coincidence), with points of every kind.
  std::vector<Recipe> Degenerate(Predicate p) {
    const Shape& shape = ShapeOf(p);
    const int d = shape.dimension;
    switch (p) {
      case Predicate::kOrient2d:
      case Predicate::kOrientXY:
      case Predicate::kOrientYZ:
      case Predicate::kOrientZX: {
        // Collinear points, in the plane or in space.
        const Coordinates a = RandomPoint(d), b = RandomPoint(d);
        return {OnLineThrough(d, a, b), OnLineThrough(d, a, b), OnLineThrough(d, a, b)};
      }
      case Predicate::kOrient3d: {
        const std::array<Coordinates, 3> plane = {RandomPoint(3), RandomPoint(3), RandomPoint(3)};
        return {OnPlaneThrough(plane), OnPlaneThrough(plane), OnPlaneThrough(plane), OnPlaneThrough(plane)};
      }
      case Predicate::kInCircle:
      case Predicate::kInSphere: {
        // Corners of one rectangle or box: on one circle or sphere.
        const std::vector<Coordinates> corners = Corners(d);
        std::vector<unsigned> chosen;
        for (unsigned i = 0; i < corners.size(); ++i) chosen.push_back(i);
        std::shuffle(chosen.begin(), chosen.end(), rng_);
        std::vector<Recipe> recipes;
        for (int k = 0; k < shape.arity; ++k) recipes.push_back(Corner(d, corners, chosen[static_cast<std::size_t>(k)], Kind(d)));
        return recipes;
      }
      case Predicate::kDot2:
      case Predicate::kDot3: {
        // The right angle at a corner between two of its edges.
        const std::vector<Coordinates> corners = Corners(d);
        const unsigned b = static_cast<unsigned>(Int(0, static_cast<int>(corners.size()) - 1));
        const unsigned e = static_cast<unsigned>(Int(0, d - 1)), f = (e + 1 + static_cast<unsigned>(Int(0, d - 2))) % static_cast<unsigned>(d);
        return {Corner(d, corners, b ^ (1u << e), Kind(d)), Corner(d, corners, b, Kind(d)),
                Corner(d, corners, b ^ (1u << f), Kind(d))};
      }
      case Predicate::kCompareX2:
      case Predicate::kCompareY2:
      case Predicate::kCompareX3:
      case Predicate::kCompareY3:
      case Predicate::kCompareZ3: {
        // Two corners of an axis-aligned rectangle or box on one plane of the
        // compared axis.
        const unsigned axis = p == Predicate::kCompareX2 || p == Predicate::kCompareX3 ? 0u
                              : p == Predicate::kCompareZ3                              ? 2u
                                                                                        : 1u;
        const std::vector<Coordinates> corners = Corners(d, true);
        const unsigned a = static_cast<unsigned>(Int(0, static_cast<int>(corners.size()) - 1));
        unsigned b = a;
        while (b == a) b = (a & (1u << axis)) | (static_cast<unsigned>(Int(0, static_cast<int>(corners.size()) - 1)) & ~(1u << axis));
        return {Corner(d, corners, a, Kind(d)), Corner(d, corners, b, Kind(d))};
      }
      case Predicate::kLexicographic2:
      case Predicate::kCoincident2:
      case Predicate::kLexicographic3:
      case Predicate::kCoincident3: {
        // One corner built twice, as two kinds.
        const std::vector<Coordinates> corners = Corners(d);
        const unsigned a = static_cast<unsigned>(Int(0, static_cast<int>(corners.size()) - 1));
        return {Corner(d, corners, a, Kind(d)), Corner(d, corners, a, Kind(d))};
      }
    }
    return {};
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace ConstructedQueries

#endif  // QELEXP_TESTS_PREDICATES_CONSTRUCTEDQUERIES_H
