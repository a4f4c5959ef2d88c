// Prints and reads a few numbers exactly, and divides two of them; exits
// non-zero on any text that is not the expected one.
#include <QELExpArenaGuard.h>
#include <QELExpNumbers.h>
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
    QELExpArenaGuard guard;
    const QELExpFloatRingExtensionTS tenth(0.1);
    const QELExpFloatRingExtensionTS square = tenth * tenth;
    check(QELExpToHexString(tenth), "0x1.999999999999ap-4");
    check(QELExpToHexString(square), "0x1.47ae147ae147b851eb851eb852p-7");
    check(QELExpToDecimalString(QELExpFloatRingExtensionTS(0.1875)), "0.1875");
    std::ostringstream out;
    out << QELExpBigIntegerFromInteger(-(1LL << 40) - 5) << ' ' << std::hex << QELExpBigIntegerTS(255) << ' '
        << (QELExpFloatFieldExtensionTS(1.0) - QELExpFloatFieldExtensionTS(1.5));
    check(out.str(), "-1099511627781 0xff -0x1p-1/0x1p+0");
    const QELExpFloatFieldExtensionTS third = QELExpFloatFieldExtensionFromString("1/3");
    // Never reduced: the value is 3, the text 9/3.
    check(QELExpToHexString(third * QELExpFloatFieldExtensionTS(3.0) / third), "0x1.2p+3/0x1.8p+1");
    check(QELExpToDecimalString(QELExpBigIntegerFromString("0x10000000000000000")), "18446744073709551616");
    check(QELExpToHexString(QELExpFloatRingExtensionTS(QELExpToDouble(third))), "0x1.5555555555555p-2");
  }
  if (failures == 0) std::printf("text consumer: exact\n");
  return failures == 0 ? 0 : 1;
}
