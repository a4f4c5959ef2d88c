// p lies one ulp above the line through q and r; doubles cannot tell.
#include <QELExpPredicates.h>

#include <cstdio>

int main() {
  const double p[2] = {0.5 + 0x1p-53, 0.5}, q[2] = {12, 12}, r[2] = {24, 24};
  const double naive = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  std::printf("naive %g, exact %d\n", naive, QELExpPredicates::Orient2d(p, q, r));  // 0, -1
}
