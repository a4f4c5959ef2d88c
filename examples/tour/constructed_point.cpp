// Predicates on constructed points: the intersection of two lines, kept as
// the four points it comes from, against a line through it, exactly.
#include <QELExpConstructedPredicates.h>
#include <QELExpPredicates.h>

#include <cstdio>
#include <stdexcept>

int main() {
  using QELExpPredicates::Point2;
  // y = x / 3 meets x = 1 at p = (1, 1/3), which no pair of doubles is.
  const double a[2] = {0, 0}, b[2] = {3, 1}, c[2] = {1, -1}, d[2] = {1, 1}, far[2] = {6, 2};
  const Point2 p = Point2::Intersection(a, b, c, d);
  const int exact = QELExpPredicates::Orient2d(p, Point2::Explicit(a), Point2::Explicit(far));

  // The same question on p rounded to doubles, even with the exact predicate.
  const double t = ((c[0] - a[0]) * (d[1] - c[1]) - (c[1] - a[1]) * (d[0] - c[0])) /
                   ((b[0] - a[0]) * (d[1] - c[1]) - (b[1] - a[1]) * (d[0] - c[0]));
  const double rounded[2] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
  std::printf("p on the line through a and (6, 2): exact %d, rounded p %d\n", exact,
              QELExpPredicates::Orient2dExact(rounded, a, far));

  try {
    const double e[2] = {0, 1}, f[2] = {3, 2};  // parallel to a b
    Point2::Intersection(a, b, e, f);
  } catch (const std::invalid_argument& error) {
    std::printf("parallel lines: %s\n", error.what());
  }
  return 0;
}
