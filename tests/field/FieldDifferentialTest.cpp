// Fraction addition, subtraction and comparison against exact values from
// GMP, on seeded random operands: fractions built from doubles of every kind,
// quotients of two doubles, normalised copies and shifted forms of them, and
// the results of earlier operations. Every operand carries its value as an
// mpq_class computed by GMP alone, and every result is checked for that value
// and for the normalised form (non-negative parts, the canonical zero, a sign
// that is 0 exactly when the numerator is).
//
// The seed is fixed; pass --gtest_random_seed=N to run with another one.
#include "FieldTestSupport.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace FieldTest;
using Oracle::Value;

constexpr std::uint64_t kFixedSeed = 0xf1e1dd1ff;

std::uint64_t Seed() {
  const int flag = GTEST_FLAG_GET(random_seed);
  return flag != 0 ? static_cast<std::uint64_t>(flag) : kFixedSeed;
}

class FieldDifferentialTest : public ArenaTest {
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

// Finite doubles drawn by kind, so that the rare kinds are common here.
double RandomDouble(std::mt19937_64& rng) {
  const std::uint64_t bits = rng();
  const std::uint64_t sign = bits & 0x8000000000000000;
  const std::uint64_t fraction = bits & 0x000FFFFFFFFFFFFF;
  auto make = [&](std::uint64_t biased, std::uint64_t f) { return std::bit_cast<double>(sign | (biased << 52) | f); };
  switch (rng() % 10) {
    case 0: return make(0, fraction);                 // subnormal
    case 1: return make(0, fraction & 0xFFFFFFFF);    // subnormal, zero top word
    case 2: return make(1 + rng() % 4, fraction);     // tiny normal
    case 3: return make(2046 - rng() % 4, fraction);  // huge
    case 4: return make(0, 0);                        // +0.0 or -0.0
    case 5: return make(1023 + rng() % 64 - 32, fraction & ~((std::uint64_t{1} << (rng() % 53)) - 1));  // few bits
    case 6: {
      static constexpr double kNamed[] = {DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1.0, 0x1p300};
      const double x = kNamed[rng() % 5];
      return sign ? -x : x;
    }
    default: return make(1023 + rng() % 600 - 300, fraction);  // ordinary magnitudes
  }
}

// A fraction and its exact value, computed by GMP from the inputs alone.
struct Operand {
  Field f;
  mpq_class v;
};

Operand FromDouble(double x) { return {Field(x), mpq_class(x)}; }

// x / y with both parts as the dyadic conversion builds them: a denominator
// that is no power of two, so cross-multiplication has real work to do.
Operand Quotient(double x, double y) {
  const int sign = x == 0.0 ? 0 : (std::signbit(x) != std::signbit(y) ? -1 : 1);
  Operand r{Raw(Ring(std::abs(x)), Ring(std::abs(y)), sign), mpq_class(std::abs(x)) / mpq_class(std::abs(y))};
  if (sign < 0) r.v = -r.v;
  return r;
}

Operand RandomOperand(std::mt19937_64& rng) {
  const double x = RandomDouble(rng);
  switch (rng() % 5) {
    case 0: {
      double y = 0.0;
      while (y == 0.0) y = RandomDouble(rng);
      return Quotient(x, y);
    }
    case 1: {  // the normalised copy
      const Field source(x);
      return {Field(source), mpq_class(x)};
    }
    case 2: {  // shifted: other exponents, same value
      Operand r = FromDouble(x);
      r.f.ShiftExponents(static_cast<int>(rng() % 2001) - 1000);
      return r;
    }
    default: return FromDouble(x);
  }
}

std::size_t WordCount(const Field& f) { return Words(Num(f)).size() + Words(Den(f)).size(); }

// Value, sign and normalised form of a result.
::testing::AssertionResult IsExactResult(const Field& r, const mpq_class& expected) {
  if (auto n = IsNormalised(r); !n) return n;
  if (r.Sign() != sgn(expected)) return ::testing::AssertionFailure() << "sign " << r.Sign() << " of " << Hex(r);
  if (Value(r) != expected) return ::testing::AssertionFailure() << "value of " << Hex(r);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult OrderAgrees(const Field& a, const Field& b, int expected) {
  const int k = a.compare(b);
  if (k != expected) return ::testing::AssertionFailure() << "compare gave " << k << ", expected " << expected;
  if ((a == b) != (k == 0) || (a != b) != (k != 0) || (a < b) != (k < 0) || (a > b) != (k > 0)) {
    return ::testing::AssertionFailure() << "an operator disagrees with compare " << k;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(FieldDifferentialTest, RandomSumsDifferencesAndComparisons) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  std::vector<Operand> pool;
  for (int i = 0; i < 48; ++i) pool.push_back(RandomOperand(rng));

  for (int step = 0; step < 6000; ++step) {
    const Operand& a = pool[rng() % pool.size()];
    const Operand& b = pool[rng() % pool.size()];
    SCOPED_TRACE(testing::Message() << "step " << step << ": a = " << Hex(a.f) << ", b = " << Hex(b.f));
    const Field aBefore = Raw(Num(a.f), Den(a.f), a.f.Sign());
    const Field bBefore = Raw(Num(b.f), Den(b.f), b.f.Sign());
    Operand sum{a.f + b.f, a.v + b.v};
    Operand difference{a.f - b.f, a.v - b.v};
    ASSERT_TRUE(IsExactResult(sum.f, sum.v)) << "a + b";
    ASSERT_TRUE(IsExactResult(difference.f, difference.v)) << "a - b";
    ASSERT_TRUE(OrderAgrees(a.f, b.f, sgn(mpq_class(a.v - b.v))));
    ASSERT_TRUE(OrderAgrees(sum.f, difference.f, sgn(mpq_class(sum.v - difference.v))));
    ASSERT_TRUE(SameRepr(a.f, aBefore));
    ASSERT_TRUE(SameRepr(b.f, bBefore));
    // Results feed later steps while they stay short; a fresh operand otherwise.
    Operand& slot = pool[rng() % pool.size()];
    Operand& pick = rng() % 2 ? sum : difference;
    slot = WordCount(pick.f) <= 48 ? std::move(pick) : RandomOperand(rng);
  }
}

TEST_F(FieldDifferentialTest, LongChainsKeepRenormalising) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed ^ 0xc4a1);
  struct Chain {
    const char* name;
    int length;
    Operand (*term)(std::mt19937_64&);
  };
  const Chain chains[] = {
      // Doubles of every kind: the numerator spans the whole double range.
      {"doubles", 3000, [](std::mt19937_64& r) { return FromDouble(RandomDouble(r)); }},
      // Exponents around either edge of the window, so that many results are
      // shifted one way or the other.
      {"near the window edges", 3000,
       [](std::mt19937_64& r) {
         const int k = static_cast<int>(r() % 61) + 120;
         return FromDouble(std::ldexp(static_cast<double>(r() >> 11), r() % 2 ? k : -k));
       }},
      // Quotients: the denominator grows with every term.
      {"quotients", 150,
       [](std::mt19937_64& r) {
         double y = 0.0;
         while (y == 0.0) y = std::ldexp(static_cast<double>(r() >> 11), static_cast<int>(r() % 200) - 100);
         return Quotient(std::ldexp(static_cast<double>(r() >> 11), static_cast<int>(r() % 200) - 100), y);
       }},
      {"mixed", 600, RandomOperand},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.name);
    Operand s = FromDouble(0.0);
    std::vector<std::pair<Operand, bool>> terms;  // the term, and whether it was added
    for (int i = 0; i < c.length; ++i) {
      const bool add = rng() % 3 != 0;
      terms.emplace_back(c.term(rng), add);
      const Operand& t = terms.back().first;
      s.f = add ? s.f + t.f : s.f - t.f;
      s.v = add ? mpq_class(s.v + t.v) : mpq_class(s.v - t.v);
      if (auto r = IsExactResult(s.f, s.v); !r) {
        FAIL() << "term " << i << (add ? " added: " : " subtracted: ") << Hex(t.f) << "\n" << r.message();
      }
    }
    // Undoing every term, in another order, cancels exactly.
    std::shuffle(terms.begin(), terms.end(), rng);
    Operand back = s;
    for (const auto& [t, added] : terms) {
      back.f = added ? back.f - t.f : back.f + t.f;
      back.v = added ? mpq_class(back.v - t.v) : mpq_class(back.v + t.v);
      ASSERT_TRUE(IsExactResult(back.f, back.v));
    }
    EXPECT_TRUE(IsCanonicalZero(back.f));
  }
}

