// Exact text of big integers, dyadic numbers and fractions.
//
// The numbers' words are read through the library's internal access structs,
// whose members are inline, and all arithmetic runs on plain copies of the
// words in standard vectors, through the core's inline word kernels where it
// shifts, multiplies by a word or adds one: the writers neither call into the
// core library nor touch the thread arena. The readers build their results through the
// core library's exported constructors, whose words come from the arena.
#include <QELExpText.h>

#include "field/FieldInternal.h"
#include "integer/BigIntegerInternal.h"
#include "integer/WordKernels.h"
#include "ring/RingInternal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::RingAccess;

/// A magnitude: 32-bit words, least significant first, no zero top word (so
/// zero is empty).
using Words = std::vector<std::uint32_t>;

/// w without its zero top words.
void Trim(Words& w) { w.resize(QELExpDetail::TrimmedLength(w.data(), w.size())); }

const char kNaN[] = "nan";

/// The words of x, without the zero top words other forms may carry.
Words Magnitude(const QELExpBigIntegerTS& x) {
  const QELExpDigitVector& digits = BigIntegerAccess::Digits(x);
  Words w(digits.begin(), digits.end());
  Trim(w);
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
    const std::uint32_t carry = QELExpDetail::ShiftWordsLeft(w.data(), w.data(), w.size(), s);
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
    QELExpDetail::ShiftWordsRight(w.data(), w.data(), w.size(), s);
    if (w.back() == 0) w.pop_back();
  }
}

