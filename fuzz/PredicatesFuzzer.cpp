// Fuzzer for the predicates: every input is one query of one predicate in one
// of the tests' floating-point environments, its coordinates either raw bit patterns (any
// double, infinities and NaNs included) or a degenerate configuration scaled
// by a power of two and moved by a few ulps. Every interface must give GMP's
// sign, or refuse a non-finite coordinate, and hand the environment back; the
// perturbed predicates the same sign where it is not zero, and the perturbed
// determinant's (from its definition on GMP rationals) where it is.
#include <QELExpPerturbedPredicates.h>
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>
#include <qelexp_predicates.h>

#include "tests/oracle/PerturbedOracle.h"
#include "tests/oracle/PredicateOracle.h"
#include "tests/predicates/PredicateCalls.h"

#include <algorithm>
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

// Collinear, coplanar, cocircular and cospherical integer points, two of each
// kind, from which the configurations are drawn before scaling and nudging.
constexpr double kBases[4][2][5][3] = {
    {{{0, 0, 0}, {1, 1, 0}, {3, 3, 0}}, {{-2, 5, 0}, {1, -1, 0}, {7, -13, 0}}},
    {{{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}}, {{1, 2, 3}, {-1, 0, 1}, {2, 2, 2}, {0, 2, 4}}},
    {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{3, 4, 0}, {-4, 3, 0}, {5, 0, 0}, {0, -5, 0}}},
    {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{3, 0, 0}, {1, 2, 2}, {-2, 1, 2}, {2, -2, 1}, {0, 0, -3}}}};

constexpr int kNonFinite = 100;  // what every interface must say for a non-finite coordinate

// The answers of every interface in the environment, and whether the
// environment came back as it must: exactly from the calls that read it
// first (which only the default one may fail to do), up to the inexact flag
// from the plain filtered ones, whose filter runs in the caller's
// environment and which therefore do not run where inexact traps (their
// answers are then the quiet calls'). kNonFinite for a non-finite
// coordinate, except from the C calls without a status (kSignOnly), which say
// 0.
constexpr std::size_t kSignOnly[] = {5, 6, 8};

std::array<int, 10> Ask(const PredicateCalls::Shape& shape, const PredicateCalls::Points& v,
                        const PredicateCalls::Environment& e, bool& restored) {
  std::array<int, 10> got{};
  const auto refused = [](auto&& call) {
    try {
      return call();
    } catch (const std::domain_error&) {
      return kNonFinite;
    }
  };
  // A status comes with sign 0; a sign with QELEXP_OK.
  const auto read = [](int status, int sign) {
    if (status == QELEXP_OK) return sign;
    return status == QELEXP_NONFINITE && sign == 0 ? kNonFinite : -99;
  };
  PredicateCalls::CBatchResult batch{};
  restored = PredicateCalls::InEnvironment(e, [&] {
    got[0] = refused([&] { return PredicateCalls::Quiet(shape.predicate, v); });
    got[1] = refused([&] { return PredicateCalls::Exact(shape.predicate, v); });
    got[2] = refused([&] { return PredicateCalls::CxxBatchOfOne(shape, v); });
    batch = PredicateCalls::CBatchOfOne(shape, v);
    got[5] = PredicateCalls::CQuiet(shape.predicate, v);
    got[6] = PredicateCalls::CExact(shape.predicate, v);
  });
  got[4] = batch.returned == batch.status ? read(batch.status, batch.sign) : -99;
  if (e.inexactTraps) {
    got[3] = got[7] = got[9] = got[0];
    got[8] = got[5];
    return got;
  }
  int checked = 99, checkedSign = 99;
  restored = PredicateCalls::InEnvironment(
                 e,
                 [&] {
                   got[7] = refused([&] { return PredicateCalls::Filtered(shape.predicate, v); });
                   got[8] = PredicateCalls::CFiltered(shape.predicate, v);
                   checked = PredicateCalls::CChecked(shape.predicate, v, &checkedSign);
                 },
                 true) &&
             restored;
  got[3] = got[9] = read(checked, checkedSign);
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
  const std::size_t environment = (head / 4) % std::size(PredicateCalls::kEnvironments);
  const bool raw = (head & 0x80) != 0;
  const PredicateCalls::Shape& shape = PredicateCalls::kShapes[kind];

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
      x = PredicateCalls::Nudge(x, static_cast<int>(in.Byte() % 15) - 7);
    }
    for (const Point& p : v) {
      for (int k = 0; k < shape.dimension; ++k) finite = finite && std::isfinite(p[static_cast<std::size_t>(k)]);
    }
  }

  const bool lifted = shape.predicate == PredicateCalls::Predicate::kInCircle ||
                      shape.predicate == PredicateCalls::Predicate::kInSphere;
  const int expected = finite ? PredicateOracle::Sign(v, shape.dimension, lifted) : kNonFinite;
  bool restored = false;
  const PredicateCalls::Environment& env = PredicateCalls::kEnvironments[environment];
  const std::array<int, 10> got = Ask(shape, v, env, restored);
  for (std::size_t k = 0; k < got.size(); ++k) {
    const bool signOnly = std::find(std::begin(kSignOnly), std::end(kSignOnly), k) != std::end(kSignOnly);
    FUZZ_CHECK(got[k] == (signOnly && !finite ? 0 : expected));
  }
  FUZZ_CHECK(environment == 0 || restored);
  // The perturbed predicates' plain single calls filter in the caller's
  // environment like the plain ones: where inexact traps, the quiet ones.
  const int perturbed = expected != 0 ? expected : PerturbedOracle::Sign(v, shape.dimension, lifted);
  int cxx = 0, c = 0, checked = 0, status = 0;
  restored = PredicateCalls::InEnvironment(
      env,
      [&] {
        try {
          cxx = env.inexactTraps ? PredicateCalls::PerturbedQuiet(shape.predicate, v)
                                 : PredicateCalls::Perturbed(shape.predicate, v);
        } catch (const std::domain_error&) {
          cxx = kNonFinite;
        }
        if (env.inexactTraps) {
          c = checked = PredicateCalls::CPerturbedQuiet(shape.predicate, v);
          status = finite ? QELEXP_OK : QELEXP_NONFINITE;
        } else {
          c = PredicateCalls::CPerturbed(shape.predicate, v);
          status = PredicateCalls::CPerturbedChecked(shape.predicate, v, &checked);
        }
      },
      !env.inexactTraps);
  FUZZ_CHECK(cxx == perturbed);
  FUZZ_CHECK(c == (finite ? perturbed : 0));
  FUZZ_CHECK(checked == (finite ? perturbed : 0));
  FUZZ_CHECK(status == (finite ? QELEXP_OK : QELEXP_NONFINITE));
  FUZZ_CHECK(environment == 0 || restored);
  return 0;
}
