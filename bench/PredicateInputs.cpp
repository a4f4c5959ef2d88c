#include "PredicateInputs.h"

#include "CoherentWorkloads.h"
#include "PredicateBenchmarkSupport.h"
#include "tests/oracle/PerturbedOracle.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <utility>

namespace QELExpBench {
namespace {

// In the near-degenerate set every sixteenth case is exactly degenerate, which makes 256 of these
// 4096.
constexpr std::size_t kPoolCases = 4096;

// Draws numbers by shifting and reducing the raw generator output. The standard fixes the output
// of mt19937_64 but not that of its distributions, so a seed gives the same draws with every
// standard library.
class Source {
 public:
  explicit Source(std::uint64_t seed) : rng_(seed) {}
  // 53 random bits: every double of [0, 1) on the 2^-53 grid is equally likely.
  double Unit() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
  // On the 2^-24 grid, so that sums and small multiples stay exact.
  double Coarse() { return static_cast<double>(rng_() >> 40) * 0x1p-24; }
  // Both ends are included and lo must not exceed hi. Between(-3, 3) is -3 plus a remainder modulo
  // 7. The remainder's bias is negligible for spans this small against 64 random bits.
  int Between(int lo, int hi) {
    return lo + static_cast<int>(rng_() % static_cast<std::uint64_t>(hi - lo + 1));
  }