void MultiplyByWord(Words& w, std::uint32_t m) {
  const std::uint32_t carry = QELExpDetail::MulRow(w.data(), w.data(), w.size(), m);
  if (carry != 0) w.push_back(carry);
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
  Trim(w);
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

// --- reading ---------------------------------------------------------------------

namespace {

using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

/// Exponent parts saturate here, far beyond any number one arena request can
/// hold, so that the range checks below see them without overflowing.
constexpr std::int64_t kExponentCap = std::int64_t{1} << 50;
/// Bits of the longest mantissa one arena request holds: 4,194,304 words.
constexpr std::uint64_t kMostBits = 32 * std::uint64_t{0x400000};

/// The text for a message: at most 40 characters, anything unprintable as '?'.
std::string Shown(std::string_view text) {
  const bool cut = text.size() > 40;
  std::string s(text.substr(0, cut ? 40 : text.size()));
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  if (cut) s += "...";
  return s;
}

class Reader {
 public:
  Reader(const char* function, std::string_view text) : function_(function), text_(text) {}

  [[noreturn]] void Fail(const std::string& why) const {
    std::string m(function_);
    m += ": '";
    m += Shown(text_);
    m += "' ";
    m += why;
    throw std::invalid_argument(m);
  }

  [[noreturn]] void Overflow() const {
    std::string m(function_);
    m += ": '";
    m += Shown(text_);
    m += "' has an exponent beyond the range of an int";
    throw std::overflow_error(m);
  }

  [[noreturn]] void TooLong() const {
    std::string m(function_);
    m += ": '";
    m += Shown(text_);
    m += "' needs more words than one arena request holds";
    throw std::length_error(m);
  }

  const std::string_view& Text() const { return text_; }

 private:
  const char* function_;
  std::string_view text_;
};

/// One number as written: its sign, its digits before and after the point,
/// the base, and the exponent part (a power of two for hexadecimal, of ten
/// for decimal), saturated.
struct Scanned {
  bool negative = false;
  bool hex = false;
  std::string_view whole;
  std::string_view fraction;
  std::int64_t exponent = 0;
};

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned HexValue(char c) {
  if (IsDecimalDigit(c)) return static_cast<unsigned>(c - '0');
  return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

bool SameLetters(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != lower[i]) return false;
  }
  return true;
}

/// Scans part [from, to) of the reader's text. A big integer has no point and
/// no exponent part.
Scanned Scan(const Reader& reader, std::size_t from, std::size_t to, bool integer) {
  const std::string_view text = reader.Text();
  const auto unexpected = [&](std::size_t at) {
    std::string why = "has an unexpected '";
    why += Shown(text.substr(at, 1));
    why += "' at offset ";
    AppendDecimal(why, at, 1);
    if (integer && (text[at] == '.' || text[at] == 'p' || text[at] == 'P' || text[at] == 'e' || text[at] == 'E')) {
      why += " (a big integer has no point and no exponent)";
    }
    reader.Fail(why);
  };
  Scanned r;
  std::size_t i = from;
  if (i == to) reader.Fail(from == 0 && to == text.size() ? "is empty" : "has an empty part");
  if (text[i] == '+' || text[i] == '-') r.negative = text[i++] == '-';
  const std::string_view rest = text.substr(i, to - i);
  if (SameLetters(rest, "nan") || SameLetters(rest, "inf") || SameLetters(rest, "infinity")) {
    reader.Fail("is not a finite number");
  }
  if (to - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    r.hex = true;
    i += 2;
  }
  const auto digit = r.hex ? IsHexDigit : IsDecimalDigit;
  std::size_t start = i;
  while (i < to && digit(text[i])) ++i;
  r.whole = text.substr(start, i - start);
  if (i < to && text[i] == '.') {
    if (integer) unexpected(i);
    start = ++i;
    while (i < to && digit(text[i])) ++i;
    r.fraction = text.substr(start, i - start);
  }
  if (r.whole.empty() && r.fraction.empty()) {
    if (i == to || text[i] == 'p' || text[i] == 'P' || text[i] == 'e' || text[i] == 'E') reader.Fail("has no digits");
    unexpected(i);
  }
  const bool binary = i < to && (text[i] == 'p' || text[i] == 'P');
  const bool decimal = i < to && (text[i] == 'e' || text[i] == 'E');
  if ((binary && r.hex) || (decimal && !r.hex)) {
    if (integer) unexpected(i);
    ++i;
    bool negative = false;
    if (i < to && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    start = i;
    std::int64_t e = 0;
    while (i < to && IsDecimalDigit(text[i])) {
      e = std::min(kExponentCap, 10 * e + (text[i] - '0'));
      ++i;
    }
    if (i == start) reader.Fail("has no digits in its exponent");
    r.exponent = negative ? -e : e;
  }
  if (i != to) unexpected(i);
  return r;
}

/// The digits as a magnitude, all of them (point removed), and the count of
/// digits after the point.
Words HexWords(const Scanned& s) {
  Words w((s.whole.size() + s.fraction.size() + 7) / 8, 0);
  std::size_t bit = 0;
  for (std::size_t i = s.fraction.size(); i-- > 0; bit += 4) w[bit / 32] |= HexValue(s.fraction[i]) << (bit % 32);
  for (std::size_t i = s.whole.size(); i-- > 0; bit += 4) w[bit / 32] |= HexValue(s.whole[i]) << (bit % 32);
  Trim(w);
  return w;
}

void AddWord(Words& w, std::uint32_t v) {
  const std::uint32_t carry = w.empty() ? v : QELExpDetail::AddWords(w.data(), w.data(), w.size(), &v, 1);
  if (carry != 0) w.push_back(carry);
}

/// Decimal digits, nine at a time.
Words DecimalWords(std::string_view digits) {
  Words w;
  std::size_t i = 0;
  while (i < digits.size()) {
    const std::size_t n = std::min<std::size_t>(9, digits.size() - i);
    std::uint32_t chunk = 0;
    std::uint32_t scale = 1;
    for (std::size_t j = 0; j < n; ++j, ++i) {
      chunk = chunk * 10 + static_cast<std::uint32_t>(digits[i] - '0');
      scale *= 10;
    }
    MultiplyByWord(w, scale);
    AddWord(w, chunk);
  }
  Trim(w);
  return w;
}

/// |value| = numerator x 2^twos / denominator, the denominator a power of
/// five (1 when the value is dyadic).
struct Exact {
  bool negative = false;
  Words numerator;
  std::int64_t twos = 0;
  Words denominator{1};
};

/// Divides w by five as often as it goes, at most `most` times; returns how
/// often it went.
std::uint64_t RemoveFives(Words& w, std::uint64_t most) {
  constexpr std::uint32_t kFiveTo13 = 1220703125;
  std::uint64_t removed = 0;
  while (most - removed >= 13 && !w.empty()) {
    Words q = w;
    if (DivideByWord(q, kFiveTo13) != 0) break;
    w = std::move(q);
    removed += 13;
  }
  while (removed < most && !w.empty()) {
    Words q = w;
    if (DivideByWord(q, 5) != 0) break;
    w = std::move(q);
    ++removed;
  }
  return removed;
}

Exact ExactOf(const Reader& reader, const Scanned& s) {
  Exact r;
  r.negative = s.negative;
  if (s.hex) {
    r.numerator = HexWords(s);
    r.twos = s.exponent - 4 * static_cast<std::int64_t>(s.fraction.size());
    return r;
  }
  // All digits without the point, then without their leading and trailing
  // zeros: each trailing zero is a power of ten in the exponent.
  std::string digits(s.whole);
  digits.append(s.fraction);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return r;  // zero
  const std::size_t last = digits.find_last_not_of('0');
  std::int64_t tens = s.exponent - static_cast<std::int64_t>(s.fraction.size()) +
                      static_cast<std::int64_t>(digits.size() - 1 - last);
  digits = digits.substr(first, last + 1 - first);
  // log2(10) < 3.33: a bound on the bits before any work is done.
  const auto bits = static_cast<double>(digits.size()) * 3.33;
  if (tens > 0 && bits + static_cast<double>(tens) * 2.33 > static_cast<double>(kMostBits)) reader.TooLong();
  if (tens < 0 && static_cast<double>(-tens) * 2.33 > static_cast<double>(kMostBits) + bits) reader.TooLong();
  r.numerator = DecimalWords(digits);
  if (tens >= 0) {
    // d x 10^t = d x 5^t x 2^t.
    MultiplyByPowerOfFive(r.numerator, static_cast<std::uint64_t>(tens));
    r.twos = tens;
    return r;
  }
  // d / 10^t = (d / 5^j) x 2^-t / 5^(t - j) for the fives j that divide d;
  // its last digit is not 0, so unless it is 5 no five divides it.
  const auto t = static_cast<std::uint64_t>(-tens);
  const std::uint64_t fives = digits.back() == '5' ? RemoveFives(r.numerator, t) : 0;
  r.twos = tens;
  MultiplyByPowerOfFive(r.denominator, t - fives);
  return r;
}

/// The dyadic number w x 2^twos with the sign, checked against the exponent
/// rule every number keeps. The library exports no way to hand it words, so
/// the number is summed from pieces of two words placed by their exponents, in
/// a balanced tree: about 2 n log2(n) words of the arena for n words.
Ring MakeRing(const Reader& reader, const Words& w, std::int64_t twos, bool negative) {
  const std::size_t low = QELExpDetail::LowZeroWords(w.data(), w.size());
  if (low == w.size()) return RingAccess::Make(QELExpBigIntegerTS(0), 0);
  const std::int64_t bottom = twos + 32 * static_cast<std::int64_t>(low);
  const std::size_t n = w.size() - low;
  if (bottom < INT_MIN || bottom > INT_MAX || bottom + 32 * static_cast<std::int64_t>(n) > INT_MAX) reader.Overflow();
  if (n > kMostBits / 32) reader.TooLong();
  const QELExpSign_t sign = negative ? QELExpSignNegative : QELExpSignPositive;
  std::vector<Ring> level;
  level.reserve((n + 1) / 2);
  for (std::size_t i = low; i < w.size(); i += 2) {
    const std::uint32_t hi = i + 1 < w.size() ? w[i + 1] : 0;
    if (w[i] == 0 && hi == 0) continue;
    const auto e = static_cast<int>(twos + 32 * static_cast<std::int64_t>(i));
    level.push_back(RingAccess::Make(hi == 0 ? QELExpBigIntegerTS(w[i], sign) : QELExpBigIntegerTS(w[i], hi, sign), e));
  }
  while (level.size() > 1) {
    std::vector<Ring> next;
    next.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(level[i] + level[i + 1]);
    if (level.size() % 2 != 0) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  return std::move(level.front());
}

bool IsOne(const Words& w) { return w.size() == 1 && w[0] == 1; }

}  // namespace

QELExpBigIntegerTS QELExpBigIntegerFromString(std::string_view text) {
  const Reader reader("QELExpBigIntegerFromString", text);
  const Scanned s = Scan(reader, 0, text.size(), true);
  const Words w = s.hex ? HexWords(s) : DecimalWords(s.whole);
  Ring r = MakeRing(reader, w, 0, s.negative);
  if (r.IsZero()) return QELExpBigIntegerTS(0);
  if (RingAccess::Exponent(r) == 0) return std::move(RingAccess::Mantissa(r));
  // Zero low words went into the exponent; one more unit at the bottom keeps
  // them in the mantissa, and the integer difference takes it away again.
  const QELExpBigIntegerTS unit(1u, r.Sign());
  Ring padded = r + RingAccess::Make(QELExpBigIntegerTS(unit), 0);
  return std::move(RingAccess::Mantissa(padded)) - unit;
}

QELExpFloatRingExtensionTS QELExpFloatRingExtensionFromString(std::string_view text) {
  const Reader reader("QELExpFloatRingExtensionFromString", text);
  const Exact e = ExactOf(reader, Scan(reader, 0, text.size(), false));
  if (!IsOne(e.denominator)) {
    reader.Fail("is not a dyadic number: its binary expansion does not end (a fraction can hold it)");
  }
  return MakeRing(reader, e.numerator, e.twos, e.negative);
}

QELExpFloatFieldExtensionTS QELExpFloatFieldExtensionFromString(std::string_view text) {
  const Reader reader("QELExpFloatFieldExtensionFromString", text);
  const std::size_t slash = text.find('/');
  const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
  const Exact top = ExactOf(reader, Scan(reader, 0, end, false));
  Exact bottom;
  bottom.numerator = Words{1};
  if (slash != std::string_view::npos) {
    bottom = ExactOf(reader, Scan(reader, slash + 1, text.size(), false));
    if (bottom.numerator.empty()) reader.Fail("has a zero denominator");
  }
  const bool negative = top.negative != bottom.negative;
  if (top.numerator.empty()) return Field(0.0);
  // top / bottom = (n1 2^a / d1) / (n2 2^b / d2) = (n1 2^a d2) / (d1 n2 2^b).
  Ring numerator = MakeRing(reader, top.numerator, top.twos, false);
  if (!IsOne(bottom.denominator)) numerator *= MakeRing(reader, bottom.denominator, 0, false);
  Ring denominator = MakeRing(reader, bottom.numerator, bottom.twos, false);
  if (!IsOne(top.denominator)) denominator *= MakeRing(reader, top.denominator, 0, false);
  return FieldAccess::Make(std::move(numerator), std::move(denominator), negative ? -1 : 1);
}
