// The exact paths: every determinant evaluated on the library's dyadic numbers,
// whose sums, differences and products never round.
#include "ExactPaths.h"

#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>

#include <cmath>

namespace QELExpPredicates::Detail {
namespace {

using Ring = QELExpFloatRingExtensionTS;

inline int SignOfDifference(const Ring& p, const Ring& q) { return static_cast<int>(p.compare(q)); }

// b - a exactly. When the double subtraction is already exact (the error term
// of Knuth's two-difference is zero, as it always is for a/2 <= b <= 2a by
// Sterbenz's lemma), one conversion of the rounded difference is the whole
// work; otherwise the dyadic subtraction of the two converted inputs. The
// two-difference x + y = b - a is itself exact for finite b - a: an overflow
// on the way shows up as an infinite or NaN y, never as 0.
inline Ring Difference(double b, double a) {
  const double x = b - a;
  const double aVirtual = b - x;
  const double bVirtual = x + aVirtual;
  const double y = (b - bVirtual) + (aVirtual - a);
  if (y == 0.0 && std::isfinite(x)) return Ring(x);
  return Ring(b) - Ring(a);
}

}  // namespace

int ExactOrient2d(const double* a, const double* b, const double* c) {
  const QELExpArenaGuard guard;
  return SignOfDifference(Difference(b[0], a[0]) * Difference(c[1], a[1]),
                          Difference(b[1], a[1]) * Difference(c[0], a[0]));
}

int ExactOrient3d(const double* a, const double* b, const double* c, const double* d) {
  const QELExpArenaGuard guard;
  const Ring adx = Difference(a[0], d[0]), ady = Difference(a[1], d[1]), adz = Difference(a[2], d[2]);
  const Ring bdx = Difference(b[0], d[0]), bdy = Difference(b[1], d[1]), bdz = Difference(b[2], d[2]);
  const Ring cdx = Difference(c[0], d[0]), cdy = Difference(c[1], d[1]), cdz = Difference(c[2], d[2]);
  Ring last = cdz * (adx * bdy - bdx * ady);
  last.FlipSign();
  return SignOfDifference(adz * (bdx * cdy - cdx * bdy) + bdz * (cdx * ady - adx * cdy), last);
}

int ExactInCircle(const double* a, const double* b, const double* c, const double* d) {
  const QELExpArenaGuard guard;
  const Ring adx = Difference(a[0], d[0]), ady = Difference(a[1], d[1]);
  const Ring bdx = Difference(b[0], d[0]), bdy = Difference(b[1], d[1]);
  const Ring cdx = Difference(c[0], d[0]), cdy = Difference(c[1], d[1]);
  Ring last = (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
  last.FlipSign();
  return SignOfDifference((adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) + (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy),
                          last);
}

int ExactInSphere(const double* a, const double* b, const double* c, const double* d, const double* e) {
  const QELExpArenaGuard guard;
  const Ring aex = Difference(a[0], e[0]), aey = Difference(a[1], e[1]), aez = Difference(a[2], e[2]);
  const Ring bex = Difference(b[0], e[0]), bey = Difference(b[1], e[1]), bez = Difference(b[2], e[2]);
  const Ring cex = Difference(c[0], e[0]), cey = Difference(c[1], e[1]), cez = Difference(c[2], e[2]);
  const Ring dex = Difference(d[0], e[0]), dey = Difference(d[1], e[1]), dez = Difference(d[2], e[2]);
  // The six 2x2 minors of the x and y columns, each used by two 3x3 minors.
  const Ring ab = aex * bey - bex * aey, bc = bex * cey - cex * bey, cd = cex * dey - dex * cey;
  const Ring da = dex * aey - aex * dey, ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
  const Ring abc = aez * bc - bez * ac + cez * ab;
  const Ring bcd = bez * cd - cez * bd + dez * bc;
  const Ring cda = cez * da + dez * ac + aez * cd;
  const Ring dab = dez * ab + aez * bd + bez * da;
  // (dlift abc - clift dab) + (blift cda - alift bcd), as the order of its two halves.
  return SignOfDifference((dex * dex + dey * dey + dez * dez) * abc - (cex * cex + cey * cey + cez * cez) * dab,
                          (aex * aex + aey * aey + aez * aez) * bcd - (bex * bex + bey * bey + bez * bez) * cda);
}

}  // namespace QELExpPredicates::Detail
