// Constructed points as GMP rationals: each intersection solved as a linear
// system by Gaussian elimination, a point of a line or a barycentric point
// by its definition, and every predicate then on the rational points: the
// determinants of PredicateOracle.h, dot products, comparisons. A different
// road from the library's homogeneous coordinates: no denominators are kept,
// none of its formulas are used.
#ifndef QELEXP_TESTS_ORACLE_CONSTRUCTIONORACLE_H
#define QELEXP_TESTS_ORACLE_CONSTRUCTIONORACLE_H

#include "oracle/PredicateOracle.h"

#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace ConstructionOracle {

using Rational = mpq_class;
using Matrix = std::vector<std::vector<Rational>>;
using Solution = std::optional<std::vector<Rational>>;

/// The unique solution of m x = rhs, or nothing when m is singular.
inline Solution Solve(Matrix m, std::vector<Rational> rhs) {
  const std::size_t n = m.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    while (pivot < n && m[pivot][col] == 0) ++pivot;
    if (pivot == n) return std::nullopt;
    std::swap(m[pivot], m[col]);
    std::swap(rhs[pivot], rhs[col]);
    for (std::size_t row = 0; row < n; ++row) {
      if (row == col || m[row][col] == 0) continue;
      const Rational f = m[row][col] / m[col][col];
      for (std::size_t k = col; k < n; ++k) m[row][k] -= f * m[col][k];
      rhs[row] -= f * rhs[col];
    }
  }
  std::vector<Rational> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = rhs[i] / m[i][i];
  return x;
}

inline std::array<Rational, 3> Exact(const double* p, int dimension) {
  std::array<Rational, 3> r{0, 0, 0};
  for (int i = 0; i < dimension; ++i) r[static_cast<std::size_t>(i)] = Rational(p[i]);
  return r;
}

inline std::array<Rational, 3> Minus(const std::array<Rational, 3>& a, const std::array<Rational, 3>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline std::array<Rational, 3> Cross(const std::array<Rational, 3>& u, const std::array<Rational, 3>& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

inline Rational Dot(const std::array<Rational, 3>& u, const std::array<Rational, 3>& v) {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

/// The line through a and b with the line through c and d, each line as the
/// equation n . x = n . a with n normal to it.
inline Solution Intersection(const double* a, const double* b, const double* c, const double* d) {
  Matrix m;
  std::vector<Rational> rhs;
  for (const auto& line : {std::pair{a, b}, std::pair{c, d}}) {
    const auto p = Exact(line.first, 2), q = Exact(line.second, 2);
    const Rational nx = p[1] - q[1], ny = q[0] - p[0];
    m.push_back({nx, ny});
    rhs.push_back(nx * p[0] + ny * p[1]);
  }
  return Solve(std::move(m), std::move(rhs));
}

/// The line through p and q with the plane through r, s, t: the unknowns x and
/// the line parameter u in x - u (q - p) = p, n . x = n . r.
inline Solution LinePlane(const double* p, const double* q, const double* r, const double* s, const double* t) {
  const auto pe = Exact(p, 3), re = Exact(r, 3);
  const auto direction = Minus(Exact(q, 3), pe);
  const auto n = Cross(Minus(Exact(s, 3), re), Minus(Exact(t, 3), re));
  Matrix m;
  std::vector<Rational> rhs;
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<Rational> row(4, 0);
    row[i] = 1;
    row[3] = -direction[i];
    m.push_back(std::move(row));
    rhs.push_back(pe[i]);
  }
  m.push_back({n[0], n[1], n[2], 0});
  rhs.push_back(Dot(n, re));
  Solution x = Solve(std::move(m), std::move(rhs));
  if (x) x->resize(3);
  return x;
}

/// The planes through points[3i], points[3i + 1], points[3i + 2].
inline Solution ThreePlanes(const double* const (&points)[9]) {
  Matrix m;
  std::vector<Rational> rhs;
  for (int i = 0; i < 3; ++i) {
    const auto a = Exact(points[3 * i], 3);
    const auto n = Cross(Minus(Exact(points[3 * i + 1], 3), a), Minus(Exact(points[3 * i + 2], 3), a));
    m.push_back({n[0], n[1], n[2]});
    rhs.push_back(Dot(n, a));
  }
  return Solve(std::move(m), std::move(rhs));
}

/// p + t (q - p) in `dimension` coordinates.
inline std::vector<Rational> OnLine(const double* p, const double* q, double t, int dimension) {
  std::vector<Rational> x;
  for (int i = 0; i < dimension; ++i) x.push_back(Rational(p[i]) + Rational(t) * (Rational(q[i]) - Rational(p[i])));
  return x;
}

/// (wa a + wb b + wc c) / (wa + wb + wc), or nothing when the weights sum to 0.
inline Solution Barycentric(const double* a, const double* b, const double* c, double wa, double wb, double wc,
                            int dimension) {
  const Rational sum = Rational(wa) + Rational(wb) + Rational(wc);
  if (sum == 0) return std::nullopt;
  std::vector<Rational> x;
  for (int i = 0; i < dimension; ++i) {
    x.push_back((Rational(wa) * Rational(a[i]) + Rational(wb) * Rational(b[i]) + Rational(wc) * Rational(c[i])) / sum);
  }
  return x;
}

/// The determinant of the rows (x, y[, z], |x|^2, 1): in-circle or in-sphere
/// with the library's conventions.
inline int InSphereOf(const std::vector<std::vector<Rational>>& points) {
  Matrix m;
  for (const auto& p : points) {
    std::vector<Rational> row(p);
    Rational lift = 0;
    for (const Rational& x : p) lift += x * x;
    row.push_back(lift);
    row.push_back(1);
    m.push_back(std::move(row));
  }
  return PredicateOracle::DeterminantSign(std::move(m));
}

inline int Sgn(const Rational& x) { return sgn(x); }

/// The sign of (a - b) . (c - b).
inline int DotProductSign(const std::vector<Rational>& a, const std::vector<Rational>& b,
                          const std::vector<Rational>& c) {
  Rational dot = 0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += (a[i] - b[i]) * (c[i] - b[i]);
  return sgn(dot);
}

/// The orientation of rational points with the library's conventions: the
/// determinant of the rows (x, y[, z], 1).
inline int Orientation(const std::vector<std::vector<Rational>>& points) {
  Matrix m;
  for (const auto& p : points) {
    std::vector<Rational> row(p);
    row.push_back(1);
    m.push_back(std::move(row));
  }
  return PredicateOracle::DeterminantSign(std::move(m));
}

}  // namespace ConstructionOracle

#endif  // QELEXP_TESTS_ORACLE_CONSTRUCTIONORACLE_H
