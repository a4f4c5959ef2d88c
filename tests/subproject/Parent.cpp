// The parent's program: every component through its alias target, compiled
// with the parent's warning flags.
#include <QELExpArenaGuard.h>
#include <QELExpFloatFieldExtensionTS.h>
#include <QELExpNumbers.h>
#include <QELExpPredicates.h>
#include <QELExpText.h>

#include <cstdio>
#include <string>

int main() {
  QELExpArenaGuard arena;
  const double p[2] = {0.5 + 0x1p-53, 0.5}, q[2] = {12, 12}, r[2] = {24, 24};
  const int orientation = QELExpPredicates::Orient2d(p, q, r);
  const QELExpFloatFieldExtensionTS sum =
      QELExpFloatFieldExtensionTS(1e16) + QELExpFloatFieldExtensionTS(1.0) - QELExpFloatFieldExtensionTS(1e16);
  const std::string text = QELExpToHexString(QELExpFloatRingExtensionTS(0.1875));
  const QELExpFloatFieldExtensionTS third = QELExpFloatFieldExtensionTS(1.0) / QELExpFloatFieldExtensionTS(3.0);
  // The nearest double to 1/3, compared exactly as a dyadic number (the
  // parent's -Wfloat-equal refuses == on doubles).
  const bool exact = orientation == -1 && sum == QELExpFloatFieldExtensionTS(1.0) && text == "0x1.8p-3" &&
                     QELExpToHexString(QELExpFloatRingExtensionTS(QELExpToDouble(third))) == "0x1.5555555555555p-2";
  std::printf("parent: %s\n", exact ? "exact" : "WRONG");
  return exact ? 0 : 1;
}
