// Expressions that read as exact are exact or do not compile: nothing on the
// library's numbers silently runs on a double or narrows an integer. The
// compile-time half is requires-expressions; the run-time half checks the
// inline additions against GMP.
#include "oracle/GmpOracle.h"
#include "support/ArenaFixture.h"

#include <QELExpBigIntegerTS.h>
#include <QELExpFloatFieldExtensionTS.h>
#include <QELExpFloatRingExtensionTS.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

namespace {

using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

// Each concept asks only whether the expression compiles for const operands. Implicit conversions
// count, so an operator reached by way of double would satisfy it, and that is what the negated
// assertions below rule out.
template <class A, class B>
concept Multipliable = requires(const A& a, const B& b) { a * b; };
template <class A, class B>
concept Divisible = requires(const A& a, const B& b) { a / b; };
template <class A, class B>
concept Addable = requires(const A& a, const B& b) { a + b; };
template <class A, class B>
concept Subtractable = requires(const A& a, const B& b) { a - b; };
template <class A, class B>
concept Ordered = requires(const A& a, const B& b) {
  // Both directions have to compile, so a negated Ordered says that at least one of them does not.
  a < b;
  a > b;
};
template <class A, class B>
concept LessOrEqual = requires(const A& a, const B& b) { a <= b; };
template <class A, class B>
concept GreaterOrEqual = requires(const A& a, const B& b) { a >= b; };
template <class A, class B>
concept EqualityComparable = requires(const A& a, const B& b) { a == b; };
// The condition of ?: converts to bool in the way an if does, so even an explicit conversion
// operator would be found here.
template <class T>
concept Testable = requires(const T& a) { a ? 0 : 1; };
template <class T>
concept Negatable = requires(const T& a) { !a; };
template <class T, class U>
concept Conjoinable = requires(const T& a, const U& b) { a && b; };
template <class T>
concept Printable = requires(std::ostream& out, const T& a) { out << a; };

// The fraction: no product, quotient, truth value or text through its
// estimate; no mixed arithmetic or order with other types; exact <=, >=, -a.
static_assert(!Multipliable<Field, Field> && !Multipliable<Field, double> && !Multipliable<double, Field> &&
              !Multipliable<Field, int> && !Multipliable<Field, Ring>);
// A fraction converts implicitly to double, so unless something prevents it, f / g would compile
// as a quotient of two estimates.
static_assert(!Divisible<Field, Field> && !Divisible<Field, double> && !Divisible<int, Field>);
// && converts each side to bool on its own, so the fraction is tried on the left and on the right.
static_assert(!Testable<Field> && !Negatable<Field> && !Conjoinable<Field, bool> && !Conjoinable<bool, Field>);
static_assert(!std::is_constructible_v<bool, Field>, "static_cast<bool> would test the estimate");
static_assert(!Printable<Field>, "without the text companion there is no stream output");
static_assert(!Ordered<Field, double> && !Ordered<double, Field> && !Ordered<int, Field>,
              "0.5 < f would compare the estimate");
static_assert(!LessOrEqual<double, Field> && !GreaterOrEqual<Field, double> && !EqualityComparable<double, Field> &&
              !EqualityComparable<Field, int>);
static_assert(!Addable<Field, double> && !Addable<double, Field> && !Subtractable<Field, double> &&
              !Subtractable<int, Field>);
// The counterpart of the refusals: the same concepts hold for two fractions, so a failure above
// comes from the operand types and not from a concept that nothing satisfies.
static_assert(Addable<Field, Field> && Subtractable<Field, Field> && Ordered<Field, Field> &&
              EqualityComparable<Field, Field>);
static_assert(std::is_same_v<decltype(std::declval<const Field&>() <= std::declval<const Field&>()), bool>);
static_assert(std::is_same_v<decltype(std::declval<const Field&>() >= std::declval<const Field&>()), bool>);
// The result type is the point. A minus applied through the conversion to double would compile as
// well, but its type would be double.
static_assert(std::is_same_v<decltype(-std::declval<const Field&>()), Field>);
static_assert(std::is_same_v<decltype(+std::declval<const Field&>()), Field>);
static_assert(std::is_constructible_v<double, Field> && std::is_convertible_v<Field, double>,
              "the estimate stays available");

// Construction never rounds or narrows on the way in; int and double stay.
template <class Number, class... Exact>
constexpr bool kBuiltFrom = (std::is_constructible_v<Number, Exact> && ...);
// A type passes only if both direct and implicit construction are refused, and one accepted type
// in the list makes the whole constant false.
template <class Number, class... Inexact>
constexpr bool kNotBuiltFrom = ((!std::is_constructible_v<Number, Inexact> && !std::is_convertible_v<Inexact, Number>) &&
                                ...);
static_assert(kBuiltFrom<Big, int, short, unsigned short, signed char, char, bool, QELExpSign_t>);
// unsigned int is refused alone because values from 2^31 up do not fit an int; together with a
// sign it is accepted as a word, as the next assertion shows.
static_assert(kNotBuiltFrom<Big, long, long long, unsigned int, unsigned long, unsigned long long, float, double,
                            long double>);
static_assert(std::is_constructible_v<Big, unsigned int, QELExpSign_t> && std::is_constructible_v<Big, int, QELExpSign_t>);
static_assert(!std::is_constructible_v<Big, unsigned long, QELExpSign_t> &&
              !std::is_constructible_v<Big, double, QELExpSign_t>);
static_assert(std::is_constructible_v<Big, unsigned int, unsigned int, QELExpSign_t>);
// Each word position is tried with a 64-bit argument separately, since a single unguarded position
// would be enough to cut a value down.
static_assert(!std::is_constructible_v<Big, std::uint64_t, unsigned int, QELExpSign_t> &&
              !std::is_constructible_v<Big, unsigned int, std::uint64_t, QELExpSign_t>);
// unsigned int is accepted here, unlike for the big integer, because a double holds every 32-bit
// integer exactly.
static_assert(kBuiltFrom<Ring, double, float, int, unsigned int, short>);
// long is refused whatever its width, so the same source compiles or fails alike on platforms with
// a 32-bit and a 64-bit long.
static_assert(kNotBuiltFrom<Ring, long, long long, unsigned long, unsigned long long, long double>);
static_assert(kBuiltFrom<Field, double, float, int, unsigned int>);
static_assert(kNotBuiltFrom<Field, long, long long, unsigned long long, long double>);
// Wider integers enter through named functions instead of constructors, and each function returns
// its own number type.
static_assert(std::is_same_v<decltype(QELExpBigIntegerFromInteger(std::int64_t{0})), Big>);
static_assert(std::is_same_v<decltype(QELExpFloatRingExtensionFromInteger(std::uint64_t{0})), Ring>);
static_assert(std::is_same_v<decltype(QELExpFloatFieldExtensionFromInteger(0LL)), Field>);

// The dyadic number gains <= and >=; it has no text without the companion.
static_assert(LessOrEqual<Ring, Ring> && GreaterOrEqual<Ring, Ring> && !Printable<Ring> && !Printable<Big>);

using Oracle::Value;

class ExactnessTest : public ArenaTest {};

// Recipes, so every case is built inside the test's arena.
struct FieldCase {
  const char* name;
  Field (*make)();
};

// Doubles just above 1 are 2^-52 apart, so the added 2^-60 vanishes in the estimate and this value
// ties with One() there.
Field OnePlusTiny() { return Field(1.0) + Field(0x1p-60); }
Field One() { return Field(1.0); }
// The mirror image below zero, where the value with the larger magnitude is the smaller one.
Field MinusOneMinusTiny() { return Field(-1.0) - Field(0x1p-60); }
Field MinusOne() { return Field(-1.0); }
Field ThreeQuartersBuilt() { return Field(0.75); }
// The same value as ThreeQuartersBuilt, reached by an addition, so the pair must compare equal
// even if numerator and denominator differ.
Field ThreeQuartersSummed() { return Field(0.5) + Field(0.25); }
Field Zero() { return Field(0.0); }
// A negative zero must behave as the plain zero, both in comparisons and when negated.
Field NegativeZero() { return Field(-0.0); }
Field SmallestSubnormal() { return Field(0x1p-1074); }
// A copy is normalised: its denominator is a power of two far from 1.
Field TwoTo300PlusOne() { return Field(Field(0x1p300)) + Field(1.0); }
Field TwoTo300() { return Field(Field(0x1p300)); }
// The value is 43/64 - 2^-200, which needs a numerator of 200 bits over 2^200. That spreads it
// over several words, far beyond the 53 bits of an estimate.
Field LongNumerator() { return Field(1.0) - Field(0x1p-2) - Field(0x1p-4) - Field(0x1p-6) - Field(0x1p-200); }

const FieldCase kFields[] = {
    {"1 + 2^-60", OnePlusTiny},        {"1", One},
    {"-1 - 2^-60", MinusOneMinusTiny}, {"-1", MinusOne},
    {"0.75", ThreeQuartersBuilt},      {"0.5 + 0.25", ThreeQuartersSummed},
    {"+0", Zero},                      {"-0", NegativeZero},
    {"2^-1074", SmallestSubnormal},    {"2^300 + 1 (normalised)", TwoTo300PlusOne},
    {"2^300 (normalised)", TwoTo300},  {"1 - 2^-2 - 2^-4 - 2^-6 - 2^-200", LongNumerator},
};

// The first block fixes the one pair whose estimates tie. The loops then compare all 144 ordered
// pairs of the table, each case also with itself, against GMP.
TEST_F(ExactnessTest, FractionOrderIsExactWhereTheEstimatesTie) {
  // The trap this closes: through the estimates both a > one and a <= one held.
  {
    const Field a = OnePlusTiny(), one = One();
    // An ASSERT, because the checks below show nothing about exactness unless the two estimates
    // really are equal.
    ASSERT_EQ(static_cast<double>(a), static_cast<double>(one));
    EXPECT_TRUE(a > one);
    EXPECT_FALSE(a <= one);
    EXPECT_TRUE(a >= one);
    EXPECT_TRUE(one <= a);
    EXPECT_FALSE(one >= a);
  }
  for (const FieldCase& x : kFields) {
    for (const FieldCase& y : kFields) {
      SCOPED_TRACE(testing::Message() << x.name << " against " << y.name);
      // Both operands are built anew for each pair, so nothing an earlier comparison did to a
      // value can carry over.
      const Field a = x.make(), b = y.make();
      const mpq_class va = Value(a), vb = Value(b);
      EXPECT_EQ(a <= b, va <= vb);
      EXPECT_EQ(a >= b, va >= vb);
      // The operands are const, but their values are read again to show that comparing them did
      // not rescale them into something else.
      EXPECT_EQ(Value(a), va) << "operands unchanged";
      EXPECT_EQ(Value(b), vb);
    }
  }
}

TEST_F(ExactnessTest, FractionNegationIsExactAndNormalised) {
  for (const FieldCase& x : kFields) {
    SCOPED_TRACE(x.name);
    const Field a = x.make();
    const mpq_class v = Value(a);
    const Field n = -a;
    EXPECT_EQ(Value(n), -v);
    // sgn gives -1, 0 or 1, so this also requires a zero to keep sign 0 after the negation.
    EXPECT_EQ(n.Sign(), -sgn(v));
    EXPECT_EQ(Value(a), v) << "operand unchanged";
    const QELExpFloatRingExtensionTS& numerator = Oracle::FieldAccess::Numerator(n);
    const QELExpFloatRingExtensionTS& denominator = Oracle::FieldAccess::Denominator(n);
    // The fraction carries its sign itself, so negating must not leave a negative numerator, also
    // when the operand was negative.
    EXPECT_GE(numerator.Sign(), 0);
    EXPECT_EQ(denominator.Sign(), QELExpSignPositive);
    if (v == 0) {
      // The canonical zero: 0.0 over 1.0.
      EXPECT_EQ(Oracle::RingAccess::Exponent(numerator), -1074);
      EXPECT_EQ(Oracle::RingAccess::Exponent(denominator), -52);
    }
    // Negating twice must give back an equal value. Equality compares values, so the stored parts
    // may differ from those of a.
    EXPECT_TRUE(-n == a);
    EXPECT_EQ(Value(+a), v);
  }
}

struct RingCase {
  const char* name;
  Ring (*make)();
};

Ring RingOnePlusTiny() { return Ring(1.0) + Ring(0x1p-80); }
Ring RingOne() { return Ring(1.0); }
Ring RingOneCleaned() { return Ring(1.0) * Ring(1.0); }
// The double 0.1 is not exactly a tenth. Its exact square needs more than 53 bits and lies
// slightly above the double 0.01, by less than 1e-18, so this case and the next must compare as
// different.
Ring RingTenthSquared() { return Ring(0.1) * Ring(0.1); }
Ring RingHundredth() { return Ring(0.01); }
// -2^1800 lies far outside the range of a double, which ends just below 2^1024, so a comparison by
// way of double could not represent it.
Ring RingMinusHuge() { return Ring(-0x1p900) * Ring(0x1p900); }
Ring RingZero() { return Ring(0.0); }
// A zero left over from a cancellation; it must compare equal to the zero built from 0.0.
Ring RingZeroOtherExponent() { return Ring(0.5) - Ring(0.5); }

const RingCase kRings[] = {
    {"1 + 2^-80", RingOnePlusTiny},    {"1", RingOne},        {"1 (cleaned)", RingOneCleaned},
    {"0.1 x 0.1", RingTenthSquared},   {"0.01", RingHundredth}, {"-2^1800", RingMinusHuge},
    {"0", RingZero},                   {"0.5 - 0.5", RingZeroOtherExponent},
};

// Runs all 64 ordered pairs. The expected answers come from GMP rationals, so values that are
// equal but were built in different ways have to satisfy both operators.
TEST_F(ExactnessTest, DyadicLessOrEqualAndGreaterOrEqualAreExact) {
  for (const RingCase& x : kRings) {
    for (const RingCase& y : kRings) {
      SCOPED_TRACE(testing::Message() << x.name << " against " << y.name);
      const Ring a = x.make(), b = y.make();
      EXPECT_EQ(a <= b, Value(a) <= Value(b));
      EXPECT_EQ(a >= b, Value(a) >= Value(b));
    }
  }
}

TEST_F(ExactnessTest, DyadicLessOrEqualFollowsLessAndEqualForUndefinedValues) {
  // Two undefined values that differ compare as -2: each is below the other,
  // so each is also at most the other, and neither is at least the other.
  const Ring a = Oracle::MakeRing({5}, QELExpSignUndefined, 0);
  const Ring b = Oracle::MakeRing({7}, QELExpSignUndefined, 40);
  // compare() is not antisymmetric here: it answers -2 in both directions. The expectations below
  // depend on that, hence the ASSERT.
  ASSERT_EQ(a.compare(b), QELExpSignUndefined);
  ASSERT_EQ(b.compare(a), QELExpSignUndefined);
  EXPECT_TRUE(a <= b && b <= a);
  // b <= a holds while a >= b does not, so for undefined values >= cannot be replaced by <= with
  // its operands exchanged.
  EXPECT_FALSE(a >= b || b >= a);
  const Ring u, v;
  EXPECT_TRUE(u <= v && u >= v) << "two default-constructed values are equal";
}

// Each value through every integer type that holds it.
template <class T>
void CheckInteger(T v) {
  // Goes through decimal text because mpz_class has no constructor from long long. A char is
  // promoted to int by std::to_string and so yields its number, not a character.
  const mpz_class expected(std::to_string(v));
  SCOPED_TRACE(testing::Message() << std::to_string(v) << " as a " << sizeof(T) << "-byte "
                                  << (std::is_signed_v<T> ? "signed" : "unsigned") << " integer");
  const Big big = QELExpBigIntegerFromInteger(v);
  EXPECT_EQ(Value(big), expected);
  const QELExpDigitVector& words = Oracle::BigIntegerAccess::Digits(big);
  EXPECT_EQ(big.Sign(), sgn(expected)) << "normal form: sign";
  // Zero must have no words, and any other value must end in a non-zero word; an empty vector is
  // accepted only when the expected value is 0.
  EXPECT_TRUE(words.empty() ? expected == 0 : words.back() != 0) << "normal form: no zero top word";
  // No double may be involved on the way: 2^53 + 1 is among the inputs and would come back as
  // 2^53.
  EXPECT_EQ(Value(QELExpFloatRingExtensionFromInteger(v)), mpq_class(expected));
  EXPECT_EQ(Value(QELExpFloatFieldExtensionFromInteger(v)), mpq_class(expected));
}

template <class T>
void CheckIfRepresentable(std::int64_t v) {
  // Non-negative values are compared as unsigned 64-bit numbers, because the maximum of a 64-bit
  // unsigned type would turn negative as int64_t. Negative values need a signed type and its
  // minimum: -1 is skipped for unsigned short, and 2147483647 is skipped for short.
  if (v >= 0 ? static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())
             : std::is_signed_v<T> && v >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
    CheckInteger(static_cast<T>(v));
  }
}

