// Instructions per n x n product and sum, ours through the test-only archive
// like the timed kernel benchmarks, against GMP's mpn functions and Boost's
// cpp_int on the same words. Rows are named like the benchmarks:
// <operation>/<words>/<impl>. Run by bench/instructions.sh under callgrind.
#include "InstructionCounts.h"
#include "KernelBenchmarkSupport.h"

#include "integer/BigIntegerInternal.h"
#include "integer/WordKernels.h"
#include "ring/RingInternal.h"

#include <QELExpBigIntegerTS.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <gmp.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using boost::multiprecision::cpp_int;
using QELExpBench::InstructionRows;
using QELExpBench::kPairs;
using QELExpDetail::BigIntegerAccess;
using QELExpDetail::RingAccess;

struct Operands {
  std::vector<QELExpBigIntegerTS> big;
  std::vector<QELExpFloatRingExtensionTS> dyadic;
  std::vector<std::vector<mp_limb_t>> limbs;
  std::vector<cpp_int> boost;
  std::size_t limbCount = 0;

  explicit Operands(std::size_t words) {
    const auto raw = QELExpBench::RandomOperands(words, 2 * kPairs);
    // Our operands live in the arena of a thread that is never reset.
    QELExpBench::BuildOnSideThread([&] {
      for (const auto& v : raw) {
        big.push_back(BigIntegerAccess::Make(QELExpDigitVector(v.begin(), v.end()), QELExpSignPositive));
        dyadic.push_back(RingAccess::FromParts(
            BigIntegerAccess::Make(QELExpDigitVector(v.begin(), v.end()), QELExpSignPositive), 0));
      }
    });
    limbCount = (words + 1) / 2;
    for (const auto& v : raw) {
      std::vector<mp_limb_t> l(limbCount, 0);
      for (std::size_t i = 0; i < v.size(); ++i) l[i / 2] |= static_cast<mp_limb_t>(v[i]) << (32 * (i % 2));
      limbs.push_back(l);
      cpp_int x;
      import_bits(x, v.begin(), v.end(), 32, false);
      boost.push_back(x);
    }
  }
};

// Enough operations for a stable count per operation, few enough that the
// arena's current block holds every request of the region.
long OpsFor(double work) { return std::max(4L, std::min(400L, static_cast<long>(4e6 / work)) / 4 * 4); }

bool WantsAny(const InstructionRows& rows, const std::string& group, std::initializer_list<const char*> impls) {
  for (const char* impl : impls) {
    if (rows.Wants(group + impl)) return true;
  }
  return false;
}

void Products(InstructionRows& rows, std::size_t n) {
  const std::string p = "product/" + std::to_string(n) + "/";
  if (!WantsAny(rows, p, {"Ours", "OursDyadic", "mpn_mul_n", "cpp_int"})) return;
  const Operands o(n);
  const double work = static_cast<double>(n) * static_cast<double>(n);
  const long ops = n >= 4096 ? 1 : OpsFor(work);
  const long warmUp = n >= 4096 ? 0 : 1;
  if (n <= 1024) {
    QELExpSThreadAllocatorLifeCycle_Reset();
    rows.Run(p + "Ours", ops, warmUp, [&](long i) {
      const std::size_t k = static_cast<std::size_t>(i) % kPairs;
      const QELExpBigIntegerTS r = o.big[2 * k] * o.big[2 * k + 1];
      benchmark::DoNotOptimize(&r);
    });
  }
  QELExpSThreadAllocatorLifeCycle_Reset();
  rows.Run(p + "OursDyadic", ops, warmUp, [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    // As in the timed benchmark: from 4096 words every product brackets its
    // own arena use.
    if (n >= 4096) QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const QELExpFloatRingExtensionTS r = o.dyadic[2 * k] * o.dyadic[2 * k + 1];
      benchmark::DoNotOptimize(&r);
    }
    if (n >= 4096) QELExpSThreadAllocatorLifeCycle_Release();
  });
  std::vector<mp_limb_t> out(2 * o.limbCount);
  rows.Run(p + "mpn_mul_n", ops, warmUp, [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    mpn_mul_n(out.data(), o.limbs[2 * k].data(), o.limbs[2 * k + 1].data(), static_cast<mp_size_t>(o.limbCount));
    benchmark::DoNotOptimize(out.data());
  });
  cpp_int r;
  rows.Run(p + "cpp_int", ops, warmUp, [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    r = o.boost[2 * k] * o.boost[2 * k + 1];
    benchmark::DoNotOptimize(&r);
  });
}

