// Exact text of big integers, dyadic numbers and fractions.
//
// The numbers' words are read through the library's internal access structs,
// whose members are inline: nothing here calls into the core library or
// touches the thread arena. All arithmetic runs on plain copies of the words
// in standard vectors.
#include <QELExpText.h>

#include "field/FieldInternal.h"
#include "integer/BigIntegerInternal.h"
#include "ring/RingInternal.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::RingAccess;

/// A magnitude: 32-bit words, least significant first, no zero top word (so
/// zero is empty).
using Words = std::vector<std::uint32_t>;

const char kNaN[] = "nan";

/// The words of x, without the zero top words other forms may carry.
Words Magnitude(const QELExpBigIntegerTS& x) {
  const QELExpDigitVector& digits = BigIntegerAccess::Digits(x);
  Words w(digits.begin(), digits.end());
  while (!w.empty() && w.back() == 0) w.pop_back();
  return w;
}

/// A sign with a value: -1, 0 or +1. Anything else (the undefined -2, or any
/// other stored value) has none.
bool HasValue(int sign) { return sign >= -1 && sign <= 1; }

std::uint64_t BitLength(const Words& w) {
  if (w.empty()) return 0;
  return 32 * (w.size() - 1) + (32 - static_cast<std::uint64_t>(__builtin_clz(w.back())));
}

std::uint64_t TrailingZeroBits(const Words& w) {
  std::uint64_t bits = 0;
  for (const std::uint32_t word : w) {
    if (word != 0) return bits + static_cast<std::uint64_t>(__builtin_ctz(word));
    bits += 32;
  }
  return bits;
}

void ShiftLeft(Words& w, std::uint64_t bits) {
  if (w.empty() || bits == 0) return;
  const std::size_t words = bits / 32;
  const unsigned s = static_cast<unsigned>(bits % 32);
  if (s != 0) {
    std::uint32_t carry = 0;
    for (std::uint32_t& word : w) {
      const std::uint32_t next = word >> (32 - s);  // s is 1..31, so the shift is too
      word = (word << s) | carry;
      carry = next;
    }
    if (carry != 0) w.push_back(carry);
  }
  w.insert(w.begin(), words, 0);
}

/// Only for a shift by fewer bits than the value has trailing zeros: the
/// dropped bits are zero.
void ShiftRight(Words& w, std::uint64_t bits) {
  const std::size_t words = std::min<std::size_t>(bits / 32, w.size());
  w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(words));
  const unsigned s = static_cast<unsigned>(bits % 32);
  if (s != 0 && !w.empty()) {
    for (std::size_t i = 0; i + 1 < w.size(); ++i) w[i] = (w[i] >> s) | (w[i + 1] << (32 - s));
    w.back() >>= s;
    if (w.back() == 0) w.pop_back();
  }
}

void MultiplyByWord(Words& w, std::uint32_t m) {
  std::uint64_t carry = 0;
  for (std::uint32_t& word : w) {
    const std::uint64_t t = std::uint64_t{word} * m + carry;  // below 2^64: (2^32-1)^2 + 2^32-1
    word = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) w.push_back(static_cast<std::uint32_t>(carry));
}

void MultiplyByPowerOfFive(Words& w, std::uint64_t k) {
  constexpr std::uint32_t kFiveTo13 = 1220703125;  // the largest power of five in a word
  for (; k >= 13; k -= 13) MultiplyByWord(w, kFiveTo13);
  std::uint32_t rest = 1;
  for (; k > 0; --k) rest *= 5;
  MultiplyByWord(w, rest);
}

/// Divides w by d in place and returns the remainder.
std::uint32_t DivideByWord(Words& w, std::uint32_t d) {
  std::uint64_t remainder = 0;
  for (std::size_t i = w.size(); i-- > 0;) {
    const std::uint64_t t = (remainder << 32) | w[i];
    w[i] = static_cast<std::uint32_t>(t / d);
    remainder = t % d;
  }
  while (!w.empty() && w.back() == 0) w.pop_back();
  return static_cast<std::uint32_t>(remainder);
}

