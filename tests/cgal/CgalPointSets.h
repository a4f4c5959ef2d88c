// The point sets CGAL's algorithms run on in the CGAL kernel's tests and
// benchmarks: general position, integer grids (every square cocircular, every
// cube cospherical), points rounded onto a circle or sphere, points rounded
// onto a line or plane, exactly coplanar points, and any of them scaled by a
// power of two.
#ifndef QELEXP_TESTS_CGAL_CGALPOINTSETS_H
#define QELEXP_TESTS_CGAL_CGALPOINTSETS_H

#include <array>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace CgalPointSets {

using Point2 = std::array<double, 2>;
using Point3 = std::array<double, 3>;

inline constexpr double kTwoPi = 6.283185307179586;

/// Uniform in the unit square.
inline std::vector<Point2> Random2(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point2> v(n);
  for (Point2& p : v) p = {u(rng), u(rng)};
  return v;
}

/// side x side integer points.
inline std::vector<Point2> Grid2(int side) {
  std::vector<Point2> v;
  for (int x = 0; x < side; ++x) {
    for (int y = 0; y < side; ++y) v.push_back({double(x), double(y)});
  }
  return v;
}

/// n points of the unit circle at equal angles, as cos and sin round them:
/// every four nearly cocircular, every three consecutive nearly collinear.
inline std::vector<Point2> Circle2(std::size_t n) {
  std::vector<Point2> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = kTwoPi * double(i) / double(n);
    v[i] = {std::cos(t), std::sin(t)};
  }
  return v;
}

/// Points on the line y = x / 3 + 0.1 as doubles round them, and one in a
/// hundred anywhere in the unit square, so that the triangulation is planar.
inline std::vector<Point2> NearLine2(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point2> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = u(rng);
    v[i] = i % 100 == 0 ? Point2{x, u(rng)} : Point2{x, x / 3 + 0.1};
  }
  return v;
}

/// Uniform in the unit cube.
inline std::vector<Point3> Random3(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point3> v(n);
  for (Point3& p : v) p = {u(rng), u(rng), u(rng)};
  return v;
}

/// side^3 integer points.
inline std::vector<Point3> Grid3(int side) {
  std::vector<Point3> v;
  for (int x = 0; x < side; ++x) {
    for (int y = 0; y < side; ++y) {
      for (int z = 0; z < side; ++z) v.push_back({double(x), double(y), double(z)});
    }
  }
  return v;
}

/// Random directions scaled to the unit sphere as doubles round them.
inline std::vector<Point3> Sphere3(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0, 1);
  std::vector<Point3> v;
  while (v.size() < n) {
    const double x = g(rng), y = g(rng), z = g(rng);
    const double r = std::sqrt(x * x + y * y + z * z);
    if (r > 1e-6) v.push_back({x / r, y / r, z / r});
  }
  return v;
}

/// Points on the plane z = 0.3 x + 0.6 y + 0.1 as doubles round them, and
/// one in a hundred anywhere in the unit cube.
inline std::vector<Point3> NearPlane3(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point3> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng);
    v[i] = i % 100 == 0 ? Point3{x, y, u(rng)} : Point3{x, y, 0.3 * x + 0.6 * y + 0.1};
  }
  return v;
}

/// side x side integer points of the plane z = x + 2y: exactly coplanar, so
/// the triangulation stays two-dimensional.
inline std::vector<Point3> CoplanarGrid3(int side) {
  std::vector<Point3> v;
  for (int x = 0; x < side; ++x) {
    for (int y = 0; y < side; ++y) v.push_back({double(x), double(y), double(x + 2 * y)});
  }
  return v;
}

/// Every coordinate times 2^exponent (exact for the grids, and for the other
/// sets as long as nothing becomes subnormal).
template <class P>
std::vector<P> Scaled(std::vector<P> v, int exponent) {
  for (P& p : v) {
    for (double& x : p) x = std::ldexp(x, exponent);
  }
  return v;
}

template <class P>
struct Set {
  std::string name;
  std::vector<P> points;
};

}  // namespace CgalPointSets

#endif  // QELEXP_TESTS_CGAL_CGALPOINTSETS_H
