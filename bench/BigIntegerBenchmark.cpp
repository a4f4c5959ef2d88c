// n x n products and sums of big integers: ours against GMP (mpz and mpn) and
// Boost's cpp_int, on the same words. Names are <operation>/<words>/<impl>.
#include "KernelBenchmarkSupport.h"

#include "integer/BigIntegerInternal.h"

#include <QELExpBigIntegerTS.h>

#include <benchmark/benchmark.h>
#include <boost/multiprecision/cpp_int.hpp>
#include <gmp.h>
#include <gmpxx.h>

#include <string>
#include <vector>

namespace QELExpBench {
namespace {

using boost::multiprecision::cpp_int;
using QELExpDetail::BigIntegerAccess;

// Times products and sums on one shared set of random words per size, held as three kinds of big
// integer. Each row fetches its set before timing starts, and pair k sits at indices 2k and 2k + 1
// in every representation. Our rows go through RunInBatches, while the others loop directly, cycle
// k through the pairs and write into a result that outlives the loop.
struct Operands {
  std::vector<QELExpBigIntegerTS> ours;  // 2 * kPairs, in pairs
  std::vector<mpz_class> mpz;
  std::vector<cpp_int> boost;
  // Read from operand 0 but passed to the mpn calls for all operands, so every operand must have
  // this same limb count.
  std::size_t limbs = 0;

  explicit Operands(std::size_t words) : mpz(2 * kPairs) {
    const auto raw = RandomOperands(words, 2 * kPairs);
    // Digits carved on another thread belong to that thread's arena. A Reset on the benchmark
    // thread does not touch them.
    BuildOnSideThread([&] {
      for (const auto& v : raw) {
        QELExpDigitVector d(v.begin(), v.end());
        ours.push_back(BigIntegerAccess::Make(std::move(d), QELExpSignPositive));
      }
    });
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // The -1 means least significant word first, so the words {1, 2} become 1 + 2 * 2^32 =
      // 8589934593. The false passed to import_bits below selects the same order.
      mpz_import(mpz[i].get_mpz_t(), raw[i].size(), -1, sizeof(unsigned int), 0, 0, raw[i].data());
      cpp_int x;
      import_bits(x, raw[i].begin(), raw[i].end(), 32, false);
      boost.push_back(x);
    }
    limbs = mpz_size(mpz[0].get_mpz_t());
  }

  mpz_srcptr Z(std::size_t i) const { return mpz[i].get_mpz_t(); }
};

// The library may call a benchmark function several times while it settles on an iteration count,
// so each size is built once and kept until the process ends. The cache stores pointers, which
// keeps returned references valid when the vector grows.
const Operands& OperandsFor(std::size_t words) {
  static std::vector<std::pair<std::size_t, Operands*>> cache;
  for (const auto& [n, ops] : cache) {
    if (n == words) return *ops;
  }
  cache.emplace_back(words, new Operands(words));
  return *cache.back().second;
}

void Register(const std::string& name, std::size_t words, void (*f)(benchmark::State&, std::size_t)) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), [f, words](benchmark::State& s) { f(s, words); });
  SizeSettings(b, words);
}

// Schoolbook count of word products, used as the cost estimate for the batch size: n = 8 gives 64.
double ProductWork(std::size_t n) { return static_cast<double>(n) * static_cast<double>(n); }

void OursProduct(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  // Two n-word factors give at most 2n words.
  RunInBatches(state, BatchFor(ProductWork(n), 2 * n), [&](std::size_t k) {
    const QELExpBigIntegerTS r = o.ours[2 * k] * o.ours[2 * k + 1];
    benchmark::DoNotOptimize(&r);
  });
}

void OursSum(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  // The extra word leaves room for the carry out of the top.
  RunInBatches(state, BatchFor(4.0 * static_cast<double>(n), n + 1), [&](std::size_t k) {
    const QELExpBigIntegerTS r = o.ours[2 * k] + o.ours[2 * k + 1];
    benchmark::DoNotOptimize(&r);
  });
}

void MpzMul(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  mpz_t r;
  // A product of two 32n-bit numbers needs at most 64n bits, so r should never have to grow inside
  // the timed loop. At n = 8 that is 576 bits reserved for at most 512.
  mpz_init2(r, 64 * n + 64);
  std::size_t k = 0;
  for (auto _ : state) {
    mpz_mul(r, o.Z(2 * k), o.Z(2 * k + 1));
    benchmark::DoNotOptimize(r->_mp_d);
    if (++k == kPairs) k = 0;
  }
  mpz_clear(r);
}

void MpzAdd(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  mpz_t r;
  mpz_init2(r, 32 * n + 64);
  std::size_t k = 0;
  for (auto _ : state) {
    mpz_add(r, o.Z(2 * k), o.Z(2 * k + 1));
    benchmark::DoNotOptimize(r->_mp_d);
    if (++k == kPairs) k = 0;
  }
  mpz_clear(r);
}

void MpnMulN(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  // mpn_mul_n writes twice the operand limbs and does not allow the result to overlap its inputs.
  std::vector<mp_limb_t> r(2 * o.limbs);
  std::size_t k = 0;
  for (auto _ : state) {
    mpn_mul_n(r.data(), o.Z(2 * k)->_mp_d, o.Z(2 * k + 1)->_mp_d, static_cast<mp_size_t>(o.limbs));
    benchmark::DoNotOptimize(r.data());
    if (++k == kPairs) k = 0;
  }
}

void MpnAddN(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  std::vector<mp_limb_t> r(o.limbs);
  std::size_t k = 0;
  for (auto _ : state) {
    // The return value is the carry, which does not fit in r and so is kept alive separately.
    benchmark::DoNotOptimize(
        mpn_add_n(r.data(), o.Z(2 * k)->_mp_d, o.Z(2 * k + 1)->_mp_d, static_cast<mp_size_t>(o.limbs)));
    benchmark::DoNotOptimize(r.data());
    if (++k == kPairs) k = 0;
  }
}

void CppIntMul(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  cpp_int r;
  std::size_t k = 0;
  for (auto _ : state) {
    r = o.boost[2 * k] * o.boost[2 * k + 1];
    benchmark::DoNotOptimize(&r);
    if (++k == kPairs) k = 0;
  }
}

void CppIntAdd(benchmark::State& state, std::size_t n) {
  const Operands& o = OperandsFor(n);
  cpp_int r;
  std::size_t k = 0;
  for (auto _ : state) {
    r = o.boost[2 * k] + o.boost[2 * k + 1];
    benchmark::DoNotOptimize(&r);
    if (++k == kPairs) k = 0;
  }
}

// Only names and functions are stored here. Operands are built when a row first runs, so sizes
// that are filtered out cost nothing.
const bool registered = [] {
  for (const std::size_t n : kSizes) {
    const std::string p = "product/" + std::to_string(n) + "/";
    Register(p + "Ours", n, OursProduct);
    Register(p + "mpz_mul", n, MpzMul);
    Register(p + "mpn_mul_n", n, MpnMulN);
    Register(p + "cpp_int", n, CppIntMul);
  }
  for (const std::size_t n : kSizes) {
    const std::string p = "sum/" + std::to_string(n) + "/";
    Register(p + "Ours", n, OursSum);
    Register(p + "mpz_add", n, MpzAdd);
    Register(p + "mpn_add_n", n, MpnAddN);
    Register(p + "cpp_int", n, CppIntAdd);
  }
  return true;
}();

}  // namespace
}  // namespace QELExpBench
