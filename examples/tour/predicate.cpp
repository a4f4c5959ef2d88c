// A predicate on the library: the exact orientation of three points, and the
// rule for numbers kept across predicate calls.
#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPredicates.h>

#include <cstdio>

int main() {
  const double p[2] = {0.5 + 0x1p-53, 0.5}, q[2] = {12, 12}, r[2] = {24, 24};
  const double naive = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  std::printf("naive determinant %g, exact orientation %d\n", naive, QELExpPredicates::Orient2d(p, q, r));

  // The predicate's own Release would reset the arena under `kept` if this
  // guard did not hold a reference: numbers kept across calls need their own.
  {
    QELExpArenaGuard keep;
    const QELExpFloatRingExtensionTS kept = QELExpFloatRingExtensionTS(3.0) * QELExpFloatRingExtensionTS(7.0);
    const int s = QELExpPredicates::Orient2dExact(p, q, r);
    std::printf("after the exact call (sign %d) the kept number is still %g\n", s, kept.Estimate());
  }
  return 0;
}