TEST_F(FieldDifferentialTest, ExactCancellationGivesTheCanonicalZero) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed ^ 0x0ca9ce1);
  const Field zero(0.0);
  for (int i = 0; i < 1000; ++i) {
    const Operand a = RandomOperand(rng);
    const Operand b = RandomOperand(rng);
    SCOPED_TRACE(testing::Message() << "a = " << Hex(a.f) << ", b = " << Hex(b.f));
    const Field negated = zero - a.f;
    ASSERT_TRUE(IsExactResult(negated, -a.v));
    EXPECT_TRUE(IsCanonicalZero(a.f - a.f));
    EXPECT_TRUE(IsCanonicalZero(a.f + negated));
    EXPECT_TRUE(IsCanonicalZero(negated + a.f));
    // The same value through another denominator.
    const Field roundTrip = (a.f + b.f) - b.f;
    ASSERT_TRUE(IsExactResult(roundTrip, a.v));
    EXPECT_TRUE(OrderAgrees(roundTrip, a.f, 0));
    EXPECT_TRUE(IsCanonicalZero(roundTrip - a.f));
    EXPECT_TRUE(IsCanonicalZero((a.f - b.f) + (b.f - a.f)));
  }
}

TEST_F(FieldDifferentialTest, EqualValuesInDifferentRepresentationsCompareEqual) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed ^ 0xe9a1);
  for (int i = 0; i < 800; ++i) {
    const Operand a = RandomOperand(rng);
    if (a.v == 0) continue;
    // Both parts times one odd dyadic number: a different denominator, not
    // only a different exponent.
    double m = 0.0;
    while (m == 0.0) m = std::abs(RandomDouble(rng));
    const Ring factor(m);
    std::vector<Field> forms;
    forms.push_back(Raw(Num(a.f), Den(a.f), a.f.Sign()));
    forms.push_back(a.f);  // normalised copy
    forms.push_back(Raw(Num(a.f), Den(a.f), a.f.Sign()));
    forms.back().ShiftExponents(static_cast<int>(rng() % 2001) - 1000);
    forms.push_back(Raw(Num(a.f) * factor, Den(a.f) * factor, a.f.Sign()));
    forms.push_back(forms.back());  // and its normalised copy
    // A neighbour: a plus a tiny fraction of itself.
    const Field tiny = Raw(Num(a.f), Den(a.f) * Ring(0x1p200), a.f.Sign());
    const Field neighbour = a.f + tiny;
    const int above = a.v > 0 ? 1 : -1;
    for (const Field& f : forms) {
      SCOPED_TRACE(Hex(f));
      ASSERT_EQ(Value(f), a.v);
      for (const Field& g : forms) ASSERT_TRUE(OrderAgrees(f, g, 0)) << Hex(g);
      ASSERT_TRUE(OrderAgrees(neighbour, f, above));
      ASSERT_TRUE(OrderAgrees(f, neighbour, -above));
      EXPECT_TRUE(IsExactResult(f - a.f, 0));
      EXPECT_TRUE(IsExactResult(f + f, 2 * a.v));
    }
  }
}

}  // namespace
