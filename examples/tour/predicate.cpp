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

  // A number kept across calls under a reference of its own: the predicates
  // give back what they use and never reset the arena, but any call that
  // brackets itself with a guard would reset it without this one.
  {
    QELExpArenaGuard keep;
    const QELExpFloatRingExtensionTS kept = QELExpFloatRingExtensionTS(3.0) * QELExpFloatRingExtensionTS(7.0);
    const int s = QELExpPredicates::Orient2dExact(p, q, r);
    std::printf("after the exact call (sign %d) the kept number is still %g\n", s, kept.Estimate());
  }
  return 0;
}
