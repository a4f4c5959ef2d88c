// Big integers: exact products and sums of any size.
#include <QELExpArenaGuard.h>
#include <QELExpBigIntegerTS.h>

#include <cmath>
#include <cstdio>

int main() {
  // One reference on this thread's arena, dropped when main returns, after
  // the numbers below are gone: that Release frees the arena at once.
  QELExpArenaGuard arena;

  QELExpBigIntegerTS factorial(1);
  for (int i = 2; i <= 30; ++i) factorial *= QELExpBigIntegerTS(i);

  double m = 0;
  int e = 0;
  factorial.ConvertToDouble(m, e);  // value ~ m x 2^e from the top two words
  std::printf("30! has %llu words and is about %.17g\n", factorial.size(), std::ldexp(m, e));

  // (a + b)(a - b) - (a^2 - b^2) is exactly zero.
  const QELExpBigIntegerTS a = factorial, b(1000003);
  const QELExpBigIntegerTS zero = (a + b) * (a - b) - (a * a - b * b);
  std::printf("(a + b)(a - b) - (a^2 - b^2) has sign %d\n", static_cast<int>(zero.Sign()));
  return 0;
}
