// The smallest program on the shared libraries, as any host writes it: two
// dyadic numbers added (and 0.3 taken off, which doubles cannot do exactly),
// and one orientation of a point an ulp off the line through two others.
#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPredicates.h>

#include <cstdio>

int main() {
  const QELExpArenaGuard hold;
  using Ring = QELExpFloatRingExtensionTS;
  const Ring rest = Ring(0.1) + Ring(0.2) - Ring(0.3);
  const double p[2] = {0x1.0000000000001p-1, 0.5}, q[2] = {12, 12}, r[2] = {24, 24};
  std::printf("0.1 + 0.2 - 0.3 = %.17g exactly\n", rest.Estimate());
  std::printf("orient2d((0.5 + 2^-53, 0.5), (12, 12), (24, 24)) = %d\n", QELExpPredicates::Orient2d(p, q, r));
  return 0;
}
