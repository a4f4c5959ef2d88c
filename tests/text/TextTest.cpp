// The exact text of every kind of number, checked against GMP: its strings for
// integers, its parser for the dyadic and fraction texts (the text must read
// back as the exact value), and the C library's printf and strtod for what
// they share with us (hexadecimal floating point, the decimal of a double).
#include "oracle/GmpOracle.h"
#include "support/ArenaFixture.h"

#include <QELExpText.h>

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;
using Oracle::Value;

// Satisfied as soon as the stream expression compiles; what is printed is checked by the stream
// test at the end.
template <class T>
concept Printable = requires(std::ostream& out, const T& a) { out << a; };
static_assert(Printable<Big> && Printable<Ring> && Printable<Field>,
              "with the text companion every number prints, the fraction exactly");

class TextTest : public ArenaTest {
 protected:
  // Each randomised test passes its own base, so their word streams differ, while the run seed
  // shifts them all together. The same run seed gives the same inputs again.
  static std::uint64_t Seed(std::uint64_t base) {
    return base + static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed());
  }
};

std::string GmpString(const mpz_class& v, int base) { return v.get_str(base); }

/// value = digits x base^-fractionDigits, digits read by GMP.
mpq_class ReadPositional(const std::string& text, int base, std::size_t point, std::size_t end) {
  // Both point and end index into text, and end leaves out an exponent. For "10.5" in base 10,
  // point is 2 and end is 4, so one fraction digit is counted, the digits become 105 and the
  // result is 105/10 = 21/2.
  std::string digits = text.substr(0, end);
  std::size_t fraction = 0;
  if (point != std::string::npos) {
    fraction = end - point - 1;
    digits.erase(point, 1);
  }
  mpq_class v(mpz_class(digits, base));
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), static_cast<unsigned long>(base), fraction);
  v /= scale;
  return v;
}

/// Reads our decimal text with GMP: "-?digits(.digits)?".
mpq_class ReadDecimal(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string body = text.substr(negative ? 1 : 0);
  const mpq_class v = ReadPositional(body, 10, body.find('.'), body.size());
  return negative ? mpq_class(-v) : v;
}

/// Reads our hexadecimal floating point with GMP: "-?0x1(.hex)?p[+-]decimal".
mpq_class ReadHexFloat(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  // Drops "0x" and a sign but keeps the leading 1, so "-0x1.8p-3" leaves "1.8p-3". The digits up
  // to the p read as 0x18 / 16 = 3/2, and the exponent then scales that to 3/16 before the sign is
  // put back.
  const std::string body = text.substr(negative ? 3 : 2);
  const std::size_t p = body.find('p');
  mpq_class v = ReadPositional(body, 16, body.find('.'), p);
  const long exponent = std::stol(body.substr(p + 1));
  // GMP's shift counts are unsigned, so a negative exponent becomes a division by the opposite
  // power of two. Both operations stay exact in rationals.
  if (exponent >= 0) {
    mpq_mul_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<mp_bitcnt_t>(exponent));
  } else {
    mpq_div_2exp(v.get_mpq_t(), v.get_mpq_t(), static_cast<mp_bitcnt_t>(-exponent));
  }
  return negative ? mpq_class(-v) : v;
}

// The forms, checked by hand (std::regex draws a false -Wmaybe-uninitialized
// from GCC 12 under the sanitizers).
bool AllOf(const std::string& s, std::size_t from, std::size_t to, const char* digits) {
  // When no other character follows, the search returns npos, which also counts as reaching `to`.
  // An empty range fails, and that is what rejects "1." and ".5".
  return from < to && s.find_first_not_of(digits, from) >= to;
}

/// -?(0|[1-9][0-9]*)(.[0-9]*[1-9])?
bool IsDecimalForm(const std::string& s) {
  const std::size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
  const std::size_t point = s.find('.');
  const std::size_t end = point == std::string::npos ? s.size() : point;
  // AllOf runs first, so s[start] is read only when there is at least one integer digit. A leading
  // zero is accepted only as the whole integer part: "0.001" passes and "01" does not.
  if (!AllOf(s, start, end, "0123456789") || (s[start] == '0' && end - start > 1)) return false;
  return point == std::string::npos || (AllOf(s, point + 1, s.size(), "0123456789") && s.back() != '0');
}

