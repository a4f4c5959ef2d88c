// Dyadic numbers: every double converts exactly; +, - and x never round.
#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>

#include <cstdio>

int main() {
  QELExpArenaGuard arena;  // declared first, so released last
  using Dyadic = QELExpFloatRingExtensionTS;
  const Dyadic a(0.1), b(0.2), c(0.3);  // the doubles nearest to 0.1, 0.2, 0.3

  // In doubles 0.1 + 0.2 - 0.3 gives 2^-54; the exact value is 2^-55.
  const Dyadic rest = a + b - c;
  std::printf("0.1 + 0.2 - 0.3 = %.17g exactly (doubles say %.17g)\n", rest.Estimate(), 0.1 + 0.2 - 0.3);
  std::printf("0.1 + 0.2 > 0.3: %s\n", a + b > c ? "true" : "false");

  // A product keeps all 106 bits, so the comparison is exact. The estimate
  // reads only the top two mantissa words (here 42 of the 106 bits).
  const Dyadic square = a * a;
  std::printf("0.1 x 0.1 > 0.01: %s, estimate %.17g\n", square > Dyadic(0.01) ? "true" : "false",
              square.Estimate());
  return 0;
}
