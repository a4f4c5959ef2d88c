// The orientation of three points from doubles, naive and exact, on a row of
// points that lie on the line y = x to within a few ulps.
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <cstdio>

namespace {

int NaiveOrientation(double px, double py, double qx, double qy, double rx, double ry) {
  const double det = (qx - px) * (ry - py) - (qy - py) * (rx - px);
  return (det > 0) - (det < 0);
}

int ExactOrientation(double px, double py, double qx, double qy, double rx, double ry) {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  int sign = 0;
  {
    using R = QELExpFloatRingExtensionTS;
    const R det = (R(qx) - R(px)) * (R(ry) - R(py)) - (R(qy) - R(py)) * (R(rx) - R(px));
    sign = det.Sign();
  }
  // Every number is gone before the last reference is dropped.
  QELExpSThreadAllocatorLifeCycle_Release();
  return sign;
}

}  // namespace

int main() {
  const double u = 0x1p-53;
  int wrong = 0;
  std::printf("p = (0.5 + x u, 0.5 + y u), q = (12, 12), r = (24, 24), u = 2^-53\n");
  std::printf("  x   y   naive  exact\n");
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      const double px = 0.5 + x * u;
      const double py = 0.5 + y * u;
      const int naive = NaiveOrientation(px, py, 12, 12, 24, 24);
      const int exact = ExactOrientation(px, py, 12, 12, 24, 24);
      if (naive != exact) ++wrong;
      if (y == x || y == x + 1) std::printf("%3d %3d  %5d  %5d\n", x, y, naive, exact);
    }
  }
  std::printf("%d of 64 naive signs are wrong\n", wrong);
  return 0;
}
