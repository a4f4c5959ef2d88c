// The numbers companion against GMP and MPFR: conversions, fractions from
// parts with their product and quotient, dyadic negation and three-way
// comparison, value hashes, and doubles rounded in every direction. Random
// operands are drawn from the word source that exposes carry faults, with
// exponents reaching both ends of the double range.
//
// The seed is fixed; pass --gtest_random_seed=N to run with another one.
#include <QELExpNumbers.h>

#include "field/FieldTestSupport.h"
#include "oracle/GmpOracle.h"
#include "oracle/RoundingOracle.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace {

using FieldTest::Field;
using FieldTest::Hex;
using FieldTest::IsNormalised;
using FieldTest::Ring;
using Oracle::Value;
using Big = QELExpBigIntegerTS;
using QELExpDetail::RingAccess;

template <class A, class B>
concept Multipliable = requires(const A& a, const B& b) { a * b; };
template <class A, class B>
concept Divisible = requires(const A& a, const B& b) { a / b; };
template <class A, class B>
concept ThreeWay = requires(const A& a, const B& b) { a <=> b; };

// With the companion the fraction multiplies and divides, still only by a
// fraction: a double or a dyadic number would meet its estimate.
static_assert(Multipliable<Field, Field> && Divisible<Field, Field>);
static_assert(!Multipliable<Field, double> && !Multipliable<double, Field> && !Multipliable<Field, Ring> &&
              !Divisible<Field, double> && !Divisible<int, Field>);
static_assert(std::is_same_v<decltype(std::declval<const Field&>() <=> std::declval<const Field&>()),
                             std::strong_ordering>);
static_assert(std::is_same_v<decltype(std::declval<const Ring&>() <=> std::declval<const Ring&>()),
                             std::partial_ordering>);
static_assert(!ThreeWay<Field, double> && !ThreeWay<double, Field> && !ThreeWay<Field, int>,
              "0.5 <=> f would compare the estimate");
static_assert(std::is_same_v<decltype(-std::declval<const Ring&>()), Ring>);

constexpr std::uint64_t kFixedSeed = 0x6e756d62;

std::uint64_t Seed() {
  const int flag = GTEST_FLAG_GET(random_seed);
  return flag != 0 ? static_cast<std::uint64_t>(flag) : kFixedSeed;
}

class NumbersTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    QELExpSThreadAllocatorLifeCycle_AddRef();
  }
  void TearDown() override {
    QELExpSThreadAllocatorLifeCycle_Release();
    ArenaTest::TearDown();
  }
};

/// Random operands in every representation the classes allow: zero top
/// words, zero bottom words, exponents from far below to far above the double
/// range, both signs.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : source_(seed) {}

  std::uint64_t Below(std::uint64_t n) { return source_.Engine()() % n; }

  /// At least one non-zero word: a sign of +1 or -1 over zero words only is no
  /// state the public operations leave.
  std::vector<unsigned int> Words(std::size_t most) {
    std::vector<unsigned int> w = source_.Words(1 + Below(most));
    w[Below(w.size())] |= 1u << Below(32);
    if (Below(4) == 0) w.insert(w.begin(), Below(3), 0u);
    if (Below(4) == 0) w.insert(w.end(), 1 + Below(2), 0u);
    return w;
  }

  QELExpSign_t Sign() { return Below(2) == 0 ? QELExpSignNegative : QELExpSignPositive; }

  Big BigInteger(std::size_t most = 12) { return Oracle::Make(Words(most), Sign()); }

  Ring Dyadic(std::size_t most = 12, int spread = 1400) {
    const int e = static_cast<int>(Below(2 * static_cast<std::uint64_t>(spread))) - spread;
    return Oracle::MakeRing(Words(most), Sign(), e - 32 * static_cast<int>(most / 2));
  }

  Ring NonZeroDyadic(std::size_t most = 12, int spread = 1400) { return Dyadic(most, spread); }

  /// A normalised fraction of two random parts, or one built from a double.
  Field Fraction() {
    if (Below(6) == 0) return Field(std::ldexp(static_cast<double>(Below(1u << 30)) - 0x1p29, static_cast<int>(Below(200)) - 100));
    Ring n = Dyadic(8, 300);
    if (Below(5) == 0) n = Ring(0.0);
    return QELExpFloatFieldExtensionFromParts(n, NonZeroDyadic(8, 300));
  }

 private:
  Oracle::WordSource source_;
};

