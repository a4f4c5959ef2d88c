/* The same from C: a sign, and for a NaN point a status beside it. */
#include <math.h>
#include <qelexp_predicates.h>
#include <stdio.h>

int main(void) {
  const double p[2] = {0.5 + 0x1p-53, 0.5}, q[2] = {12, 12}, r[2] = {24, 24}, bad[2] = {NAN, 0};
  int sign = 0;
  const int status = qelexp_orient2d_checked(bad, q, r, &sign);
  printf("exact %d; NaN point: status %d, sign %d\n", qelexp_orient2d(p, q, r), status, sign); /* -1; 2, 0 */
  return 0;
}
