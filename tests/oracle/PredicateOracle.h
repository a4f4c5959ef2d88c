// Independent signs of the predicates: GMP rationals and Gaussian elimination
// of the homogeneous matrix, a different formula from the cofactor expansions
// of the filters and of the exact paths.
#ifndef QELEXP_TESTS_ORACLE_PREDICATEORACLE_H
#define QELEXP_TESTS_ORACLE_PREDICATEORACLE_H

#include <gmpxx.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace PredicateOracle {

using Point = std::array<double, 3>;

inline int DeterminantSign(std::vector<std::vector<mpq_class>> m) {
  const std::size_t n = m.size();
  int sign = 1;
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    while (pivot < n && m[pivot][col] == 0) ++pivot;
    if (pivot == n) return 0;
    if (pivot != col) {
      std::swap(m[pivot], m[col]);
      sign = -sign;
    }
    if (m[col][col] < 0) sign = -sign;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (m[row][col] == 0) continue;
      const mpq_class f = m[row][col] / m[col][col];
      for (std::size_t k = col; k < n; ++k) m[row][k] -= f * m[col][k];
    }
  }
  return sign;
}

/// Rows (x, y[, z][, |p|^2], 1) of the points, which must be finite: the
/// orientation determinant, or with `lifted` the in-circle / in-sphere one,
/// with the usual signs (counterclockwise, below the plane, inside).
inline int Sign(const std::vector<Point>& points, int dimension, bool lifted) {
  std::vector<std::vector<mpq_class>> m;
  for (const Point& p : points) {
    std::vector<mpq_class> row;
    mpq_class lift = 0;
    for (int i = 0; i < dimension; ++i) {
      const mpq_class x(p[static_cast<std::size_t>(i)]);  // exact: a double converts without rounding
      row.push_back(x);
      lift += x * x;
    }
    if (lifted) row.push_back(lift);
    row.push_back(1);
    m.push_back(std::move(row));
  }
  return DeterminantSign(std::move(m));
}

}  // namespace PredicateOracle

#endif  // QELEXP_TESTS_ORACLE_PREDICATEORACLE_H
