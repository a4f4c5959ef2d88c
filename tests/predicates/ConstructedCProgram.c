/* The C interface of the predicates on constructed points, from a C99
 * program: the header compiles as C, the statuses arrive as documented, and
 * the signs of configurations worked out by hand. Exits non-zero on any
 * wrong answer. */
#include <qelexp_predicates.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("wrong: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* The lines y = 0 and x = 1 meet at (1, 0). */
  const double a[2] = {0, 0}, b[2] = {2, 0}, c[2] = {1, -1}, d[2] = {1, 1}, up[2] = {0, 1}, e[2] = {3, 0};
  const double nan2[2] = {NAN, 0}, f[2] = {3, 1};
  qelexp_point2 p, q, r, s, before;
  int sign = 9;
  check(qelexp_point2_intersection(&p, a, b, c, d) == 0, "intersection made");
  check(p.kind == QELEXP_POINT_INTERSECTION, "intersection kind");
  check(qelexp_point2_explicit(&q, e) == 0 && qelexp_point2_explicit(&r, up) == 0, "explicit points made");
  check(qelexp_orient2d_points(&p, &q, &r) == 1, "counterclockwise");
  check(qelexp_orient2d_points(&q, &p, &r) == -1, "clockwise");
  check(qelexp_orient2d_points_exact(&p, &q, &r) == 1, "counterclockwise, exact path");
  check(qelexp_point2_explicit(&s, a) == 0 && qelexp_orient2d_points(&p, &s, &q) == 0, "collinear");

  memcpy(&before, &s, sizeof s);
  check(qelexp_point2_intersection(&s, a, b, up, f) == QELEXP_DEGENERATE, "parallel lines refused");
  check(qelexp_point2_intersection(&s, a, b, nan2, d) == QELEXP_NONFINITE, "NaN refused");
  check(memcmp(&before, &s, sizeof s) == 0, "a refused point is left as it was");
  s.kind = 9;
  check(qelexp_orient2d_points(&p, &q, &s) == 0, "unknown kind: sign 0");
  check(qelexp_orient2d_points_checked(&p, &q, &s, &sign) == QELEXP_INVALID_ARGUMENT && sign == 0,
        "unknown kind refused");
  /* A coordinate written by hand is checked as a construction checks it. */
  memcpy(&s, &r, sizeof s);
  s.coordinates[1] = nan2[0];
  check(qelexp_orient2d_points(&p, &q, &s) == 0, "hand-made NaN point: sign 0");
  check(qelexp_orient2d_points_checked(&p, &q, &s, &sign) == QELEXP_NONFINITE && sign == 0, "hand-made NaN point refused");
  check(qelexp_orient2d_points_checked(&p, &q, &r, &sign) == QELEXP_OK && sign == 1, "checked counterclockwise");
  memcpy(&s, &p, sizeof s);
  s.coordinates[5] = -nan2[0];
  check(qelexp_orient2d_points_checked(&q, &s, &r, NULL) == QELEXP_NONFINITE, "hand-made NaN intersection refused");

  {
    /* The line x = y = 0 meets the plane z = 0 at the origin; the planes
     * x = 1, y = 1, z = 1 meet at (1, 1, 1), above the plane z = 0. */
    const double lp[3] = {0, 0, -1}, lq[3] = {0, 0, 1}, o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    const double x1[3] = {1, 0, 0}, x2[3] = {1, 1, 0}, x3[3] = {1, 0, 1};
    const double y1[3] = {0, 1, 0}, y2[3] = {0, 1, 1}, y3[3] = {1, 1, 0};
    const double z1[3] = {0, 0, 1}, z2[3] = {1, 0, 1}, z3[3] = {0, 1, 1};
    qelexp_point3 origin, corner, px, py, below;
    check(qelexp_point3_line_plane(&origin, lp, lq, o, x, y) == 0, "line-plane point made");
    check(qelexp_point3_three_planes(&corner, x1, x2, x3, y1, y2, y3, z1, z2, z3) == 0, "three-plane point made");
    check(qelexp_point3_explicit(&px, x) == 0 && qelexp_point3_explicit(&py, y) == 0 &&
              qelexp_point3_explicit(&below, lp) == 0,
          "explicit points made in space");
    check(qelexp_orient3d_points(&origin, &px, &py, &below) == 1, "below the plane");
    check(qelexp_orient3d_points(&origin, &px, &py, &corner) == -1, "above the plane");
    check(qelexp_orient3d_points_exact(&origin, &py, &px, &corner) == 1, "above the plane, reversed, exact");
    check(qelexp_point3_line_plane(&origin, o, x, o, x, y) == QELEXP_DEGENERATE, "line in the plane refused");
    check(qelexp_point3_three_planes(&corner, o, x, y, o, x, y, z1, z2, z3) == QELEXP_DEGENERATE,
          "the same plane twice refused");
  }

  {
    /* The rectangle (0, 0), (4, 0), (4, 2), (0, 2): its corners as an
     * intersection, a point of a line and a barycentric point lie on one
     * circle, and the angle at each corner is right. */
    const double o[2] = {0, 0}, x4[2] = {4, 0}, c42[2] = {4, 2}, y2[2] = {0, 2}, x8[2] = {8, 0}, y4[2] = {0, 4};
    const double in[2] = {1, 1}, out[2] = {5, 1}, below[2] = {4, -2};
    qelexp_point2 corner, top, left, po, pin, pout;
    check(qelexp_point2_intersection(&corner, o, x8, c42, below) == 0, "corner made"); /* (4, 0) */
    check(qelexp_point2_on_line(&top, o, y4, 0.5) == 0, "point of a line made");       /* (0, 2) */
    check(qelexp_point2_barycentric(&left, x4, y2, o, 1, 1, -1) == 0, "barycentric point made"); /* (4, 2) */
    check(qelexp_point2_explicit(&po, o) == 0 && qelexp_point2_explicit(&pin, in) == 0 &&
              qelexp_point2_explicit(&pout, out) == 0,
          "explicit points made in the rectangle");
    check(qelexp_incircle_points(&po, &corner, &left, &top) == 0, "four corners on one circle");
    check(qelexp_incircle_points(&po, &corner, &left, &pin) == 1, "inside the circle");
    check(qelexp_incircle_points_exact(&po, &corner, &left, &pout) == -1, "outside the circle, exact");
    check(qelexp_dot_product2_points(&po, &corner, &left) == 0, "a right angle");
    check(qelexp_dot_product2_points(&pin, &po, &corner) == 1, "an acute angle");
    check(qelexp_compare_x2_points(&corner, &left) == 0 && qelexp_compare_y2_points(&corner, &left) == -1,
          "comparisons on x and y");
    check(qelexp_compare_lexicographic2_points(&top, &corner) == -1, "lexicographic order");
    check(qelexp_coincident2_points(&left, &left) == 1 && qelexp_coincident2_points(&left, &top) == 0,
          "coincidence");
    check(qelexp_point2_barycentric(&pin, o, x4, y2, 1, -2, 1) == QELEXP_DEGENERATE, "weights summing to zero refused");
  }

  if (failures == 0) printf("c program: all exact\n");
  return failures == 0 ? 0 : 1;
}
