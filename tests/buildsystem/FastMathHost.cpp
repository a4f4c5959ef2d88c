// A host program built with the compiler's default floating-point flags,
// linking the three libraries as built under a parent's -ffast-math. Loading
// them must leave the process's floating-point environment as the system set
// it (no flush-to-zero, no denormals-are-zero), and what they compute must
// stay exact down to the subnormals.
#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPredicates.h>
#include <QELExpText.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

int failures = 0;

// By bits: under denormals-are-zero a subnormal compares equal to zero.
bool Same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("host: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  // First thing: what the start-up code of the process and its libraries left.
#if defined(__x86_64__)
  const unsigned mxcsr = _mm_getcsr();
  std::printf("host: MXCSR 0x%x at main\n", mxcsr);
  Check(mxcsr == 0x1f80, "MXCSR at main is not the system's 0x1f80");
#elif defined(__aarch64__)
  std::uint64_t fpcr = 0;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  std::printf("host: FPCR 0x%llx at main\n", static_cast<unsigned long long>(fpcr));
  Check((fpcr & (std::uint64_t{1} << 24)) == 0, "FPCR has flush-to-zero on at main");
#endif

  // Subnormal results and subnormal operands in the host's own arithmetic,
  // through volatiles so that nothing is decided at compile time.
  volatile double small = 0x1p-1060;
  volatile double tiny = 0x1p-1070;
  volatile double product = small * 0.5;
  volatile double sum = tiny + tiny;
  Check(Same(product, 0x1p-1061), "a subnormal product was flushed to zero");
  Check(Same(sum, 0x1p-1069), "subnormal operands were read as zero");

  QELExpArenaGuard arena;
  const QELExpFloatRingExtensionTS least(0x1p-1074);
  const QELExpFloatRingExtensionTS below_normal = QELExpFloatRingExtensionTS(0x1p-1022) - least;
  Check(Same(least.Estimate(), 0x1p-1074), "the least subnormal does not estimate to itself");
  Check(Same(below_normal.Estimate(), 0x1.ffffffffffffep-1023), "the largest subnormal does not estimate to itself");
  Check(QELExpToHexString(least) == "0x1p-1074", "the least subnormal's text is wrong");
  const double p[2] = {0.5 + 0x1p-53, 0.5}, q[2] = {12, 12}, r[2] = {24, 24};
  Check(QELExpPredicates::Orient2d(p, q, r) == -1, "a near-degenerate orientation is wrong");
  const double sp[2] = {0x1p-1074, 0}, sq[2] = {0, 0x1p-1074}, sr[2] = {0, 0};
  Check(QELExpPredicates::Orient2d(sp, sq, sr) == 1, "an orientation of subnormal points is wrong");

  if (failures != 0) return 1;
  std::printf("host: environment untouched, results exact\n");
  return 0;
}
