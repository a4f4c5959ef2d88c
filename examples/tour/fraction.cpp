// Fractions: exact sums and comparisons; the double is only an estimate.
#include <QELExpFloatFieldExtensionTS.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <cstdio>

int main() {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    using Fraction = QELExpFloatFieldExtensionTS;
    const double terms[] = {1e16, 1.0, -1e16};
    Fraction sum(0.0);
    double naive = 0;
    for (const double t : terms) {
      sum = sum + Fraction(t);
      naive += t;
    }
    std::printf("1e16 + 1 - 1e16: exact sign %d, estimate %.17g, naive %.17g\n", sum.Sign(),
                static_cast<double>(sum), naive);
    std::printf("equal to 1: %s\n", sum == Fraction(1.0) ? "true" : "false");
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  return 0;
}