mpq_class Ratio(const mpq_class& n, const mpq_class& d) { return n / d; }

// --- conversions -------------------------------------------------------------------

TEST_F(NumbersTest, ConversionsKeepTheValueExactly) {
  Operands draw(Seed());
  std::vector<Big> integers = {Big(0), Big(1), Big(-1), Big(0x7FFFFFFF),
                               QELExpBigIntegerFromInteger(std::int64_t{1} << 62),
                               Oracle::Make({0, 0, 0}, QELExpSignPositive), Oracle::Make({5, 0}, QELExpSignNegative)};
  for (int i = 0; i < 300; ++i) integers.push_back(draw.BigInteger());
  for (const Big& x : integers) {
    SCOPED_TRACE(Oracle::Hex(x));
    const Ring r = QELExpFloatRingExtensionFromBigInteger(x);
    EXPECT_EQ(Value(r), mpq_class(Value(x)));
    if (r.Sign() != 0) {
      EXPECT_NE(FieldTest::Words(r).front(), 0u) << "not clean";
    }
    const Field f = QELExpFloatFieldExtensionFromBigInteger(x);
    EXPECT_EQ(Value(f), mpq_class(Value(x)));
    EXPECT_TRUE(IsNormalised(f));
  }
  std::vector<Ring> dyadics = {Ring(0.0), Ring(1.0), Ring(-0x1p-1074), Ring(DBL_MAX)};
  for (int i = 0; i < 300; ++i) dyadics.push_back(draw.Dyadic());
  for (const Ring& x : dyadics) {
    SCOPED_TRACE(FieldTest::Hex(x));
    const Field f = QELExpFloatFieldExtensionFromFloatRingExtension(x);
    EXPECT_EQ(Value(f), Value(x));
    EXPECT_TRUE(IsNormalised(f));
  }
}

TEST_F(NumbersTest, NumbersWithoutValueAreRefusedWhereNumbersAreBuilt) {
  const Big undefinedInteger;
  const Ring undefined;
  const Field placeholder;
  EXPECT_THROW(QELExpFloatRingExtensionFromBigInteger(undefinedInteger), std::invalid_argument);
  EXPECT_THROW(QELExpFloatFieldExtensionFromBigInteger(undefinedInteger), std::invalid_argument);
  EXPECT_THROW(QELExpFloatFieldExtensionFromFloatRingExtension(undefined), std::invalid_argument);
  EXPECT_THROW(QELExpFloatFieldExtensionFromParts(undefined, Ring(1.0)), std::invalid_argument);
  EXPECT_THROW(QELExpFloatFieldExtensionFromParts(Ring(1.0), undefined), std::invalid_argument);
  EXPECT_THROW(placeholder * Field(1.0), std::invalid_argument);
  EXPECT_THROW(Field(1.0) / placeholder, std::invalid_argument);
  EXPECT_TRUE(std::isnan(QELExpToDouble(undefinedInteger)));
  EXPECT_TRUE(std::isnan(QELExpToDouble(undefined)));
  EXPECT_TRUE(std::isnan(QELExpToDouble(placeholder)));
}

// --- fractions from parts, their parts, product and quotient ---------------------------