/// -?0x1(.[0-9a-f]*[1-9a-f])?p[+-](0|[1-9][0-9]*), or 0x0p+0
bool IsHexFloatForm(const std::string& s) {
  // Zero has no leading 1, so it gets this single spelling. "-0x0p+0" falls through to the next
  // check and is rejected there.
  if (s == "0x0p+0") return true;
  const std::size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.compare(start, 3, "0x1") != 0) return false;
  const std::size_t p = s.find('p');
  // The exponent needs an explicit sign and at least one digit after it, so "0x1p0" fails here.
  // The next line refuses padded exponents such as "+01".
  if (p == std::string::npos || p + 2 >= s.size() || (s[p + 1] != '+' && s[p + 1] != '-')) return false;
  if (!AllOf(s, p + 2, s.size(), "0123456789") || (s[p + 2] == '0' && s.size() > p + 3)) return false;
  if (p == start + 3) return true;
  // The digit just before the p must not be zero, so "0x1.80p+1" is rejected in favour of
  // "0x1.8p+1". Capital hexadecimal digits are refused as well.
  return s[start + 3] == '.' && AllOf(s, start + 4, p, "0123456789abcdef") && s[p - 1] != '0';
}

// The form checks above must be able to fail, or the tests that use them
// would check nothing.
TEST(TextFormTest, NonCanonicalTextsAreRejected) {
  for (const char* good : {"0", "-7", "10.5", "0.001"}) EXPECT_TRUE(IsDecimalForm(good)) << good;
  for (const char* bad : {"", "-", "01", "1.50", "1.", ".5", "1e3", "+1"}) EXPECT_FALSE(IsDecimalForm(bad)) << bad;
  for (const char* good : {"0x0p+0", "0x1p+0", "-0x1.8p-3", "0x1.0000fp+1023"}) {
    EXPECT_TRUE(IsHexFloatForm(good)) << good;
  }
  for (const char* bad : {"0x2p+0", "0x1.80p+1", "0x1.p+0", "0x1p0", "0x1p+01", "0x1.8", "-0x0p+0", "0x1.Ap+0"}) {
    EXPECT_FALSE(IsHexFloatForm(bad)) << bad;
  }
}

// Sizes from empty to a few hundred words, geometric, with every sign.
std::vector<std::size_t> Sizes() { return {0, 1, 2, 3, 5, 8, 13, 33, 100, 310}; }

TEST_F(TextTest, BigIntegerTextIsGmpsString) {
  Oracle::WordSource source(Seed(1));
  for (const std::size_t n : Sizes()) {
    for (int round = 0; round < 8; ++round) {
      std::vector<unsigned int> words = source.Words(n);
      // Some values keep zero top words, as the two-word constructor leaves them.
      if (round % 4 == 3) words.insert(words.end(), 2, 0u);
      // Odd rounds are negative, so the values with extra zero top words (rounds 3 and 7) are
      // negative ones.
      const QELExpSign_t sign = round % 2 == 0 ? QELExpSignPositive : QELExpSignNegative;
      const Big x = Oracle::Make(words, sign);
      const mpz_class v = Value(x);
      SCOPED_TRACE(Oracle::Hex(x));
      EXPECT_EQ(QELExpToDecimalString(x), GmpString(v, 10));
      const std::string hex = GmpString(v, 16);
      // GMP writes the minus directly before the digits, so "-ff" has to become "-0xff". The test
      // is on v and not on sign because a negative sign with no words is still zero, whose text is
      // "0x0" without a minus.
      EXPECT_EQ(QELExpToHexString(x), v < 0 ? "-0x" + hex.substr(1) : "0x" + hex);
    }
  }
}