template <class T>
void CheckLimits() {
  // For unsigned types the minimum is 0 and coincides with the third call.
  CheckInteger(std::numeric_limits<T>::min());
  CheckInteger(std::numeric_limits<T>::max());
  CheckInteger(static_cast<T>(0));
  CheckInteger(static_cast<T>(1));
}

TEST_F(ExactnessTest, CompanionConstructionFromIntegersIsExact) {
  constexpr std::int64_t kTwo32 = std::int64_t{1} << 32, kTwo53 = std::int64_t{1} << 53;
  // Word and double boundaries; 2^40 + 5 is the value the int constructor
  // would have cut down to 5.
  const std::int64_t values[] = {0,          1,          -1,         -2147483647 - 1, 2147483647,  kTwo32 - 1,
                                 kTwo32,     -kTwo32,    kTwo32 + 1, (std::int64_t{1} << 40) + 5, kTwo53,
                                 kTwo53 + 1, -kTwo53 - 1, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t v : values) {
    CheckIfRepresentable<signed char>(v);
    CheckIfRepresentable<short>(v);
    CheckIfRepresentable<int>(v);
    // long and long long are separate types even where both have 64 bits, so each has to find its
    // own way through the overloads.
    CheckIfRepresentable<long>(v);
    CheckIfRepresentable<long long>(v);
    CheckIfRepresentable<unsigned short>(v);
    CheckIfRepresentable<unsigned int>(v);
    CheckIfRepresentable<unsigned long>(v);
    CheckIfRepresentable<unsigned long long>(v);
  }
  // The limits add what the int64_t table cannot hold, such as 2^64 - 1. Plain char is signed or
  // unsigned depending on the platform, and its limits follow.
  CheckLimits<char>();
  CheckLimits<short>();
  CheckLimits<int>();
  CheckLimits<unsigned int>();
  CheckLimits<long long>();
  CheckLimits<unsigned long long>();
  CheckInteger(std::numeric_limits<std::uint64_t>::max() - 1);
  // 2^63 + 1 uses the top bit and the lowest bit of 64. A detour through a signed integer would
  // make it negative, and a double would round it to 2^63.
  CheckInteger((std::uint64_t{1} << 63) + 1);
}

}  // namespace