TEST_F(NumbersTest, FractionsFromPartsHoldTheQuotientAndShowTheirParts) {
  Operands draw(Seed() + 1);
  for (int i = 0; i < 400; ++i) {
    const Ring n = i % 17 == 0 ? Ring(0.0) : draw.Dyadic(10, 900);
    const Ring d = draw.NonZeroDyadic(10, 900);
    SCOPED_TRACE(FieldTest::Hex(n) + " / " + FieldTest::Hex(d));
    const Field f = QELExpFloatFieldExtensionFromParts(n, d);
    EXPECT_EQ(Value(f), Ratio(Value(n), Value(d)));
    EXPECT_TRUE(IsNormalised(f));
    // The parts as documented: value = Sign() x numerator / denominator.
    const Ring& shownNumerator = QELExpNumeratorOf(f);
    const Ring& shownDenominator = QELExpDenominatorOf(f);
    EXPECT_GE(Value(shownNumerator), 0);
    EXPECT_GT(Value(shownDenominator), 0);
    EXPECT_EQ(f.Sign() * Ratio(Value(shownNumerator), Value(shownDenominator)), Value(f));
  }
  EXPECT_THROW(QELExpFloatFieldExtensionFromParts(Ring(1.0), Ring(0.0)), std::domain_error);
  EXPECT_THROW(QELExpFloatFieldExtensionFromParts(Ring(0.0), Ring(-0.0)), std::domain_error);
  EXPECT_TRUE(FieldTest::IsCanonicalZero(QELExpFloatFieldExtensionFromParts(Ring(0.0), Ring(-3.0))));
  // A fraction built from a double is not normalised; its parts read all the same.
  const Field built(-0.375);
  EXPECT_EQ(Value(QELExpNumeratorOf(built)), mpq_class(3, 8));
  EXPECT_EQ(Value(QELExpDenominatorOf(built)), 1);
}

TEST_F(NumbersTest, FractionProductAndQuotientAreExact) {
  Operands draw(Seed() + 2);
  for (int i = 0; i < 400; ++i) {
    const Field a = draw.Fraction();
    const Field b = draw.Fraction();
    SCOPED_TRACE(Hex(a) + "\n" + Hex(b));
    const Field p = a * b;
    EXPECT_EQ(Value(p), Value(a) * Value(b));
    EXPECT_TRUE(IsNormalised(p));
    if (b.IsZero()) {
      EXPECT_THROW(a / b, std::domain_error);
      continue;
    }
    const Field q = a / b;
    EXPECT_EQ(Value(q), Value(a) / Value(b));
    EXPECT_TRUE(IsNormalised(q));
    // The operands alias the result's inputs: a x a, b / b.
    EXPECT_EQ(Value(b * b), Value(b) * Value(b));
    EXPECT_EQ(b / b, Field(1.0));
  }
  EXPECT_TRUE(FieldTest::IsCanonicalZero(Field(0.0) / Field(-7.0)));
  EXPECT_TRUE(FieldTest::IsCanonicalZero(Field(-7.0) * Field(0.0)));
  // 1/3 x 3 = 1 although no common factor is ever cancelled.
  const Field third = Field(1.0) / Field(3.0);
  EXPECT_EQ(third * Field(3.0), Field(1.0));
  EXPECT_EQ(Value(third / third / third), 3);
}

// --- negation and three-way comparison ----------------------------------------------------

TEST_F(NumbersTest, DyadicNegationIsExactAndKeepsTheRepresentation) {
  Operands draw(Seed() + 3);
  for (int i = 0; i < 200; ++i) {
    const Ring x = i == 0 ? Ring(0.0) : draw.Dyadic();
    const Ring n = -x;
    EXPECT_EQ(Value(n), -Value(x)) << FieldTest::Hex(x);
    EXPECT_EQ(FieldTest::Words(n), FieldTest::Words(x));
    EXPECT_EQ(FieldTest::Exponent(n), FieldTest::Exponent(x));
  }
  EXPECT_EQ((-Ring()).Sign(), QELExpSignUndefined);
  Ring x(3.0);
  x = -x;  // the operand is the target
  EXPECT_EQ(x, Ring(-3.0));
}

std::partial_ordering Expected(const mpq_class& a, const mpq_class& b) {
  const int c = cmp(a, b);
  return c < 0 ? std::partial_ordering::less : c > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent;
}

