// Fractions: exact sums and comparisons; the double is only an estimate.
#include <QELExpArenaGuard.h>
#include <QELExpFloatFieldExtensionTS.h>

#include <cstdio>

int main() {
  QELExpArenaGuard arena;
  using Fraction = QELExpFloatFieldExtensionTS;
  const double terms[] = {1e16, 1.0, -1e16};
  Fraction sum(0.0);
  double naive = 0;
  for (const double t : terms) {
    sum = sum + Fraction(t);
    naive += t;
  }
  // The estimate only by an explicit conversion: a fraction has no *, /,
  // truth value or stream output that would quietly use it.
  std::printf("1e16 + 1 - 1e16: exact sign %d, estimate %.17g, naive %.17g\n", sum.Sign(),
              static_cast<double>(sum), naive);
  std::printf("equal to 1: %s\n", sum == Fraction(1.0) ? "true" : "false");
  return 0;
}