TEST_F(TextTest, BigIntegerEdgeValues) {
  struct Case {
    const char* name;
    Big (*make)();
    const char* decimal;
    const char* hex;
  };
  // The sign is decisive before the words: zero with words prints 0 and undefined with words
  // prints nan. A negative sign without words prints 0 and no minus. The smallest int is written
  // as a subtraction because 2147483648 does not fit in an int.
  const Case cases[] = {
      {"zero", [] { return Big(0); }, "0", "0x0"},
      {"smallest int", [] { return Big(-2147483647 - 1); }, "-2147483648", "-0x80000000"},
      {"2^64 - 1", [] { return QELExpBigIntegerFromInteger(~std::uint64_t{0}); }, "18446744073709551615",
       "0xffffffffffffffff"},
      {"zero sign with words", [] { return Oracle::Make({5}, QELExpSignZero); }, "0", "0x0"},
      {"moved-from, sign kept, no words", [] { return Oracle::Make({}, QELExpSignNegative); }, "0", "0x0"},
      {"default-constructed", [] { return Big(); }, "nan", "nan"},
      {"undefined sign with words", [] { return Big(3, QELExpSignUndefined); }, "nan", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Big x = c.make();
    EXPECT_EQ(QELExpToDecimalString(x), c.decimal);
    EXPECT_EQ(QELExpToHexString(x), c.hex);
  }
}

TEST_F(TextTest, DyadicHexFloatOfADoubleIsPrintfsAndStrtodReadsItBack) {
  std::mt19937_64 rng(Seed(2));
  std::vector<double> values = {1.0, -1.0, 0.1, 0.1875, 0x1p-1022, DBL_MAX, -DBL_MIN, 0x1.fffffffffffffp-1};
  for (int i = 0; i < 2000; ++i) {
    double d;
    // Random bit patterns reach all exponents, subnormals included, where a uniform distribution
    // over values would hardly meet small ones. Infinities and NaNs are drawn again because they
    // have no exact text to compare.
    do {
      const std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    values.push_back(d);
  }
  for (const double d : values) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << d);
    const std::string text = QELExpToHexString(Ring(d));
    // Handled apart because printf writes a minus for negative zero, while the expected text here
    // has none.
    if (d == 0) {
      EXPECT_EQ(text, "0x0p+0");
      continue;
    }
    EXPECT_TRUE(IsHexFloatForm(text)) << text;
    // For a subnormal, glibc's %a keeps a leading 0 and the exponent -1022, whereas our text
    // always starts with 1. Those values are checked only through the form and strtod.
    if (std::fpclassify(d) == FP_NORMAL) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%a", d);
      EXPECT_EQ(text, expected);
    }
    char* end = nullptr;
    EXPECT_EQ(std::strtod(text.c_str(), &end), d);
    EXPECT_EQ(*end, '\0');
  }
  EXPECT_EQ(QELExpToHexString(Ring(0x1p-1074)), "0x1p-1074") << "subnormals are written normalised";
}

// Long dyadic numbers in every representation: raw words with zero words at
// both ends, exponents far from a double's, both signs.
std::vector<Ring> LongDyadics(Oracle::WordSource& source) {
  std::vector<Ring> r;
  const int exponents[] = {0, 1, -1, 31, -32, 33, -1075, 1000, -4000, 64};
  // Runs on across both loops, and its remainders by 2, 3 and 5 choose the sign, a zero low word
  // and a zero top word, so all eight combinations occur among the 100 values. The low zero word
  // multiplies the value by 2^32; the top one leaves it unchanged.
  int k = 0;
  for (const std::size_t n : Sizes()) {
    for (const int e : exponents) {
      std::vector<unsigned int> words = source.Words(n);
      if (k % 3 == 0) words.insert(words.begin(), 1, 0u);
      if (k % 5 == 0) words.push_back(0u);
      r.push_back(Oracle::MakeRing(words, k % 2 == 0 ? QELExpSignPositive : QELExpSignNegative, e));
      ++k;
    }
  }
  r.push_back(Ring(0.1) * Ring(0.1) * Ring(0.1));
  // 2^1800 is beyond a double's range, and the sum with 2^-900 spans 2701 bits, nearly all of them
  // zero.
  r.push_back(Ring(0x1p900) * Ring(0x1p900) + Ring(0x1p-900));
  return r;
}

TEST_F(TextTest, DyadicTextsReadBackAsTheExactValue) {
  Oracle::WordSource source(Seed(3));
  for (const Ring& x : LongDyadics(source)) {
    SCOPED_TRACE(testing::Message() << Oracle::Hex(Oracle::RingAccess::Mantissa(x)) << " * 2^"
                                    << Oracle::RingAccess::Exponent(x));
    const mpq_class v = Value(x);
    const std::string hex = QELExpToHexString(x);
    const std::string decimal = QELExpToDecimalString(x);
    // The form is checked separately because reading back cannot detect a text that is correct but
    // not canonical: "1.50" and "1.5" give the same rational.
    EXPECT_TRUE(IsHexFloatForm(hex)) << hex;
    EXPECT_TRUE(IsDecimalForm(decimal)) << decimal.substr(0, 200);
    EXPECT_EQ(ReadHexFloat(hex), v) << hex;
    EXPECT_EQ(ReadDecimal(decimal), v);
  }
}