TEST_F(NumbersTest, ThreeWayComparisonFollowsTheExactOrder) {
  Operands draw(Seed() + 4);
  for (int i = 0; i < 400; ++i) {
    const Ring a = draw.Dyadic(6, 100);
    // Every third pair: the same value in another representation.
    const Ring b = i % 3 == 0 ? RingAccess::Make(Oracle::FromMpz(Value(RingAccess::Mantissa(a))), FieldTest::Exponent(a))
                              : draw.Dyadic(6, 100);
    SCOPED_TRACE(FieldTest::Hex(a) + " <=> " + FieldTest::Hex(b));
    EXPECT_EQ(a <=> b, Expected(Value(a), Value(b)));
    EXPECT_EQ(b <=> a, Expected(Value(b), Value(a)));
    const Field f = draw.Fraction();
    const Field g = i % 3 == 0 ? Field(f) : draw.Fraction();
    EXPECT_EQ(std::partial_ordering(f <=> g), Expected(Value(f), Value(g))) << Hex(f) << " <=> " << Hex(g);
  }
  // A number without a value is unordered, even against itself.
  const Ring undefined;
  EXPECT_EQ(undefined <=> Ring(1.0), std::partial_ordering::unordered);
  EXPECT_EQ(Ring(-1.0) <=> undefined, std::partial_ordering::unordered);
  EXPECT_EQ(undefined <=> undefined, std::partial_ordering::unordered);
  // A double meets a dyadic number exactly, as the other comparisons do.
  EXPECT_EQ(Ring(0.1) <=> 0.1, std::partial_ordering::equivalent);
  EXPECT_EQ(0.5 <=> Ring(0.25), std::partial_ordering::greater);
}

// --- hashes ---------------------------------------------------------------------------

constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;

/// The value modulo the prime by GMP, negatives as prime - residue; 314159
/// where the prime divides the reduced denominator (runs of ones in the words
/// make such denominators often: 2^64 - 8 is 8 times the prime).
std::size_t ResidueHash(const mpq_class& v) {
  const mpz_class p(std::to_string(kPrime));
  mpq_class a = abs(v);
  a.canonicalize();
  mpz_class inverse;
  mpz_class h = 314159;
  if (mpz_invert(inverse.get_mpz_t(), a.get_den().get_mpz_t(), p.get_mpz_t()) != 0) h = (a.get_num() % p) * inverse % p;
  if (sgn(v) < 0 && h != 0) h = p - h;
  return static_cast<std::size_t>(std::stoull(h.get_str()));
}

TEST_F(NumbersTest, HashIsTheValueModuloTheMersennePrime) {
  Operands draw(Seed() + 5);
  for (int i = 0; i < 300; ++i) {
    const Big x = draw.BigInteger(20);
    EXPECT_EQ(QELExpHash(x), ResidueHash(mpq_class(Value(x)))) << Oracle::Hex(x);
    const Ring r = draw.Dyadic(20, 3000);
    EXPECT_EQ(QELExpHash(r), ResidueHash(Value(r))) << FieldTest::Hex(r);
    const Field f = draw.Fraction();
    EXPECT_EQ(QELExpHash(f), ResidueHash(Value(f))) << Hex(f);
  }
  EXPECT_EQ(QELExpHash(Big(12345)), 12345u);
  EXPECT_EQ(QELExpHash(Ring(0.0)), 0u);
}

