// Fuzzer for the predicates: every input is one query of one predicate in one
// floating-point environment, its coordinates either raw bit patterns (any
// double, infinities and NaNs included) or a degenerate configuration scaled
// by a power of two and moved by a few ulps. Every interface must give GMP's
// sign, or refuse a non-finite coordinate, and hand the environment back.
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>
#include <qelexp_predicates.h>

#include "tests/oracle/PredicateOracle.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <xmmintrin.h>

namespace {

using PredicateOracle::Point;

[[noreturn]] void Fail(const char* what, int line) {
  std::fprintf(stderr, "MISMATCH at line %d: %s\n", line, what);
  std::abort();
}

#define FUZZ_CHECK(cond)                \
  do {                                  \
    if (!(cond)) Fail(#cond, __LINE__); \
  } while (0)

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t Bits64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{Byte()} << (8 * i);
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

struct Shape {
  int dimension, points;
  bool lifted;
};
constexpr Shape kShapes[] = {{2, 3, false}, {3, 4, false}, {2, 4, true}, {3, 5, true}};

// Collinear, coplanar, cocircular and cospherical integer points, two of each
// kind, from which the configurations are drawn before scaling and nudging.
constexpr double kBases[4][2][5][3] = {
    {{{0, 0, 0}, {1, 1, 0}, {3, 3, 0}}, {{-2, 5, 0}, {1, -1, 0}, {7, -13, 0}}},
    {{{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}}, {{1, 2, 3}, {-1, 0, 1}, {2, 2, 2}, {0, 2, 4}}},
    {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{3, 4, 0}, {-4, 3, 0}, {5, 0, 0}, {0, -5, 0}}},
    {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{3, 0, 0}, {1, 2, 2}, {-2, 1, 2}, {2, -2, 1}, {0, 0, -3}}}};

// MXCSR bits: flush-to-zero and denormals-are-zero.
constexpr unsigned kFlushToZero = 0x8000u, kDenormalsAreZero = 0x0040u;

struct Environment {
  int rounding;
  unsigned extraControl;
  int unmasked;
};
constexpr Environment kEnvironments[] = {
    {FE_TONEAREST, 0, 0},
    {FE_UPWARD, 0, 0},
    {FE_DOWNWARD, 0, 0},
    {FE_TOWARDZERO, 0, 0},
    {FE_TONEAREST, kFlushToZero | kDenormalsAreZero, 0},
    {FE_DOWNWARD, kFlushToZero, FE_OVERFLOW | FE_UNDERFLOW | FE_INVALID | FE_INEXACT | FE_DIVBYZERO},
};

double Nudge(double x, int ulps) {
  for (; ulps > 0; --ulps) x = std::nextafter(x, HUGE_VAL);
  for (; ulps < 0; ++ulps) x = std::nextafter(x, -HUGE_VAL);
  return x;
}

constexpr int kNonFinite = 100;  // what every interface must say for a non-finite coordinate