TEST_F(TextTest, StrtodReadsAHexFloatOfAnyLengthToTheNearestDouble) {
  // Values with more bits than a double, inside its range: strtod consumes
  // the whole text and rounds it to within half an ulp of the exact value.
  Oracle::WordSource source(Seed(4));
  for (const int n : {3, 5, 20, 100}) {
    // Near [2^-32, 1), among the subnormals, and near the top of the range.
    for (const int e : {-32 * n, -32 * n - 1040, -32 * n + 1000}) {
      std::vector<unsigned int> words = source.Words(static_cast<std::size_t>(n));
      words.back() |= 1u;  // a top word, so the value stays near 2^(32 n + e)
      // The value lies in [2^(32n-32+e), 2^(32n+e)). For n = 3 and e = -1136 that is [2^-1072,
      // 2^-1040), subnormal but too large to round to zero. For e = 904 it stays below 2^1000, so
      // strtod cannot overflow.
      const Ring x = Oracle::MakeRing(words, QELExpSignPositive, e);
      const std::string text = QELExpToHexString(x);
      SCOPED_TRACE(text.substr(0, 80));
      char* end = nullptr;
      const double d = std::strtod(text.c_str(), &end);
      EXPECT_EQ(*end, '\0');
      ASSERT_TRUE(std::isfinite(d));
      const mpq_class error = abs(Value(x) - mpq_class(d));
      // This is the gap above d, which is never smaller than the gap below it. The bound therefore
      // holds for a correctly rounded d on either side of the exact value, also at a power of two,
      // where the lower gap is half as wide.
      const mpq_class ulp = mpq_class(std::nextafter(d, INFINITY)) - mpq_class(d);
      EXPECT_LE(2 * error, ulp);
    }
  }
}

TEST_F(TextTest, DyadicDecimalOfADoubleIsTheCLibrarysExactDecimal) {
  // glibc prints the exact decimal of a double given enough digits; without
  // its trailing zeros (and point) it is ours.
  std::mt19937_64 rng(Seed(5));
  std::vector<double> values = {0.1, -2.5, 1e300, 0x1p-1074, -DBL_MAX, 3.0, 0x1p-1};
  for (int i = 0; i < 300; ++i) {
    double d;
    do {
      const std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d) || d == 0);
    values.push_back(d);
  }
  // The longest text is that of -DBL_MAX: a sign, 309 integer digits, the point, 1074 decimals and
  // the terminator make 1386 characters.
  std::vector<char> buffer(1500);
  for (const double d : values) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << d);
    // Every finite double is a multiple of 2^-1074, so 1074 decimals are enough and printf has
    // nothing to round.
    std::snprintf(buffer.data(), buffer.size(), "%.1074f", d);
    std::string expected = buffer.data();
    // The point stops the stripping, so zeros of the integer part survive: "10.000" becomes "10."
    // and then "10".
    expected.erase(expected.find_last_not_of('0') + 1);
    if (expected.back() == '.') expected.pop_back();
    EXPECT_EQ(QELExpToDecimalString(Ring(d)), expected);
  }
  EXPECT_EQ(QELExpToDecimalString(Ring(0.0)), "0");
  EXPECT_EQ(QELExpToDecimalString(Ring(-0.0)), "0");
}

TEST_F(TextTest, DyadicEdgeValues) {
  EXPECT_EQ(QELExpToHexString(Ring()), "nan");
  EXPECT_EQ(QELExpToDecimalString(Ring()), "nan");
  EXPECT_EQ(QELExpToHexString(Ring(0.5) - Ring(0.5)), "0x0p+0");
  // 2^-1074 + 2^1023 needs 2097 bits: the hex text carries all of them.
  const Ring wide = Ring(0x1p1023) + Ring(0x1p-1074);
  const std::string hex = QELExpToHexString(wide);
  // The low bit is 2097 places below the leading one, and 2097 = 4 * 524 + 1. After 524 zero
  // digits it is the highest bit of the next digit, which makes that digit 8.
  EXPECT_EQ(hex, "0x1." + std::string(524, '0') + "8p+1023");
  EXPECT_EQ(ReadDecimal(QELExpToDecimalString(wide)), Value(wide));
}