TEST_F(NumbersTest, EqualValuesHashAlikeWhateverTheRepresentation) {
  Operands draw(Seed() + 6);
  // The prime itself and its square, as common factors of both parts.
  const Ring prime = QELExpFloatRingExtensionFromInteger(kPrime);
  const Ring primeSquared = prime * prime;
  for (int i = 0; i < 300; ++i) {
    const Ring n = draw.Dyadic(6, 200);
    const Ring d = draw.NonZeroDyadic(6, 200);
    const Field f = QELExpFloatFieldExtensionFromParts(n, d);
    const Ring common = i % 3 == 0 ? prime : i % 3 == 1 ? primeSquared : draw.NonZeroDyadic(4, 50);
    // The same value with a common factor in both parts, never cancelled.
    const Field g = QELExpFloatFieldExtensionFromParts(n * common, d * common);
    ASSERT_EQ(Value(f), Value(g));
    EXPECT_EQ(QELExpHash(f), QELExpHash(g)) << Hex(f) << "\n" << Hex(g);
    // A dyadic number, the integer it may be and the fractions equal to it.
    const Ring cleaned = RingAccess::Make(Oracle::FromMpz(Value(RingAccess::Mantissa(n))), FieldTest::Exponent(n));
    EXPECT_EQ(QELExpHash(n), QELExpHash(cleaned));
    EXPECT_EQ(QELExpHash(n), QELExpHash(QELExpFloatFieldExtensionFromFloatRingExtension(n)));
    EXPECT_EQ(QELExpHash(n), QELExpHash(QELExpFloatFieldExtensionFromParts(n * common, common)));
  }
  const Big k = QELExpBigIntegerFromInteger(std::int64_t{-1} << 40);
  EXPECT_EQ(QELExpHash(k), QELExpHash(QELExpFloatRingExtensionFromBigInteger(k)));
  EXPECT_EQ(QELExpHash(k), QELExpHash(Field(-0x1p40)));
  // A prime in the reduced denominator: one fixed hash, equal for equal values.
  const Field overPrime = QELExpFloatFieldExtensionFromParts(Ring(3.0), prime);
  EXPECT_EQ(QELExpHash(overPrime), QELExpHash(overPrime * Field(5.0) / Field(5.0)));
  EXPECT_EQ(QELExpHash(overPrime), QELExpHash(QELExpFloatFieldExtensionFromParts(Ring(3.0) * prime, primeSquared)));
  // std::hash serves the unordered containers.
  std::unordered_set<Field> set{Field(0.5), Field(1.0) / Field(2.0), Field(0.25) + Field(0.25)};
  EXPECT_EQ(set.size(), 1u);
  EXPECT_EQ(std::hash<Ring>{}(Ring(2.0)), QELExpHash(Big(2)));
}

// --- correctly rounded doubles ----------------------------------------------------------

struct Direction {
  std::float_round_style style;
  mpfr_rnd_t mpfr;
  const char* name;
};
constexpr Direction kDirections[] = {{std::round_to_nearest, MPFR_RNDN, "to nearest"},
                                     {std::round_toward_zero, MPFR_RNDZ, "toward zero"},
                                     {std::round_toward_infinity, MPFR_RNDU, "upward"},
                                     {std::round_toward_neg_infinity, MPFR_RNDD, "downward"}};

/// MPFR's double for an exact rational: one rounding to 53 bits in the
/// double's exponent range, subnormals by mpfr_subnormalize, as MPFR's manual
/// emulates IEEE double.
double MpfrDouble(const mpq_class& v, mpfr_rnd_t rnd) {
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  mpfr_t r;
  mpfr_init2(r, 53);
  int t = mpfr_set_q(r, v.get_mpq_t(), rnd);
  t = mpfr_subnormalize(r, t, rnd);
  const double d = mpfr_get_d(r, rnd);
  mpfr_clear(r);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return d;
}

/// Bit for bit, so that the sign of a zero counts.
::testing::AssertionResult SameDouble(double got, double expected) {
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hexfloat << got << " instead of " << expected;
}

template <class Number>
void ExpectRoundedEverywhere(const Number& x, const mpq_class& exact) {
  for (const Direction& d : kDirections) {
    EXPECT_TRUE(SameDouble(QELExpToDouble(x, d.style), MpfrDouble(exact, d.mpfr))) << d.name;
  }
}

