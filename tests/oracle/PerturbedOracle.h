// The perturbed predicates' signs from their definition, on GMP rationals:
// the whole determinant det(M + E) expanded over all permutations (Leibniz),
// every entry of M but the constant column moved by eps^(2^k) with k as the
// scheme assigns it, the terms collected by their power of eps, and the sign
// of the lowest power whose coefficient is not zero. No minor, no Laplace
// expansion, no sign rule of the library's own evaluation is shared.
#ifndef QELEXP_TESTS_ORACLE_PERTURBEDORACLE_H
#define QELEXP_TESTS_ORACLE_PERTURBEDORACLE_H

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <vector>

namespace PerturbedOracle {

using Point = std::array<double, 3>;

/// Rows (x, y[, z][, |p|^2], 1) of the points in the given order; with
/// `lifted` the in-circle / in-sphere determinant. Ranks by lexicographic
/// order of the first `dimension` coordinates; equal points share a rank, and
/// so their perturbations, which makes the determinant identically zero.
inline int Sign(const std::vector<Point>& points, int dimension, bool lifted) {
  const std::size_t n = points.size();
  const auto d = static_cast<std::size_t>(dimension);
  const std::size_t columns = d + (lifted ? 1 : 0) + 1;
  std::vector<std::vector<mpq_class>> m(n);
  for (std::size_t r = 0; r < n; ++r) {
    mpq_class lift = 0;
    for (std::size_t j = 0; j < d; ++j) {
      const mpq_class x(points[r][j]);
      m[r].push_back(x);
      lift += x * x;
    }
    if (lifted) m[r].push_back(lift);
    m[r].push_back(1);
  }
  const auto less = [&](std::size_t a, std::size_t b) {
    return std::lexicographical_compare(points[a].begin(), points[a].begin() + dimension, points[b].begin(),
                                        points[b].begin() + dimension);
  };
  std::vector<std::size_t> rank(n, 0);
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t q = 0; q < n; ++q) rank[r] += less(q, r) ? 1u : 0u;
  }
  // The bit of entry (r, c): lifts 0 .. n-1 by rank, then the coordinates by
  // rank and coordinate.
  const auto bit = [&](std::size_t r, std::size_t c) -> unsigned {
    if (lifted && c == d) return static_cast<unsigned>(rank[r]);
    return static_cast<unsigned>((lifted ? n : 0) + rank[r] * d + c);
  };
  std::map<std::uint32_t, mpq_class> terms;
  std::vector<std::size_t> sigma(columns);
  std::iota(sigma.begin(), sigma.end(), std::size_t{0});
  do {
    int sign = 1;
    for (std::size_t i = 0; i < columns; ++i)
      for (std::size_t j = i + 1; j < columns; ++j) sign = sigma[i] > sigma[j] ? -sign : sign;
    // Each row takes its entry of M or, where perturbed (not in the constant
    // column), its infinitesimal.
    std::uint32_t perturbable = 0;
    for (std::size_t r = 0; r < n; ++r)
      if (sigma[r] != columns - 1) perturbable |= 1u << r;
    for (std::uint32_t choice = perturbable;; choice = (choice - 1) & perturbable) {
      mpq_class coefficient = sign;
      std::uint32_t exponent = 0;
      for (std::size_t r = 0; r < n && coefficient != 0; ++r) {
        if ((choice >> r) & 1u) {
          exponent |= std::uint32_t{1} << bit(r, sigma[r]);
        } else {
          coefficient *= m[r][sigma[r]];
        }
      }
      if (coefficient != 0) terms[exponent] += coefficient;
      if (choice == 0) break;
    }
  } while (std::next_permutation(sigma.begin(), sigma.end()));
  for (const auto& [exponent, coefficient] : terms) {
    if (coefficient != 0) return sgn(coefficient);
  }
  return 0;
}

}  // namespace PerturbedOracle

#endif  // QELEXP_TESTS_ORACLE_PERTURBEDORACLE_H