/// Appends v in decimal, padded with zeros to at least `width` digits. Not
/// std::to_string: its digit table would become a unique global symbol of
/// this library's exports.
void AppendDecimal(std::string& s, std::uint64_t v, std::size_t width) {
  char buffer[20];
  std::size_t n = 0;
  do {
    buffer[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (width > n) s.append(width - n, '0');
  while (n > 0) s += buffer[--n];
}

std::string DecimalDigits(Words w) {
  if (w.empty()) return "0";
  // Nine digits at a time, least significant group first.
  constexpr std::uint32_t kBillion = 1000000000;
  std::vector<std::uint32_t> groups;
  groups.reserve(w.size() * 32 / 29 + 1);
  while (!w.empty()) groups.push_back(DivideByWord(w, kBillion));
  std::string s;
  s.reserve(groups.size() * 9);
  AppendDecimal(s, groups.back(), 1);
  for (std::size_t i = groups.size() - 1; i-- > 0;) AppendDecimal(s, groups[i], 9);
  return s;
}

std::string HexDigits(const Words& w) {
  if (w.empty()) return "0";
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(w.size() * 8);
  for (std::size_t i = w.size(); i-- > 0;) {
    for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(w[i] >> shift) & 0xF];
  }
  s.erase(0, s.find_first_not_of('0'));
  return s;
}

/// '-' for a negative sign, then the text. Built by appending: GCC 12 at -O3
/// reports a false -Wrestrict overlap for a literal or a short string added in
/// front of another std::string.
std::string Signed(int sign, const std::string& text) {
  std::string s = sign < 0 ? "-" : "";
  s += text;
  return s;
}

std::string RingHex(const QELExpFloatRingExtensionTS& x) {
  const int sign = x.Sign();
  if (!HasValue(sign)) return kNaN;
  Words m = Magnitude(RingAccess::Mantissa(x));
  if (sign == 0 || m.empty()) return "0x0p+0";
  // 1.f x 2^p: the top bit is the leading 1; the b - 1 bits below it are
  // padded on the right to whole hexadecimal digits, which puts the top bit
  // alone in the leading digit.
  const std::uint64_t b = BitLength(m);
  const std::uint64_t pad = (4 - (b - 1) % 4) % 4;
  ShiftLeft(m, pad);
  std::string digits = HexDigits(m);
  const std::int64_t p = std::int64_t{RingAccess::Exponent(x)} + static_cast<std::int64_t>(b) - 1;
  std::string s = sign < 0 ? "-0x1" : "0x1";
  const std::size_t last = digits.find_last_not_of('0');
  if (last != std::string::npos && last > 0) {
    s += '.';
    s.append(digits, 1, last);
  }
  s += 'p';
  s += p < 0 ? '-' : '+';
  AppendDecimal(s, p < 0 ? 0 - static_cast<std::uint64_t>(p) : static_cast<std::uint64_t>(p), 1);
  return s;
}

std::string RingDecimal(const QELExpFloatRingExtensionTS& x) {
  const int sign = x.Sign();
  if (!HasValue(sign)) return kNaN;
  Words m = Magnitude(RingAccess::Mantissa(x));
  if (sign == 0 || m.empty()) return "0";
  std::int64_t e = RingAccess::Exponent(x);
  if (e >= 0) {
    ShiftLeft(m, static_cast<std::uint64_t>(e));
    return Signed(sign, DecimalDigits(std::move(m)));
  }
  // m / 2^k with m odd or k = 0 after the common factors of two go; then
  // m / 2^k = m x 5^k / 10^k, whose last digit is 5, so no trailing zeros.
  const std::uint64_t common = std::min(TrailingZeroBits(m), static_cast<std::uint64_t>(-e));
  ShiftRight(m, common);
  e += static_cast<std::int64_t>(common);
  if (e == 0) return Signed(sign, DecimalDigits(std::move(m)));
  const auto k = static_cast<std::uint64_t>(-e);
  MultiplyByPowerOfFive(m, k);
  std::string digits = DecimalDigits(std::move(m));
  if (digits.size() <= k) digits.insert(0, k + 1 - digits.size(), '0');
  digits.insert(digits.size() - k, 1, '.');
  return Signed(sign, digits);
}

using RingText = std::string (*)(const QELExpFloatRingExtensionTS&);

std::string FieldText(const QELExpFloatFieldExtensionTS& x, RingText part) {
  const QELExpFloatRingExtensionTS& numerator = FieldAccess::Numerator(x);
  const QELExpFloatRingExtensionTS& denominator = FieldAccess::Denominator(x);
  if (!HasValue(x.Sign()) || !HasValue(numerator.Sign()) || !HasValue(denominator.Sign())) return kNaN;
  std::string s = Signed(x.Sign(), part(numerator));
  s += '/';
  s += part(denominator);
  return s;
}

bool WantsHexadecimal(const std::ostream& out, bool floating) {
  const std::ios_base::fmtflags flags = out.flags();
  if ((flags & std::ios_base::basefield) == std::ios_base::hex) return true;
  return floating && (flags & std::ios_base::floatfield) == (std::ios_base::fixed | std::ios_base::scientific);
}

}  // namespace

std::string QELExpToDecimalString(const QELExpBigIntegerTS& x) {
  if (!HasValue(x.Sign())) return kNaN;
  if (x.Sign() == 0) return "0";
  Words m = Magnitude(x);
  const int sign = m.empty() ? 0 : x.Sign();
  return Signed(sign, DecimalDigits(std::move(m)));
}

std::string QELExpToHexString(const QELExpBigIntegerTS& x) {
  if (!HasValue(x.Sign())) return kNaN;
  if (x.Sign() == 0) return "0x0";
  const Words m = Magnitude(x);
  std::string s = !m.empty() && x.Sign() < 0 ? "-0x" : "0x";
  s += HexDigits(m);
  return s;
}

std::string QELExpToHexString(const QELExpFloatRingExtensionTS& x) { return RingHex(x); }
std::string QELExpToDecimalString(const QELExpFloatRingExtensionTS& x) { return RingDecimal(x); }
std::string QELExpToHexString(const QELExpFloatFieldExtensionTS& x) { return FieldText(x, RingHex); }
std::string QELExpToDecimalString(const QELExpFloatFieldExtensionTS& x) { return FieldText(x, RingDecimal); }

std::ostream& operator<<(std::ostream& out, const QELExpBigIntegerTS& x) {
  return out << (WantsHexadecimal(out, false) ? QELExpToHexString(x) : QELExpToDecimalString(x));
}

std::ostream& operator<<(std::ostream& out, const QELExpFloatRingExtensionTS& x) {
  return out << (WantsHexadecimal(out, true) ? RingHex(x) : RingDecimal(x));
}

std::ostream& operator<<(std::ostream& out, const QELExpFloatFieldExtensionTS& x) {
  return out << FieldText(x, WantsHexadecimal(out, true) ? RingHex : RingDecimal);
}