 private:
  std::mt19937_64 rng_;
};

// Steps through neighbouring doubles, so the distance moved follows the size of x: from 1.0, k = 1
// adds 2^-52 while k = -1 takes away only 2^-53. With k = 0 the value is returned unchanged.
double MoveUlps(double x, int k) {
  const double toward = k > 0 ? INFINITY : -INFINITY;
  for (int i = 0; i < std::abs(k); ++i) x = std::nextafter(x, toward);
  return x;
}

// Each coordinate moves independently and may stay put, so about one planar point in 49 keeps its
// rounded position.
void Perturb(double* point, std::size_t dimension, Source& source) {
  for (std::size_t d = 0; d < dimension; ++d) point[d] = MoveUlps(point[d], source.Between(-3, 3));
}

// A case whose last point lies exactly on the line, plane or circle of the
// others; all arithmetic below is exact on the coarse grid.
void ExactlyDegenerate(Predicate p, double* c, Source& source) {
  // Multiples of 1/8 from -1 to 2, so the point may also fall outside the segment or triangle. A
  // difference on the 2^-24 grid times such a factor lies on the 2^-27 grid, with far fewer than
  // 53 significant bits, hence no rounding.
  const auto eighths = [&source] { return source.Between(-8, 16) / 8.0; };
  switch (p) {
    case Predicate::kOrient2d: {
      for (int i = 0; i < 4; ++i) c[i] = source.Coarse();
      const double t = eighths();
      c[4] = c[0] + (c[2] - c[0]) * t;
      c[5] = c[1] + (c[3] - c[1]) * t;
      break;
    }
    case Predicate::kOrient3d: {
      for (int i = 0; i < 9; ++i) c[i] = source.Coarse();
      const double s = eighths();
      const double t = eighths();
      for (int d = 0; d < 3; ++d) c[9 + d] = c[d] + (c[3 + d] - c[d]) * s + (c[6 + d] - c[d]) * t;
      break;
    }
    case Predicate::kInCircle: {
      // The corners of a rectangle are cocircular.
      const double cx = source.Coarse();
      const double cy = source.Coarse();
      // Halving moves the offsets to the 2^-25 grid, where the corner sums are still exact.
      const double u = source.Coarse() * 0.5;
      const double v = source.Coarse() * 0.5;
      const double corners[8] = {cx + u, cy + v, cx - u, cy + v, cx - u, cy - v, cx + u, cy - v};
      for (int i = 0; i < 8; ++i) c[i] = corners[i];
      break;
    }
    case Predicate::kInSphere: {
      // Five of the eight corners of a box are cospherical, in any order.
      const double centre[3] = {source.Coarse(), source.Coarse(), source.Coarse()};
      const double half[3] = {source.Coarse() * 0.5, source.Coarse() * 0.5, source.Coarse() * 0.5};
      int corners[8] = {0, 1, 2, 3, 4, 5, 6, 7};
      // A Fisher-Yates shuffle; the first five entries become the case.
      for (int i = 7; i > 0; --i) std::swap(corners[i], corners[source.Between(0, i)]);
      for (int k = 0; k < 5; ++k) {
        // Bits 0, 1 and 2 of the corner number choose the side in x, y and z: corner 5, binary
        // 101, is +x, -y, +z. All corners are equally far from the centre.
        for (int d = 0; d < 3; ++d) c[3 * k + d] = centre[d] + ((corners[k] >> d) & 1 ? half[d] : -half[d]);
      }
      break;
    }
  }
}

// An exact zero that goes past the perturbation's first terms.
void DeepTie(Predicate p, double* c, Source& source) {
  const auto eighths = [&source] { return source.Between(-8, 16) / 8.0; };
  const std::size_t n = PointCount(p), d = Dimension(p);
  switch (p) {
    case Predicate::kOrient2d:
    case Predicate::kOrient3d: {
      // One coordinate the same for every point: a horizontal line, a plane
      // z = constant, on which the first projections vanish.
      for (std::size_t k = 0; k < n * d; ++k) c[k] = source.Coarse();
      for (std::size_t k = 1; k < n; ++k) c[k * d + d - 1] = c[d - 1];
      break;
    }
    case Predicate::kInCircle: {
      // Four points on one line: every orientation of three of them vanishes.
      for (int i = 0; i < 4; ++i) c[i] = source.Coarse();
      for (int k = 2; k < 4; ++k) {
        const double t = eighths();
        c[2 * k] = c[0] + (c[2] - c[0]) * t;
        c[2 * k + 1] = c[1] + (c[3] - c[1]) * t;
      }
      break;
    }
    case Predicate::kInSphere: {
      // Five points on one plane, every other case a plane z = constant.
      for (int i = 0; i < 9; ++i) c[i] = source.Coarse();
      for (std::size_t k = 3; k < 5; ++k) {
        const double s = eighths(), t = eighths();
        for (std::size_t j = 0; j < 3; ++j) c[3 * k + j] = c[j] + (c[3 + j] - c[j]) * s + (c[6 + j] - c[j]) * t;
      }
      if (source.Between(0, 1) == 0) {
        for (int k = 1; k < 5; ++k) c[3 * k + 2] = c[2];
      }
      break;
    }
  }
}

// The last point rounded onto the line, plane or circle of the others, then
// every coordinate of it moved by -3 to +3 ulps.
void NearDegenerate(Predicate p, double* c, Source& source) {
  switch (p) {
    case Predicate::kOrient2d: {
      for (int i = 0; i < 4; ++i) c[i] = source.Unit();
      // The factor is an arbitrary 53-bit fraction here, so the interpolation rounds and the point
      // usually misses the line by a little.
      const double t = source.Unit();
      c[4] = c[0] + t * (c[2] - c[0]);
      c[5] = c[1] + t * (c[3] - c[1]);
      Perturb(c + 4, 2, source);
      break;
    }
    case Predicate::kOrient3d: {
      for (int i = 0; i < 9; ++i) c[i] = source.Unit();
      const double s = source.Unit();
      // Scaling by 1 - s keeps s + t at most 1, up to rounding, so the point falls inside the
      // triangle: s = 0.25 leaves t below 0.75.
      const double t = source.Unit() * (1.0 - s);
      for (int d = 0; d < 3; ++d) c[9 + d] = c[d] + s * (c[3 + d] - c[d]) + t * (c[6 + d] - c[d]);
      Perturb(c + 9, 3, source);
      break;
    }
    case Predicate::kInCircle: {
      for (int i = 0; i < 6; ++i) c[i] = source.Unit();
      const double bx = c[2] - c[0], by = c[3] - c[1];
      const double cx = c[4] - c[0], cy = c[5] - c[1];
      const double d = 2.0 * (bx * cy - by * cx);
      const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
      // The circumcentre relative to the first point, the solution of u.b = b2/2 and u.c = c2/2.
      // For (0,0), (2,0), (0,2): d = 8, b2 = c2 = 4, so u = (1, 1) and r is the square root of 2.
      const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
      const double r = std::sqrt(ux * ux + uy * uy);
      const double angle = source.Unit() * 6.283185307179586;
      c[6] = c[0] + ux + r * std::cos(angle);
      c[7] = c[1] + uy + r * std::sin(angle);
      Perturb(c + 6, 2, source);
      break;
    }
    case Predicate::kInSphere: {
      // The centre of the sphere through the first four points, relative to
      // the first, by Cramer's rule in doubles; the fifth point on it in a
      // random direction.
      for (int i = 0; i < 12; ++i) c[i] = source.Unit();
      double m[3][3], rhs[3];
      for (int k = 0; k < 3; ++k) {
        double squares = 0;
        for (int d = 0; d < 3; ++d) {
          m[k][d] = c[3 * (k + 1) + d] - c[d];
          squares += m[k][d] * m[k][d];
        }
        // A centre u equally far from the first point and from the one at offset m[k] satisfies
        // m[k].u = |m[k]|^2 / 2, which gives one row of the system.
        rhs[k] = 0.5 * squares;
      }
      const auto det3 = [](const double (&a)[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
      };
      const double denominator = det3(m);
      double u[3];
      for (int d = 0; d < 3; ++d) {
        double replaced[3][3];
        for (int k = 0; k < 3; ++k) {
          // Column d is replaced by the right-hand side; the quotient of the determinants is
          // component d of the centre.
          for (int j = 0; j < 3; ++j) replaced[k][j] = j == d ? rhs[k] : m[k][j];
        }
        u[d] = det3(replaced) / denominator;
      }
      const double r = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      // A uniform height and a uniform angle give a uniform direction on the sphere. As z lies in
      // [-1, 1), the square root below never gets a negative argument.
      const double z = 2.0 * source.Unit() - 1.0, angle = source.Unit() * 6.283185307179586;
      const double across = std::sqrt(1.0 - z * z);
      const double direction[3] = {across * std::cos(angle), across * std::sin(angle), z};
      for (int d = 0; d < 3; ++d) c[12 + d] = c[d] + u[d] + r * direction[d];
      Perturb(c + 12, 3, source);
      break;
    }
  }
}

// True when Shewchuk's double evaluation and first error bound leave the
// sign open: his trees and his constants (ccwerrboundA and the others), not
// ours, since they choose the cases that his adaptive stages must take.
bool Undecided(Predicate p, const double* c) {
  // Half the gap between 1 and the next double, the largest relative error of one rounded
  // operation.
  constexpr double eps = 0x1p-53;
  switch (p) {
    case Predicate::kOrient2d: {
      const double l = (c[0] - c[4]) * (c[3] - c[5]);
      const double r = (c[1] - c[5]) * (c[2] - c[4]);
      const double det = l - r;
      const double bound = (3.0 + 16.0 * eps) * eps * (std::fabs(l) + std::fabs(r));
      // Both comparisons are strict, so a zero determinant is undecided even when the bound is
      // zero too. With l = r = 0.25, det is 0 and the bound about 1.7e-16. The other cases use the
      // same test.
      return !(det > bound || -det > bound);
    }
    case Predicate::kOrient3d: {
      const double adx = c[0] - c[9], ady = c[1] - c[10], adz = c[2] - c[11];
      const double bdx = c[3] - c[9], bdy = c[4] - c[10], bdz = c[5] - c[11];
      const double cdx = c[6] - c[9], cdy = c[7] - c[10], cdz = c[8] - c[11];
      const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
      const double cdxady = cdx * ady, adxcdy = adx * cdy;
      const double adxbdy = adx * bdy, bdxady = bdx * ady;
      const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
      // The determinant with every product taken by absolute value. Rounding errors scale with
      // these magnitudes, not with the possibly tiny difference left after cancellation, so the
      // bound must be built from them.
      const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                               (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                               (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
      const double bound = (7.0 + 56.0 * eps) * eps * permanent;
      return !(det > bound || -det > bound);
    }
    case Predicate::kInCircle: {
      const double adx = c[0] - c[6], ady = c[1] - c[7];
      const double bdx = c[2] - c[6], bdy = c[3] - c[7];
      const double cdx = c[4] - c[6], cdy = c[5] - c[7];
      const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
      const double cdxady = cdx * ady, adxcdy = adx * cdy;
      const double adxbdy = adx * bdy, bdxady = bdx * ady;
      const double alift = adx * adx + ady * ady;
      const double blift = bdx * bdx + bdy * bdy;
      const double clift = cdx * cdx + cdy * cdy;
      const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
      // The lifts are sums of squares and need no absolute value.
      const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                               (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                               (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
      const double bound = (10.0 + 96.0 * eps) * eps * permanent;
      return !(det > bound || -det > bound);
    }
    case Predicate::kInSphere: {
      double x[4], y[4], z[4];
      for (int k = 0; k < 4; ++k) {
        x[k] = c[3 * k] - c[12];
        y[k] = c[3 * k + 1] - c[13];
        z[k] = c[3 * k + 2] - c[14];
      }
      // Minors of the x and y columns, with their permanents.
      const auto minor = [&](int i, int j) { return x[i] * y[j] - x[j] * y[i]; };
      const auto minorP = [&](int i, int j) { return std::fabs(x[i] * y[j]) + std::fabs(x[j] * y[i]); };
      const auto lift = [&](int i) { return x[i] * x[i] + y[i] * y[i] + z[i] * z[i]; };
      // abc, bcd, cda, dab with their permanents.
      const auto cofactor = [&](int i, int j, int k) {
        return z[i] * minor(j, k) + z[j] * minor(k, i) + z[k] * minor(i, j);
      };
      const auto cofactorP = [&](int i, int j, int k) {
        return std::fabs(z[i]) * minorP(j, k) + std::fabs(z[j]) * minorP(k, i) + std::fabs(z[k]) * minorP(i, j);
      };
      // The calls are, in order, abc, dab, cda and bcd, with 0 to 3 standing for a to d. The
      // grouping matches Determinant, which matters because the error bound belongs to a
      // particular order of operations.
      const double det = (lift(3) * cofactor(0, 1, 2) - lift(2) * cofactor(3, 0, 1)) +
                         (lift(1) * cofactor(2, 3, 0) - lift(0) * cofactor(1, 2, 3));
      const double permanent = (lift(3) * cofactorP(0, 1, 2) + lift(2) * cofactorP(3, 0, 1)) +
                               (lift(1) * cofactorP(2, 3, 0) + lift(0) * cofactorP(1, 2, 3));
      const double bound = (16.0 + 224.0 * eps) * eps * permanent;
      return !(det > bound || -det > bound);
    }
  }
  return true;
}

Pool Build(Predicate p, InputSet s);

// A scaled pool: the base pool's cases times 2^exponent, their signs
// computed again from the scaled coordinates.
Pool BuildScaled(Predicate p, InputSet base, int exponent) {
  Pool pool = Build(p, base);
  for (double& x : pool.coords) x = std::ldexp(x, exponent);
  for (std::size_t i = 0; i < pool.count; ++i) {
    const int sign = ExactSign(p, pool.Case(i));
    if (sign != pool.sign[i]) {
      std::fprintf(stderr, "scaled case %zu changed its sign\n", i);
      std::abort();
    }
  }
  return pool;
}

Pool Build(Predicate p, InputSet s) {
  switch (s) {
    case InputSet::kRandomTiny: return BuildScaled(p, InputSet::kRandom, -500);
    case InputSet::kNearTiny: return BuildScaled(p, InputSet::kNearDegenerate, -500);
    case InputSet::kNearHuge: return BuildScaled(p, InputSet::kNearDegenerate, 500);
    default: break;
  }
  const std::size_t stride = Stride(p);
  // The tie pools are checked case by case against the whole perturbed
  // determinant, which takes a millisecond for insphere: fewer cases.
  const std::size_t cases = s == InputSet::kTies || s == InputSet::kDeepTies ? kPoolCases / 4 : kPoolCases;
  Pool pool{p, cases, std::vector<double>(cases * stride), std::vector<int>(cases)};
  Source source(0x5eed0000u + 16u * static_cast<unsigned>(p) + static_cast<unsigned>(s));
  std::vector<double> candidate(stride);
  std::size_t attempts = 0;
  for (std::size_t i = 0; i < cases; ++i) {
    double* c = pool.coords.data() + i * stride;
    switch (s) {
      case InputSet::kRandom:
        for (std::size_t k = 0; k < stride; ++k) c[k] = source.Unit();
        break;
      case InputSet::kNearDegenerate:
        if (i % 16 == 0) {
          ExactlyDegenerate(p, c, source);
        } else {
          NearDegenerate(p, c, source);
        }
        break;
      case InputSet::kHard:
        for (;;) {
          if (++attempts > 1000 * kPoolCases) {
            std::fprintf(stderr, "too few undecided cases for %s\n", Name(p).c_str());
            std::abort();
          }
          if (attempts % 16 == 0) {
            ExactlyDegenerate(p, candidate.data(), source);
          } else {
            NearDegenerate(p, candidate.data(), source);
          }
          if (Undecided(p, candidate.data())) break;
        }
        std::copy(candidate.begin(), candidate.end(), c);
        break;
      case InputSet::kTies:
        ExactlyDegenerate(p, c, source);
        break;
      case InputSet::kDeepTies:
        DeepTie(p, c, source);
        break;
      default:
        break;
    }
    pool.sign[i] = ExactSign(p, c);
    if ((s == InputSet::kTies || s == InputSet::kDeepTies) && pool.sign[i] != 0) {
      std::fprintf(stderr, "tie %zu is not degenerate\n", i);
      std::abort();
    }
    if (s == InputSet::kNearDegenerate && i % 16 == 0 && pool.sign[i] != 0) {
      std::fprintf(stderr, "degenerate case %zu is not degenerate\n", i);
      std::abort();
    }
  }
  return pool;
}

// GMP's operators return unevaluated expressions; the parameter type turns them into one rational
// before its sign is read as -1, 0 or 1.
int Sgn(const mpq_class& x) { return sgn(x); }

}  // namespace

int ExactSign(Predicate p, const double* c) {
  return Sgn(Determinant<mpq_class>(p, c, [](double d) { return mpq_class(d); }).v);
}

const Pool& GetPool(Predicate p, InputSet s) {
  // The thread benchmarks ask from several threads at once; a pool, once
  // built, is only read.
  static std::mutex mutex;
  // The lock is held during Build as well, so a second thread asking for the same pool waits
  // instead of building it again.
  const std::lock_guard<std::mutex> lock(mutex);
  static std::map<std::pair<Predicate, InputSet>, Pool> pools;
  auto it = pools.find({p, s});
  if (it == pools.end()) it = pools.emplace(std::make_pair(p, s), Build(p, s)).first;
  // Inserting into a std::map does not move its elements, so the reference stays valid after the
  // lock is released and while other pools are added.
  return it->second;
}

const std::vector<Workload>& CoherentWorkloads(Predicate p) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  static std::map<Predicate, std::vector<Workload>> workloads;
  auto it = workloads.find(p);
  if (it == workloads.end()) {
    std::vector<Workload> made;
    if (p == Predicate::kOrient2d) {
      for (const std::string& name : HullWorkloadNames()) made.push_back(MakeHullWorkload(name));
    }
    made.push_back(MakeSweepWorkload(p));
    for (Workload& w : made) {
      const auto exact = [&w](const std::uint32_t* indices) {
        std::vector<double> c;
        for (std::size_t k = 0; k < PointCount(w.predicate); ++k) {
          const double* point = w.coords.data() + indices[k] * Dimension(w.predicate);
          c.insert(c.end(), point, point + Dimension(w.predicate));
        }
        return ExactSign(w.predicate, c.data());
      };
      std::vector<std::uint32_t> stack;
      w.checksum = RunWorkload(w, exact, stack, w.calls);
    }
    it = workloads.emplace(p, std::move(made)).first;
  }
  return it->second;
}

const std::vector<int>& GetPerturbedSigns(Predicate p, InputSet s) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  static std::map<std::pair<Predicate, InputSet>, std::vector<int>> signs;
  auto it = signs.find({p, s});
  if (it != signs.end()) return it->second;
  const Pool& pool = GetPool(p, s);
  std::vector<int> perturbed = pool.sign;
  for (std::size_t i = 0; i < pool.count; ++i) {
    if (perturbed[i] != 0) continue;
    std::vector<PerturbedOracle::Point> points;
    for (std::size_t k = 0; k < PointCount(p); ++k) {
      PerturbedOracle::Point q{0, 0, 0};
      for (std::size_t j = 0; j < Dimension(p); ++j) q[j] = pool.Case(i)[k * Dimension(p) + j];
      points.push_back(q);
    }
    perturbed[i] = PerturbedOracle::Sign(points, static_cast<int>(Dimension(p)),
                                         p == Predicate::kInCircle || p == Predicate::kInSphere);
  }
  return signs.emplace(std::make_pair(p, s), std::move(perturbed)).first->second;
}

std::string Name(Predicate p) {
  switch (p) {
    case Predicate::kOrient2d: return "orient2d";
    case Predicate::kOrient3d: return "orient3d";
    case Predicate::kInCircle: return "incircle";
    case Predicate::kInSphere: return "insphere";
  }
  return "?";
}

std::string Name(InputSet s) {
  switch (s) {
    case InputSet::kRandom: return "random";
    case InputSet::kNearDegenerate: return "near";
    case InputSet::kHard: return "hard";
    case InputSet::kTies: return "ties";
    case InputSet::kDeepTies: return "deepties";
    case InputSet::kRandomTiny: return "random_x2^-500";
    case InputSet::kNearTiny: return "near_x2^-500";
    case InputSet::kNearHuge: return "near_x2^500";
  }
  return "?";
}

}  // namespace QELExpBench