// The schoolbook product's limb kernels on their own, counted per 64 x 64-bit
// limb product: the portable columns and the mulx/adcx/adox rows (valgrind
// runs those even though its cpuid does not report ADX, so here they are
// called directly), beside mpn_mul_n on the same limbs.
void LimbKernels(InstructionRows& rows, std::size_t n) {
  const std::string p = "limb-product/" + std::to_string(n) + "/";
  if (!WantsAny(rows, p, {"OursPortable", "OursAdx", "mpn_mul_n"})) return;
  const Operands o(n);
  const std::size_t limbs = n / 2;
  const long calls = 4;
  const long products = calls * static_cast<long>(limbs * limbs);
  std::vector<unsigned int> out(2 * n);
  const auto words = [&](std::size_t i) { return BigIntegerAccess::Digits(o.big[i]).data(); };
  // The region runs `calls` products; the dump divides by the limb products.
  const auto run = [&](const std::string& name, auto kernel) {
    if (!rows.Wants(name)) return;
    kernel(0);
    CALLGRIND_ZERO_STATS;
    for (long i = 0; i < calls; ++i) kernel(i);
    const std::string dump = name + " " + std::to_string(products);
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    std::printf("%s\n", dump.c_str());
  };
  run(p + "OursPortable", [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    QELExpDetail::MultiplyLimbsPortable(out.data(), words(2 * k), limbs, words(2 * k + 1), limbs);
    benchmark::DoNotOptimize(out.data());
  });
#if QELEXP_MULX_ADX
  run(p + "OursAdx", [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    QELExpDetail::MultiplyLimbsAdx(out.data(), words(2 * k), limbs, words(2 * k + 1), limbs);
    benchmark::DoNotOptimize(out.data());
  });
#endif
  std::vector<mp_limb_t> r(2 * limbs);
  run(p + "mpn_mul_n", [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    mpn_mul_n(r.data(), o.limbs[2 * k].data(), o.limbs[2 * k + 1].data(), static_cast<mp_size_t>(limbs));
    benchmark::DoNotOptimize(r.data());
  });
}

void Sums(InstructionRows& rows, std::size_t n) {
  const std::string p = "sum/" + std::to_string(n) + "/";
  if (!WantsAny(rows, p, {"Ours", "mpn_add_n", "cpp_int"})) return;
  const Operands o(n);
  const long ops = OpsFor(4.0 * static_cast<double>(n));
  QELExpSThreadAllocatorLifeCycle_Reset();
  rows.Run(p + "Ours", ops, 1, [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    const QELExpBigIntegerTS r = o.big[2 * k] + o.big[2 * k + 1];
    benchmark::DoNotOptimize(&r);
  });
  std::vector<mp_limb_t> out(o.limbCount);
  rows.Run(p + "mpn_add_n", ops, 1, [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    benchmark::DoNotOptimize(mpn_add_n(out.data(), o.limbs[2 * k].data(), o.limbs[2 * k + 1].data(),
                                       static_cast<mp_size_t>(o.limbCount)));
    benchmark::DoNotOptimize(out.data());
  });
  cpp_int r;
  rows.Run(p + "cpp_int", ops, 1, [&](long i) {
    const std::size_t k = static_cast<std::size_t>(i) % kPairs;
    r = o.boost[2 * k] + o.boost[2 * k + 1];
    benchmark::DoNotOptimize(&r);
  });
}

}  // namespace

int main(int argc, char** argv) {
  InstructionRows rows = InstructionRows::FromArguments(argc, argv);
  for (const std::size_t n : QELExpBench::kSizes) Products(rows, n);
  for (const std::size_t n : QELExpBench::kSizes) Sums(rows, n);
  for (const std::size_t n : {std::size_t{8}, std::size_t{16}, std::size_t{64}, std::size_t{256}}) LimbKernels(rows, n);
  return 0;
}
