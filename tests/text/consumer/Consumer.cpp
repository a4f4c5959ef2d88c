// Prints a few numbers exactly; exits non-zero on any text that is not the
// expected one.
#include <QELExpArenaGuard.h>
#include <QELExpText.h>

#include <cstdio>
#include <sstream>
#include <string>

int main() {
  int failures = 0;
  const auto check = [&failures](const std::string& text, const char* expected) {
    if (text != expected) {
      std::printf("wrong: %s, expected %s\n", text.c_str(), expected);
      ++failures;
    }
  };
  {
    // Declared first in the block, so it is destroyed after the numbers that follow it.
    QELExpArenaGuard guard;
    const QELExpFloatRingExtensionTS tenth(0.1);
    const QELExpFloatRingExtensionTS square = tenth * tenth;
    check(QELExpToHexString(tenth), "0x1.999999999999ap-4");
    // The exact product has 26 hexadecimal digits after the point, twice as many as a double can
    // hold.
    check(QELExpToHexString(square), "0x1.47ae147ae147b851eb851eb852p-7");
    check(QELExpToDecimalString(QELExpFloatRingExtensionTS(0.1875)), "0.1875");
    std::ostringstream out;
    // std::hex stays set once inserted, so only the first number is decimal: -2^40 - 5 is
    // -1099511627781.
    out << QELExpBigIntegerFromInteger(-(1LL << 40) - 5) << ' ' << std::hex << QELExpBigIntegerTS(255) << ' '
        << (QELExpFloatFieldExtensionTS(1.0) - QELExpFloatFieldExtensionTS(1.5));
    check(out.str(), "-1099511627781 0xff -0x1p-1/0x1p+0");
  }
  if (failures == 0) std::printf("text consumer: exact\n");
  return failures == 0 ? 0 : 1;
}
