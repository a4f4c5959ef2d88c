// Exact answers that doubles get wrong; exits non-zero on any wrong one.
#include <QELExpBigIntegerTS.h>
#include <QELExpFloatFieldExtensionTS.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <cstdio>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("wrong: %s\n", what);
    ++failures;
  }
}

// Sign of the orientation determinant of three points, exactly.
int Orientation(double ax, double ay, double bx, double by, double cx, double cy) {
  using Ring = QELExpFloatRingExtensionTS;
  const Ring d = (Ring(bx) - Ring(ax)) * (Ring(cy) - Ring(ay)) - (Ring(by) - Ring(ay)) * (Ring(cx) - Ring(ax));
  return static_cast<int>(d.Sign());
}

}  // namespace

int main() {
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    Check(VANTORIX_ZUNO_INTERNAL_QELExpExactArithmetic() == 1, "marker");

    // (2^64 - 1)^2 = 2^128 - 2^65 + 1: top word 0xFFFFFFFF, then 0xFFFFFFFE.
    QELExpBigIntegerTS big(0xFFFFFFFFu, 0xFFFFFFFFu, QELExpSignPositive);
    big *= big;
    double m = 0;
    int e = 0;
    big.ConvertToDouble(m, e);
    Check(big.size() == 4 && e == 128 && big.IsPositive(), "square of 2^64 - 1");

    // 1 + 2^-60 - 1 is 2^-60, which double arithmetic loses.
    using Ring = QELExpFloatRingExtensionTS;
    const Ring tiny = Ring(1.0) + Ring(0x1p-60) - Ring(1.0);
    Check(tiny == Ring(0x1p-60) && tiny.Estimate() == 0x1p-60, "1 + 2^-60 - 1");

    // A point one ulp above the line y = x: the differences round the ulp
    // away, so the determinant in doubles is 0; exactly it is 12 * 2^-53.
    Check(Orientation(0.5, 0.5, 12.0, 12.0, 24.0, 24.0) == 0, "collinear points");
    Check(Orientation(0.5, 0.5 + 0x1p-53, 12.0, 12.0, 24.0, 24.0) == 1, "point just above the line");
    Check(Orientation(0.5, 0.5 - 0x1p-54, 12.0, 12.0, 24.0, 24.0) == -1, "point just below the line");

    using Field = QELExpFloatFieldExtensionTS;
    const Field third = Field(1.0) - Field(0.75) + Field(0x1p-70);
    Check(third > Field(0.25) && (third - Field(0.25)).compare(Field(0x1p-70)) == 0, "fraction sum");
  }
  QELExpSThreadAllocatorLifeCycle_Release();

  // The predicates component: the same orientation without writing it out.
  const double p[2] = {0.5, 0.5 + 0x1p-53}, q[2] = {12.0, 12.0}, r[2] = {24.0, 24.0};
  Check(QELExpPredicates::Orient2d(p, q, r) == 1, "predicates: point just above the line");
  Check(QELExpPredicates::Orient2dExact(q, q, r) == 0, "predicates: repeated point");

  if (failures == 0) std::printf("consumer: all exact\n");
  return failures == 0 ? 0 : 1;
}