TEST_F(TextTest, FractionTextIsItsTwoParts) {
  struct Case {
    const char* name;
    Field (*make)();
  };
  const Case cases[] = {
      {"from -0.75", [] { return Field(-0.75); }},
      {"0.5 - 0.75", [] { return Field(0.5) - Field(0.75); }},
      {"normalised copy of 2^300", [] { return Field(Field(0x1p300)); }},
      {"normalised 1e300 + 1e-300", [] { return Field(Field(1e300)) + Field(1e-300); }},
      {"zero", [] { return Field(0.25) - Field(0.25); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Field f = c.make();
    const Ring& n = Oracle::FieldAccess::Numerator(f);
    const Ring& d = Oracle::FieldAccess::Denominator(f);
    // The minus comes from the fraction's own sign and stands before the numerator's text.
    const std::string sign = f.Sign() < 0 ? "-" : "";
    EXPECT_EQ(QELExpToHexString(f), sign + QELExpToHexString(n) + "/" + QELExpToHexString(d));
    EXPECT_EQ(QELExpToDecimalString(f), sign + QELExpToDecimalString(n) + "/" + QELExpToDecimalString(d));
    // The comparisons above only show that the text is assembled from its parts. From here the
    // text is read back on its own and its quotient is compared with the fraction's value.
    const std::string text = QELExpToHexString(f);
    const std::size_t slash = text.find('/');
    const bool negative = text[0] == '-';
    const mpq_class numerator = ReadHexFloat(text.substr(negative ? 1 : 0, slash - (negative ? 1 : 0)));
    const mpq_class quotient = numerator / ReadHexFloat(text.substr(slash + 1));
    EXPECT_EQ(negative ? mpq_class(-quotient) : quotient, Value(f));
  }
  EXPECT_EQ(QELExpToHexString(Field(0.0)), "0x0p+0/0x1p+0");
  // An undefined fraction prints a single nan, with no slash.
  EXPECT_EQ(QELExpToHexString(Field()), "nan") << "a placeholder has no value";
}

TEST_F(TextTest, StreamsPickTheNotationFromTheirFlags) {
  const Big big = QELExpBigIntegerFromInteger(-255);
  const Ring ring(0.1875);
  const Field fraction(-0.75);
  struct Case {
    const char* name;
    void (*set)(std::ostream&);
    std::string big, ring, fraction;
  };
  // std::hex switches all three types, while std::hexfloat leaves the integer in decimal. The
  // width row pads "-255" to eight characters and is checked for the integer only.
  const Case cases[] = {
      {"default", [](std::ostream&) {}, "-255", "0.1875", "-0.75/1"},
      {"hex", [](std::ostream& o) { o << std::hex; }, "-0xff", "0x1.8p-3", "-0x1.8p-1/0x1p+0"},
      {"hexfloat", [](std::ostream& o) { o << std::hexfloat; }, "-255", "0x1.8p-3", "-0x1.8p-1/0x1p+0"},
      {"width 8", [](std::ostream& o) { o << std::setw(8); }, "    -255", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int kind = 0; kind < 3; ++kind) {
      const std::string& expected = kind == 0 ? c.big : kind == 1 ? c.ring : c.fraction;
      // An empty expectation means that the row does not apply to this type.
      if (expected.empty()) continue;
      // A new stream for each number keeps flags from carrying over and gives each its own width,
      // which a stream drops after one insertion.
      std::ostringstream out;
      c.set(out);
      if (kind == 0) out << big;
      if (kind == 1) out << ring;
      if (kind == 2) out << fraction;
      EXPECT_EQ(out.str(), expected);
    }
  }
}

// --- reading ---------------------------------------------------------------------

/// Normal form: a non-zero top word under sign +1 or -1, or sign 0 and no words.
bool IsNormal(const Big& x) {
  const QELExpDigitVector& w = Oracle::BigIntegerAccess::Digits(x);
  if (x.Sign() == QELExpSignZero) return w.empty();
  return (x.Sign() == QELExpSignPositive || x.Sign() == QELExpSignNegative) && !w.empty() && w.back() != 0;
}

/// Clean: zero, or a non-zero lowest word under sign +1 or -1.
bool IsClean(const Ring& x) {
  const QELExpDigitVector& w = Oracle::BigIntegerAccess::Digits(Oracle::RingAccess::Mantissa(x));
  if (x.Sign() == QELExpSignZero) return w.empty();
  return !w.empty() && w.front() != 0 && w.back() != 0;
}

/// MPFR's text of a dyadic number, with the precision of its mantissa so
/// that nothing rounds: "%Ra" (hexadecimal floating point) or "%.*Rf" with as
/// many digits after the point as the exponent asks (exact decimal).
std::string MpfrText(const Ring& x, bool hex) {
  const mpz_class m = Value(Oracle::RingAccess::Mantissa(x));
  const long e = Oracle::RingAccess::Exponent(x);
  mpfr_t v;
  mpfr_init2(v, std::max<mpfr_prec_t>(2, static_cast<mpfr_prec_t>(mpz_sizeinbase(m.get_mpz_t(), 2))));
  mpfr_set_z_2exp(v, m.get_mpz_t(), e, MPFR_RNDN);
  char* text = nullptr;
  if (hex) {
    mpfr_asprintf(&text, "%Ra", v);
  } else {
    mpfr_asprintf(&text, "%.*Rf", static_cast<int>(e < 0 ? -e : 0), v);
  }
  std::string r(text);
  mpfr_free_str(text);
  mpfr_clear(v);
  return r;
}

TEST_F(TextTest, ReadersTakeBackWhatTheWritersWrite) {
  Oracle::WordSource source(Seed(10));
  for (const std::size_t n : Sizes()) {
    for (int round = 0; round < 6; ++round) {
      std::vector<unsigned int> words = source.Words(n);
      if (round % 3 == 2) words.push_back(0u);
      const Big x = Oracle::Make(words, round % 2 == 0 ? QELExpSignPositive : QELExpSignNegative);
      SCOPED_TRACE(Oracle::Hex(x));
      for (const std::string& text : {QELExpToDecimalString(x), QELExpToHexString(x)}) {
        const Big y = QELExpBigIntegerFromString(text);
        EXPECT_EQ(Value(y), Value(x)) << text.substr(0, 80);
        EXPECT_TRUE(IsNormal(y));
      }
    }
  }
  for (const Ring& x : LongDyadics(source)) {
    SCOPED_TRACE(testing::Message() << Oracle::Hex(Oracle::RingAccess::Mantissa(x)) << " * 2^"
                                    << Oracle::RingAccess::Exponent(x));
    for (const std::string& text : {QELExpToHexString(x), QELExpToDecimalString(x)}) {
      const Ring y = QELExpFloatRingExtensionFromString(text);
      EXPECT_EQ(Value(y), Value(x)) << text.substr(0, 80);
      EXPECT_TRUE(IsClean(y));
    }
    const Field f = Field(0.75) - Field(0.5) + Field(1.0);
    const Field g = Oracle::FieldAccess::MakeCopy(x * x, x * x + Ring(1.0), 1);
    for (const Field& h : {f, g}) {
      EXPECT_EQ(Value(QELExpFloatFieldExtensionFromString(QELExpToHexString(h))), Value(h));
      EXPECT_EQ(Value(QELExpFloatFieldExtensionFromString(QELExpToDecimalString(h))), Value(h));
    }
  }
}

TEST_F(TextTest, ReadersTakeGmpAndMpfrText) {
  Oracle::WordSource source(Seed(11));
  std::mt19937_64& rng = source.Engine();
  for (const std::size_t n : Sizes()) {
    for (int round = 0; round < 6; ++round) {
      const Big x = Oracle::Make(source.Words(n), round % 2 == 0 ? QELExpSignPositive : QELExpSignNegative);
      const mpz_class v = Value(x);
      const std::string hex = v.get_str(16);
      const std::string prefixed = v < 0 ? "-0X" + hex.substr(1) : "0x" + hex;
      EXPECT_EQ(Value(QELExpBigIntegerFromString(v.get_str(10))), v);
      EXPECT_EQ(Value(QELExpBigIntegerFromString(prefixed)), v) << prefixed;
    }
  }
  for (const Ring& x : LongDyadics(source)) {
    if (x.Sign() == 0) continue;
    for (const bool hex : {true, false}) {
      const std::string text = MpfrText(x, hex);
      EXPECT_EQ(Value(QELExpFloatRingExtensionFromString(text)), Value(x)) << text.substr(0, 80);
    }
  }
  // Decimal text of any rational, d x 10^k: exactly that fraction, and a
  // dyadic number where its reduced denominator is a power of two.
  for (int round = 0; round < 300; ++round) {
    std::string digits = std::to_string(rng() % 1000000) + std::to_string(rng());
    const int k = static_cast<int>(rng() % 80) - 40;
    const std::size_t zeros = rng() % 4;  // trailing zeros, some powers of ten in the digits
    digits.append(zeros, '0');
    const bool negative = rng() % 2 == 0;
    const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(k);
    mpq_class v{mpz_class(digits)};
    mpz_class ten;
    mpz_ui_pow_ui(ten.get_mpz_t(), 10, static_cast<unsigned long>(k < 0 ? -k : k));
    v = k < 0 ? mpq_class(v / ten) : mpq_class(v * ten);
    if (negative) v = -v;
    SCOPED_TRACE(text);
    EXPECT_EQ(Value(QELExpFloatFieldExtensionFromString(text)), v);
    const bool dyadic = mpz_popcount(v.get_den_mpz_t()) == 1;
    if (dyadic) {
      EXPECT_EQ(Value(QELExpFloatRingExtensionFromString(text)), v);
    } else {
      EXPECT_THROW(QELExpFloatRingExtensionFromString(text), std::invalid_argument);
    }
    // GMP's own text of the fraction, "n/d" in lowest terms.
    EXPECT_EQ(Value(QELExpFloatFieldExtensionFromString(v.get_str(10))), v);
  }
}

TEST_F(TextTest, ReadersAcceptEveryWrittenForm) {
  const auto q = [](const std::string& text) { return mpq_class(text, 10); };
  struct Case {
    const char* text;
    mpq_class value;
  };
  const Case dyadics[] = {
      {"0x1.8p-3", q("3/16")}, {"-0X1P+0", q("-1")}, {"0x1.8", q("3/2")}, {"0x.8p1", q("1")},
      {"+0x10", q("16")},      {"0x0p+0", q("0")},   {"-0", q("0")},       {"007.50", q("15/2")},
      {".5", q("1/2")},        {"5.", q("5")},       {"1875e-4", q("3/16")}, {"1e3", q("1000")},
      {"2.5E+1", q("25")},     {"0.0", q("0")},      {"0e999999999999999999999", q("0")},
      {"0.1000000000000000055511151231257827021181583404541015625", mpq_class(0.1)},
  };
  for (const Case& c : dyadics) {
    SCOPED_TRACE(c.text);
    const Ring x = QELExpFloatRingExtensionFromString(c.text);
    EXPECT_EQ(Value(x), c.value);
    EXPECT_TRUE(IsClean(x));
    EXPECT_EQ(Value(QELExpFloatFieldExtensionFromString(c.text)), c.value);
  }
  const Case fractions[] = {
      {"1/3", q("1/3")},           {"-0x1.8p+1/0x1p+0", q("-3")}, {"0.1/3", q("1/30")}, {"3/-4", q("-3/4")},
      {"-3/-4", q("3/4")},         {"1e-400", q("1/1" + std::string(400, '0'))},      {"0/7", q("0")},
      {"0x0p+0/0x1p+0", q("0")},   {"2.5/0.5", q("5")},
  };
  for (const Case& c : fractions) {
    SCOPED_TRACE(c.text);
    const Field f = QELExpFloatFieldExtensionFromString(c.text);
    EXPECT_EQ(Value(f), c.value);
    if (f.Sign() == 0) {
      EXPECT_EQ(QELExpToHexString(f), "0x0p+0/0x1p+0");
    }
  }
  EXPECT_EQ(Value(QELExpBigIntegerFromString("-0x7b")), -123);
  EXPECT_EQ(Value(QELExpBigIntegerFromString("+000123")), 123);
  EXPECT_TRUE(IsNormal(QELExpBigIntegerFromString("-0")));
  EXPECT_EQ(Value(QELExpBigIntegerFromString("18446744073709551616")), mpz_class("18446744073709551616"));
  // The exponent may reach the ends of the int range where the number fits.
  EXPECT_EQ(Oracle::RingAccess::Exponent(QELExpFloatRingExtensionFromString("0x1p-2147483648")), -2147483647 - 1);
}

template <class E, class F>
void ExpectFailure(F&& read, const std::string& text, const char* why) {
  try {
    read(text);
    ADD_FAILURE() << "'" << text << "' was read";
  } catch (const E& e) {
    EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "'" << text << "' threw another exception: " << e.what();
  }
}

TEST_F(TextTest, ReadersRejectMalformedTextClearly) {
  const auto big = [](const std::string& t) { return QELExpBigIntegerFromString(t); };
  const auto ring = [](const std::string& t) { return QELExpFloatRingExtensionFromString(t); };
  const auto field = [](const std::string& t) { return QELExpFloatFieldExtensionFromString(t); };
  struct Case {
    const char* text;
    const char* why;
  };
  // Refused by every reader.
  const Case everywhere[] = {
      {"", "is empty"}, {"-", "has no digits"}, {"0x", "has no digits"},
      {" 1", "unexpected ' ' at offset 0"}, {"1 ", "unexpected ' ' at offset 1"}, {"12a", "unexpected 'a' at offset 2"},
      {"0x1g", "unexpected 'g' at offset 3"}, {"--1", "unexpected '-' at offset 1"}, {"nan", "is not a finite number"},
      {"-INF", "is not a finite number"}, {"infinity", "is not a finite number"},
  };
  for (const Case& c : everywhere) {
    SCOPED_TRACE(c.text);
    ExpectFailure<std::invalid_argument>(big, c.text, c.why);
    ExpectFailure<std::invalid_argument>(ring, c.text, c.why);
    ExpectFailure<std::invalid_argument>(field, c.text, c.why);
  }
  // Refused by the readers that know points and exponents.
  const Case notation[] = {
      {".", "has no digits"}, {"-.e5", "has no digits"}, {"0x1p", "has no digits in its exponent"},
      {"1e+", "has no digits in its exponent"}, {"1.2.3", "unexpected '.' at offset 3"},
  };
  for (const Case& c : notation) {
    SCOPED_TRACE(c.text);
    ExpectFailure<std::invalid_argument>(ring, c.text, c.why);
    ExpectFailure<std::invalid_argument>(field, c.text, c.why);
  }
  ExpectFailure<std::invalid_argument>(big, std::string("1\0", 2), "unexpected '?' at offset 1");
  ExpectFailure<std::invalid_argument>(big, "1.5", "a big integer has no point and no exponent");
  ExpectFailure<std::invalid_argument>(big, "1e3", "a big integer has no point and no exponent");
  ExpectFailure<std::invalid_argument>(big, "0x1p3", "a big integer has no point and no exponent");
  ExpectFailure<std::invalid_argument>(big, "1/2", "unexpected '/'");
  ExpectFailure<std::invalid_argument>(ring, "1/2", "unexpected '/'");
  ExpectFailure<std::invalid_argument>(ring, "0.1", "is not a dyadic number");
  ExpectFailure<std::invalid_argument>(ring, "1e-1", "is not a dyadic number");
  ExpectFailure<std::invalid_argument>(ring, "0x1p+3e", "unexpected 'e'");
  ExpectFailure<std::invalid_argument>(ring, "1p3", "unexpected 'p'");
  ExpectFailure<std::invalid_argument>(field, "1/0", "has a zero denominator");
  ExpectFailure<std::invalid_argument>(field, "1/-0x0p+0", "has a zero denominator");
  ExpectFailure<std::invalid_argument>(field, "1/", "has an empty part");
  ExpectFailure<std::invalid_argument>(field, "/2", "has an empty part");
  ExpectFailure<std::invalid_argument>(field, "1/2/3", "unexpected '/' at offset 3");
  // Numbers the classes cannot hold: the error comes before the work.
  ExpectFailure<std::overflow_error>(ring, "0x1p+2147483647", "beyond the range of an int");
  ExpectFailure<std::overflow_error>(ring, "0x1p-2147483649", "beyond the range of an int");
  ExpectFailure<std::overflow_error>(field, "0x1p+99999999999999999999/3", "beyond the range of an int");
  ExpectFailure<std::length_error>(ring, "1e999999999", "more words than one arena request holds");
  ExpectFailure<std::length_error>(field, "1/1e999999999", "more words than one arena request holds");
  // Long text is shown shortened.
  ExpectFailure<std::invalid_argument>(big, std::string(100, '7') + "x", "'7777777777777777777777777777777777777777...'");
}

}  // namespace