// The answers of every interface, in the environment; the control register
// must come back exactly (status flags included) unless it was the default.
std::array<int, 6> Ask(int kind, const std::vector<Point>& v, const Environment& e, bool& restored) {
  const double* p[5] = {};
  for (std::size_t i = 0; i < v.size(); ++i) p[i] = v[i].data();
  std::vector<double> packed;
  std::vector<std::uint32_t> queries;
  for (std::size_t i = 0; i < v.size(); ++i) {
    packed.insert(packed.end(), v[i].begin(), v[i].begin() + kShapes[kind].dimension);
    queries.push_back(static_cast<std::uint32_t>(i));
  }
  std::array<int, 6> got{};
  signed char sign = 0;

  std::fenv_t saved;
  std::fegetenv(&saved);
  std::fesetround(e.rounding);
  _mm_setcsr(_mm_getcsr() | e.extraControl);
  if (e.unmasked != 0) feenableexcept(e.unmasked);
  const unsigned before = _mm_getcsr();
  try {
    switch (kind) {
      case 0: got[0] = QELExpPredicates::Orient2d(p[0], p[1], p[2]); break;
      case 1: got[0] = QELExpPredicates::Orient3d(p[0], p[1], p[2], p[3]); break;
      case 2: got[0] = QELExpPredicates::InCircle(p[0], p[1], p[2], p[3]); break;
      default: got[0] = QELExpPredicates::InSphere(p[0], p[1], p[2], p[3], p[4]); break;
    }
  } catch (const std::domain_error&) {
    got[0] = kNonFinite;
  }
  try {
    switch (kind) {
      case 0: got[1] = QELExpPredicates::Orient2dExact(p[0], p[1], p[2]); break;
      case 1: got[1] = QELExpPredicates::Orient3dExact(p[0], p[1], p[2], p[3]); break;
      case 2: got[1] = QELExpPredicates::InCircleExact(p[0], p[1], p[2], p[3]); break;
      default: got[1] = QELExpPredicates::InSphereExact(p[0], p[1], p[2], p[3], p[4]); break;
    }
  } catch (const std::domain_error&) {
    got[1] = kNonFinite;
  }
  try {
    const std::span<signed char> one(&sign, 1);
    switch (kind) {
      case 0: QELExpPredicates::Orient2dBatch(packed, queries, one); break;
      case 1: QELExpPredicates::Orient3dBatch(packed, queries, one); break;
      case 2: QELExpPredicates::InCircleBatch(packed, queries, one); break;
      default: QELExpPredicates::InSphereBatch(packed, queries, one); break;
    }
    got[2] = sign;
  } catch (const std::domain_error&) {
    got[2] = kNonFinite;
  }
  int status = 0;
  switch (kind) {
    case 0:
      got[3] = qelexp_orient2d(p[0], p[1], p[2]);
      got[4] = qelexp_orient2d_exact(p[0], p[1], p[2]);
      status = qelexp_orient2d_batch(packed.data(), v.size(), queries.data(), 1, &sign);
      break;
    case 1:
      got[3] = qelexp_orient3d(p[0], p[1], p[2], p[3]);
      got[4] = qelexp_orient3d_exact(p[0], p[1], p[2], p[3]);
      status = qelexp_orient3d_batch(packed.data(), v.size(), queries.data(), 1, &sign);
      break;
    case 2:
      got[3] = qelexp_incircle(p[0], p[1], p[2], p[3]);
      got[4] = qelexp_incircle_exact(p[0], p[1], p[2], p[3]);
      status = qelexp_incircle_batch(packed.data(), v.size(), queries.data(), 1, &sign);
      break;
    default:
      got[3] = qelexp_insphere(p[0], p[1], p[2], p[3], p[4]);
      got[4] = qelexp_insphere_exact(p[0], p[1], p[2], p[3], p[4]);
      status = qelexp_insphere_batch(packed.data(), v.size(), queries.data(), 1, &sign);
      break;
  }
  const unsigned after = _mm_getcsr();
  std::fesetenv(&saved);
  restored = before == after;

  for (int k = 3; k < 5; ++k) {
    if (got[static_cast<std::size_t>(k)] == QELEXP_NONFINITE) got[static_cast<std::size_t>(k)] = kNonFinite;
  }
  got[5] = status == QELEXP_NONFINITE && sign == QELEXP_NONFINITE ? kNonFinite : status == 0 ? sign : -100 - status;
  return got;
}

}  // namespace

// A reference held for the whole run: without it every exact evaluation would
// set up and free a 16 MiB block, which under AddressSanitizer costs more than
// everything else an input does. The words pile up and are freed every few
// hundred inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned inputs = 0;
  if (++inputs % 512 == 0) QELExpSThreadAllocatorLifeCycle_Reset();
  Input in(data, size);
  const std::uint8_t head = in.Byte();
  const int kind = head % 4;
  const std::size_t environment = (head / 4) % std::size(kEnvironments);
  const bool raw = (head & 0x80) != 0;
  const Shape& shape = kShapes[kind];

  std::vector<Point> v(static_cast<std::size_t>(shape.points), Point{0, 0, 0});
  bool finite = true;
  if (raw) {
    for (Point& p : v) {
      for (int k = 0; k < shape.dimension; ++k) {
        const std::uint64_t bits = in.Bits64();
        std::memcpy(&p[static_cast<std::size_t>(k)], &bits, sizeof bits);
        finite = finite && std::isfinite(p[static_cast<std::size_t>(k)]);
      }
    }
  } else {
    // A degenerate configuration, scaled by 2^e (rounded where it falls into
    // the subnormal range), then some coordinates moved by up to 7 ulps.
    const std::uint8_t pick = in.Byte();
    const int e = static_cast<int>(static_cast<std::uint16_t>(in.Byte() | (in.Byte() << 8)) % 2100) - 1076;
    for (std::size_t j = 0; j < v.size(); ++j) {
      for (int k = 0; k < shape.dimension; ++k) {
        v[j][static_cast<std::size_t>(k)] = std::ldexp(kBases[kind][pick % 2][j][k], e);
      }
    }
    for (int moves = in.Byte() % 4; moves > 0; --moves) {
      const std::uint8_t m = in.Byte();
      double& x = v[m % v.size()][static_cast<std::size_t>((m / 8) % static_cast<unsigned>(shape.dimension))];
      x = Nudge(x, static_cast<int>(in.Byte() % 15) - 7);
    }
    for (const Point& p : v) {
      for (int k = 0; k < shape.dimension; ++k) finite = finite && std::isfinite(p[static_cast<std::size_t>(k)]);
    }
  }

  const int expected = finite ? PredicateOracle::Sign(v, shape.dimension, shape.lifted) : kNonFinite;
  bool restored = false;
  const std::array<int, 6> got = Ask(kind, v, kEnvironments[environment], restored);
  for (const int g : got) FUZZ_CHECK(g == expected);
  FUZZ_CHECK(environment == 0 || restored);
  return 0;
}