TEST_F(NumbersTest, DoublesAreCorrectlyRoundedInEveryDirection) {
  Operands draw(Seed() + 7);
  for (int i = 0; i < 1500; ++i) {
    const Big x = draw.BigInteger(40);
    SCOPED_TRACE(Oracle::Hex(x));
    ExpectRoundedEverywhere(x, mpq_class(Value(x)));
  }
  for (int i = 0; i < 3000; ++i) {
    // Exponents across the subnormal range, the normal range and beyond.
    const Ring r = draw.Dyadic(8, 1200);
    SCOPED_TRACE(FieldTest::Hex(r));
    ExpectRoundedEverywhere(r, Value(r));
  }
  for (int i = 0; i < 1500; ++i) {
    const Field f = i % 2 == 0 ? draw.Fraction()
                               : QELExpFloatFieldExtensionFromParts(draw.Dyadic(20, 1100), draw.NonZeroDyadic(20, 1100));
    SCOPED_TRACE(Hex(f));
    ExpectRoundedEverywhere(f, Value(f));
  }
}

TEST_F(NumbersTest, DoublesAtTheRoundingEdges) {
  const auto power = [](long k) { return RoundingOracle::Scaled(mpq_class(1), k); };
  // Values on and next to a tie, at the ends of the subnormal range and of
  // the double range; each also negated.
  const mpq_class cases[] = {
      power(53) + 1,                          // a tie: the even neighbour 2^53
      power(53) + 3,                          // a tie: the even neighbour 2^53 + 4
      power(53) + 1 + power(-200),            // just above the tie
      power(1024) - power(970),               // halfway from the largest double to 2^1024
      power(1024) - power(970) - power(-50),  // just below that
      power(1024),                            // beyond the range
      mpq_class(DBL_MAX),
      power(-1075),                           // half the smallest subnormal: a tie with zero
      power(-1075) + power(-1200),
      power(-1076),
      power(-1074) * 3 / 2,                   // a tie between two subnormals
      power(-1022) - power(-1075),            // halfway below the smallest normal
      mpq_class(1, 3),
      mpq_class(2, 3) * power(-1060),
  };
  for (const mpq_class& v : cases) {
    for (const mpq_class& signedValue : {v, mpq_class(-v)}) {
      SCOPED_TRACE(signedValue.get_str(16));
      // The same value as a fraction of two integers.
      const mpq_class c(signedValue);
      const Field f = QELExpFloatFieldExtensionFromParts(
          RingAccess::Make(Oracle::FromMpz(c.get_num()), 0), RingAccess::Make(Oracle::FromMpz(c.get_den()), 0));
      ExpectRoundedEverywhere(f, c);
      if (c.get_den() == 1) ExpectRoundedEverywhere(Oracle::FromMpz(c.get_num()), c);
    }
  }
  EXPECT_TRUE(SameDouble(QELExpToDouble(Big(0)), 0.0));
  EXPECT_TRUE(SameDouble(QELExpToDouble(Ring(-0.0), std::round_toward_neg_infinity), 0.0));
  EXPECT_THROW(QELExpToDouble(Ring(1.0), std::round_indeterminate), std::invalid_argument);
}

TEST_F(NumbersTest, DoublesIgnoreTheCallersRoundingMode) {
  Operands draw(Seed() + 8);
  std::vector<Field> fractions;
  std::vector<Ring> dyadics;
  for (int i = 0; i < 200; ++i) {
    fractions.push_back(draw.Fraction());
    dyadics.push_back(draw.Dyadic(8, 1200));
  }
  for (const RoundingOracle::Mode& mode : RoundingOracle::kModes) {
    SCOPED_TRACE(mode.name);
    for (std::size_t i = 0; i < fractions.size(); ++i) {
      double got[2];
      {
        RoundingOracle::ScopedRoundingMode scoped(mode.mode);
        got[0] = QELExpToDouble(fractions[i]);
        got[1] = QELExpToDouble(dyadics[i], std::round_toward_zero);
      }
      EXPECT_TRUE(SameDouble(got[0], MpfrDouble(Value(fractions[i]), MPFR_RNDN)));
      EXPECT_TRUE(SameDouble(got[1], MpfrDouble(Value(dyadics[i]), MPFR_RNDZ)));
    }
  }
}

}  // namespace
