/* The predicates from C: exact signs that doubles get wrong, and the status
 * values, apart from the signs, for what has none. Exits non-zero on any
 * wrong answer. */
#include <qelexp_predicates.h>

#include <math.h>
#include <stdio.h>

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("wrong: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* p one ulp above the line y = x: the double differences lose it. */
  const double p[2] = {0.5 + 0x1p-53, 0.5}, q[2] = {12, 12}, r[2] = {24, 24};
  const double on[2] = {0.5, 0.5};
  const double nan_point[2] = {NAN, 0};
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, below[3] = {0.25, 0.25, -0x1p-60};
  const double unit[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const double points[] = {0, 0, 1, 0, 0, 1, 1, 1};
  const uint32_t queries[] = {0, 1, 2, 0, 2, 1, 0, 3, 9};
  signed char signs[3] = {0, 0, 0};
  unsigned char statuses[3] = {9, 9, 9};
  int sign = 9;

  check(qelexp_orient2d(p, q, r) == -1, "orient2d of a point just off the line");
  check(qelexp_orient2d_exact(on, q, r) == 0, "orient2d of a point on the line");
  check(qelexp_orient2d(on, q, nan_point) == 0, "orient2d with a NaN has sign 0");
  check(qelexp_orient2d_checked(on, q, nan_point, &sign) == QELEXP_NONFINITE && sign == 0, "checked orient2d with a NaN");
  check(qelexp_orient2d_checked(p, q, r, &sign) == QELEXP_OK && sign == -1, "checked orient2d");
  check(qelexp_orient3d(a, b, c, below) == 1, "orient3d of a point just below the plane");
  check(qelexp_incircle(unit[0], unit[1], unit[2], unit[3]) == 0, "incircle of four points on the unit circle");
  check(qelexp_orient2d_batch(points, 4, queries, 3, signs, statuses) == QELEXP_INVALID_ARGUMENT, "batch status");
  check(signs[0] == 1 && signs[1] == -1 && signs[2] == 0, "batch signs");
  check(statuses[0] == QELEXP_OK && statuses[1] == QELEXP_OK && statuses[2] == QELEXP_INVALID_ARGUMENT,
        "batch statuses");

  if (failures == 0) printf("c consumer: all exact\n");
  return failures == 0 ? 0 : 1;
}
