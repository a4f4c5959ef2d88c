// Every dyadic operator against exact values from GMP, on seeded random
// operands: doubles of every kind, sums with far-apart exponents, long
// products built by repeated multiplication, and comparisons of near-equal
// values. Besides the value, each result's form is checked: products are clean
// and trimmed, sums are plain copies when an operand is zero and cleaned
// otherwise.
//
// The seed is fixed; pass --gtest_random_seed=N to run with another one.
#include "RingTestSupport.h"
#include "integer/Thresholds.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using Oracle::Value;
using RingTest::BigIntegerAccess;
using RingTest::Brief;
using RingTest::Exponent;
using RingTest::IsCleanAndTrimmed;
using RingTest::Ring;
using RingTest::RingAccess;
using RingTest::SameRepr;
using RingTest::Words;

constexpr std::uint64_t kFixedSeed = 0x51a7e5eed;

std::uint64_t Seed() {
  const int flag = GTEST_FLAG_GET(random_seed);
  return flag != 0 ? static_cast<std::uint64_t>(flag) : kFixedSeed;
}

int Sgn(const mpq_class& v) { return sgn(v); }

class RingDifferentialTest : public ArenaTest {
 protected:
  // Called between iterations, when no number is alive: a reset per
  // iteration would cost a fresh 16 MiB block each time.
  static void RecycleArena() {
    if (WordsInUse() > QELExpDetail::kBlockWords / 2) ResetArena();
  }
};

// Doubles drawn by kind, so that the rare kinds are common here.
double RandomDouble(std::mt19937_64& rng) {
  const std::uint64_t bits = rng();
  const std::uint64_t sign = bits & 0x8000000000000000;
  const std::uint64_t fraction = bits & 0x000FFFFFFFFFFFFF;
  auto make = [&](std::uint64_t biased, std::uint64_t f) { return std::bit_cast<double>(sign | (biased << 52) | f); };
  switch (rng() % 10) {
    case 0: return make(0, fraction);                 // subnormal
    case 1: return make(0, fraction & 0xFFFFFFFF);    // subnormal with a zero top word
    case 2: return make(1 + rng() % 3, fraction);     // bottom of the normal range
    case 3: return make(2046 - rng() % 3, fraction);  // top of the range
    case 4: return make(0, 0);                        // +0.0 or -0.0
    case 5: return make(1023 + rng() % 8, fraction & ~((std::uint64_t{1} << (rng() % 52)) - 1));  // few bits
    case 6: {
      static constexpr double kNamed[] = {DBL_MAX, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1.0, 0x1p40};
      return sign ? -kNamed[rng() % 5] : kNamed[rng() % 5];
    }
    default: return make(900 + rng() % 250, fraction);  // ordinary magnitudes
  }
}

// The form a sum or difference must have, the left operand tested first: a
// plain copy of b for 0 + b, the cleaned negation of b for 0 - b, a plain copy
// of a when b is zero; otherwise cleaned and trimmed, on the smaller exponent or 32 k
// above it, or a zero that keeps the smaller exponent.
::testing::AssertionResult HasSumForm(const Ring& a, const Ring& b, const Ring& r, bool subtract) {
  if (a.IsZero() && !subtract) return SameRepr(r, b);
  if (a.IsZero()) {
    // The negation of b with its zero low words moved into the exponent; its
    // top is left as it was.
    const std::vector<unsigned int> wb = Words(b);
    std::size_t k = 0;
    while (k < wb.size() && wb[k] == 0) ++k;
    if (k == wb.size()) return RingTest::HasRepr(r, QELExpSignZero, {}, Exponent(b));
    const QELExpSign_t negated = b.Sign() == QELExpSignPositive ? QELExpSignNegative : QELExpSignPositive;
    return RingTest::HasRepr(r, negated,
                             std::vector<unsigned int>(wb.begin() + static_cast<std::ptrdiff_t>(k), wb.end()),
                             Exponent(b) + 32 * static_cast<int>(k));
  }
  if (b.IsZero()) return SameRepr(r, a);
  const int low = std::min(Exponent(a), Exponent(b));
  if (r.IsZero()) {
    if (Exponent(r) == low && Words(r).empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "zero " << Brief(r) << " should keep exponent " << low;
  }
  const std::int64_t lift = std::int64_t{Exponent(r)} - low;
  if (lift < 0 || lift % 32 != 0) {
    return ::testing::AssertionFailure() << "exponent of " << Brief(r) << " is not " << low << " + 32k";
  }
  return IsCleanAndTrimmed(r);
}

// Checks a + b, a - b, the compound forms and the comparison against GMP.
void CheckSumsAndCompare(const Ring& a, const Ring& b) {
  SCOPED_TRACE(testing::Message() << "a = " << Brief(a) << "\nb = " << Brief(b));
  const mpq_class va = Value(a);
  const mpq_class vb = Value(b);
  const Ring sum = a + b;
  const Ring difference = a - b;
  EXPECT_EQ(Value(sum), va + vb) << "sum " << Brief(sum);
  EXPECT_EQ(Value(difference), va - vb) << "difference " << Brief(difference);
  EXPECT_TRUE(HasSumForm(a, b, sum, false));
  EXPECT_TRUE(HasSumForm(a, b, difference, true));
  Ring x = a;
  x += b;
  EXPECT_TRUE(SameRepr(x, sum));
  x = a;
  x -= b;
  EXPECT_TRUE(SameRepr(x, difference));

  const int expected = Sgn(va - vb);
  EXPECT_EQ(static_cast<int>(a.compare(b)), expected);
  EXPECT_EQ(static_cast<int>(b.compare(a)), -expected);
  EXPECT_EQ(a == b, expected == 0);
  EXPECT_EQ(a != b, expected != 0);
  EXPECT_EQ(a < b, expected < 0);
  EXPECT_EQ(a > b, expected > 0);
}

// Checks a * b against GMP, its form and exponent residue, and that it is the
// cleaned schoolbook product of the mantissas.
void CheckProduct(const Ring& a, const Ring& b, const Ring& product) {
  SCOPED_TRACE(testing::Message() << "a = " << Brief(a) << "\nb = " << Brief(b));
  EXPECT_EQ(Value(product), Value(a) * Value(b)) << Brief(product);
  if (a.IsZero() || b.IsZero()) {
    EXPECT_TRUE(RingTest::HasRepr(product, QELExpSignZero, {}, -1074));
    return;
  }
  EXPECT_TRUE(IsCleanAndTrimmed(product));
  const std::int64_t s = std::int64_t{Exponent(a)} + Exponent(b);
  EXPECT_EQ(((Exponent(product) - s) % 32 + 32) % 32, 0) << Brief(product);
  EXPECT_TRUE(
      SameRepr(product, RingAccess::Make(RingAccess::Mantissa(a) * RingAccess::Mantissa(b), static_cast<int>(s))));
}

TEST_F(RingDifferentialTest, DoublesOfEveryKind) {
  const std::uint64_t seed = Seed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    const double x = RandomDouble(rng);
    double y = RandomDouble(rng);
    if (i % 8 == 0) y = -x;  // exact cancellation in the sum
    if (i % 8 == 1) y = x;   // and in the difference
    SCOPED_TRACE(testing::Message() << std::hexfloat << x << " and " << y);
    const Ring a(x);
    const Ring b(y);
    ASSERT_EQ(Value(a), mpq_class(x));
    ASSERT_EQ(Value(b), mpq_class(y));
    CheckSumsAndCompare(a, b);
    CheckProduct(a, b, a * b);
    Ring p = a;
    p *= b;
    EXPECT_TRUE(SameRepr(p, a * b));
    RecycleArena();
  }
}

// Random words, some with zero words at either end, with exponents up to
// 80000 bits apart.
Ring RandomRaw(Oracle::WordSource& source, int exponent) {
  std::mt19937_64& rng = source.Engine();
  std::vector<unsigned int> w = source.Words(1 + rng() % 6);
  w[rng() % w.size()] |= 1u;  // a sign of +-1 needs a non-zero word
  if (rng() % 4 == 0) w.insert(w.begin(), 1 + rng() % 2, 0u);
  if (rng() % 4 == 0) w.push_back(0);
  const unsigned pick = static_cast<unsigned>(rng() % 8);
  const QELExpSign_t sign = pick == 0 ? QELExpSignZero : pick < 5 ? QELExpSignPositive : QELExpSignNegative;
  if (sign == QELExpSignZero) w.clear();
  return Oracle::MakeRing(w, sign, exponent);
}

TEST_F(RingDifferentialTest, SumsWithFarApartExponents) {
  const std::uint64_t seed = Seed() + 1;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::mt19937_64& rng = source.Engine();
  for (int i = 0; i < 1500; ++i) {
    const int ea = static_cast<int>(rng() % 200001) - 100000;
    const int spread = (i % 3 == 0) ? 80000 : (i % 3 == 1) ? 300 : 33;
    const int eb = ea + static_cast<int>(rng() % static_cast<std::uint64_t>(2 * spread + 1)) - spread;
    const Ring a = RandomRaw(source, ea);
    const Ring b = RandomRaw(source, eb);
    CheckSumsAndCompare(a, b);
    RecycleArena();
  }
}

TEST_F(RingDifferentialTest, LongProductsBuiltByRepeatedMultiplication) {
  const std::uint64_t seed = Seed() + 2;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    // A product tree over 4096 non-zero doubles: the top levels have operands
    // of 400 words and more, so they split, one to three levels deep.
    std::vector<Ring> level;
    while (level.size() < 4096) {
      const double d = RandomDouble(rng);
      if (d != 0.0) level.emplace_back(d);
    }
    std::size_t shorterAtTop = 0;
    while (level.size() > 1) {
      shorterAtTop = std::min(Words(level[0]).size(), Words(level[1]).size());
      std::vector<Ring> next;
      for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
        const Ring& a = level[i];
        const Ring& b = level[i + 1];
        Ring product = a * b;
        CheckProduct(a, b, product);
        if (level.size() <= 8) CheckSumsAndCompare(a, b);
        next.push_back(std::move(product));
      }
      level = std::move(next);
    }
    // From 1600 words on, the halves of the halves still split.
    EXPECT_GE(shorterAtTop, 4 * QELExpDetail::kSplitThresholdWords);

    // Squares of a long number, and a long number times a short one.
    const Ring& x = level.front();
    const Ring y = x * Ring(RandomDouble(rng) + 1.0);
    CheckProduct(x, Ring(-3.0), x * Ring(-3.0));
    Ring square = x;
    square *= square;
    CheckProduct(x, x, square);
    CheckProduct(y, x, y * x);
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

TEST_F(RingDifferentialTest, SquaringChainAcrossTheThreshold) {
  const std::uint64_t seed = Seed() + 3;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::vector<unsigned int> w = source.Words(150);
  w.front() |= 1;
  w.back() |= 1;
  QELExpSThreadAllocatorLifeCycle_AddRef();
  {
    Ring x = Oracle::MakeRing(w, QELExpSignNegative, -4000);
    // 150, 300, 600, 1200, 2400 words: the last three square by the split.
    for (int step = 0; step < 5; ++step) {
      const Ring before = x;
      x *= x;
      CheckProduct(before, before, x);
    }
  }
  QELExpSThreadAllocatorLifeCycle_Release();
}

TEST_F(RingDifferentialTest, CompareNearEqualValues) {
  const std::uint64_t seed = Seed() + 4;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::mt19937_64& rng = source.Engine();
  for (int i = 0; i < 1500; ++i) {
    std::vector<unsigned int> w = source.Words(1 + rng() % 5);
    w.front() |= 1;
    const QELExpSign_t sign = rng() % 2 ? QELExpSignPositive : QELExpSignNegative;
    const int e = static_cast<int>(rng() % 4001) - 2000;
    const Ring a = Oracle::MakeRing(w, sign, e);
    // An equal value in another representation: k zero words below, the
    // exponent 32 k lower, and maybe a zero word on top.
    const int k = static_cast<int>(rng() % 3);
    std::vector<unsigned int> shifted(static_cast<std::size_t>(k), 0u);
    shifted.insert(shifted.end(), w.begin(), w.end());
    if (rng() % 2) shifted.push_back(0);
    const Ring same = Oracle::MakeRing(shifted, sign, e - 32 * k);
    // One unit far below the lowest bit, added or taken away.
    const Ring tiny = Oracle::MakeRing({1}, rng() % 2 ? QELExpSignPositive : QELExpSignNegative,
                                       e - 1 - static_cast<int>(rng() % 100));
    const Ring near = a + tiny;
    CheckSumsAndCompare(a, same);
    CheckSumsAndCompare(a, near);
    CheckSumsAndCompare(same, near);
    RecycleArena();
  }
}

// Operands for the paths a sum or a product takes by length: up to four words
// of result in 128 bits, up to 8, 16 and 32 on the stack, longer ones in
// place. Any stored sign but 0, the undefined -2 among them; zero words at
// either end, and now and then no words at all.
Ring RandomPathOperand(Oracle::WordSource& source, int exponent) {
  std::mt19937_64& rng = source.Engine();
  static constexpr std::size_t kLengths[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 31, 33, 48, 70};
  std::vector<unsigned int> w = source.Words(kLengths[rng() % std::size(kLengths)] - rng() % 2);
  if (rng() % 6 == 0) w.insert(w.begin(), 1 + rng() % 2, 0u);
  if (rng() % 6 == 0) w.push_back(0);
  if (rng() % 40 == 0) w.clear();
  static constexpr QELExpSign_t kSigns[] = {QELExpSignPositive, QELExpSignNegative, QELExpSignUndefined};
  return Oracle::MakeRing(w, kSigns[rng() % (rng() % 4 == 0 ? 3 : 2)], exponent);
}

mpz_class MagnitudeOf(const Ring& x) { return Oracle::Magnitude(RingAccess::Mantissa(x)); }

std::uint64_t Capacity(const Ring& x) { return BigIntegerAccess::Digits(RingAccess::Mantissa(x)).capacity(); }

QELExpSign_t Flipped(QELExpSign_t s) {
  return s == QELExpSignPositive ? QELExpSignNegative : s == QELExpSignNegative ? QELExpSignPositive : s;
}

// What a sum or a difference of operands with non-zero signs must leave, from
// the rows of the big integer operators applied to the aligned magnitudes
// (computed by GMP): the representation, the storage the result keeps, and
// the words requested (the shifted mantissa, then the engine unless the
// magnitudes cancel).
struct ExpectedResult {
  QELExpSign_t sign;
  std::vector<unsigned int> words;
  int exponent;
  std::uint64_t capacity;
  std::uint64_t requested;
};

// The clean form of sign x magnitude x 2^exponent, with `request` words of storage.
ExpectedResult Cleaned(QELExpSign_t sign, const mpz_class& magnitude, int exponent, std::uint64_t request,
                       std::uint64_t requested) {
  if (magnitude == 0) return {QELExpSignZero, {}, exponent, 0, requested};
  std::vector<unsigned int> w = Oracle::Words(magnitude);
  std::size_t k = 0;
  while (w[k] == 0) ++k;
  w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(k));
  return {sign, w, exponent + 32 * static_cast<int>(k), request, requested};
}

ExpectedResult ExpectedSum(const Ring& a, const Ring& b, bool subtract) {
  const int ea = Exponent(a);
  const int eb = Exponent(b);
  const int e = std::min(ea, eb);
  const std::uint64_t d = static_cast<std::uint64_t>(std::abs(ea - eb));
  const std::uint64_t shifted = (ea > eb ? Words(a).size() : Words(b).size()) + d / 32 + (d % 32 != 0);
  const std::uint64_t la = ea > eb ? shifted : Words(a).size();
  const std::uint64_t lb = eb > ea ? shifted : Words(b).size();
  const std::uint64_t shiftRequest = d != 0 ? shifted : 0;
  const std::uint64_t engine = std::max(la, lb) + 1;
  const mpz_class ma = MagnitudeOf(a) << static_cast<mp_bitcnt_t>(ea - e);
  const mpz_class mb = MagnitudeOf(b) << static_cast<mp_bitcnt_t>(eb - e);
  const QELExpSign_t sa = a.Sign();
  const QELExpSign_t sb = b.Sign();
  if ((sa == sb) != subtract) return Cleaned(sa, ma + mb, e, engine, shiftRequest + engine);
  const int c = cmp(ma, mb);
  if (c == 0) return {QELExpSignZero, {}, e, 0, shiftRequest};
  if (c > 0) return Cleaned(sa, ma - mb, e, engine, shiftRequest + engine);
  return Cleaned(subtract ? Flipped(sa) : sb, mb - ma, e, engine, shiftRequest + engine);
}

::testing::AssertionResult Matches(const char* what, const Ring& r, std::uint64_t requested,
                                   const ExpectedResult& e) {
  ::testing::AssertionResult repr = RingTest::HasRepr(r, e.sign, e.words, e.exponent);
  if (!repr) return repr << " (" << what << ")";
  if (Capacity(r) != e.capacity) {
    return ::testing::AssertionFailure() << what << ": keeps " << Capacity(r) << " words of storage, expected "
                                         << e.capacity;
  }
  if (requested != e.requested) {
    return ::testing::AssertionFailure() << what << ": requested " << requested << " words, expected "
                                         << e.requested;
  }
  return ::testing::AssertionSuccess();
}

// Exponent differences that reach every alignment: none, bits only, whole
// words, words and bits, and wide gaps.
int RandomGap(std::mt19937_64& rng) {
  const int words = static_cast<int>(rng() % 4);
  int gap = 0;
  switch (rng() % 5) {
    case 0: gap = 0; break;
    case 1: gap = 1 + static_cast<int>(rng() % 31); break;
    case 2: gap = 32 * (1 + words); break;
    case 3: gap = 32 * words + 1 + static_cast<int>(rng() % 63); break;
    default: gap = static_cast<int>(rng() % 3000); break;
  }
  return rng() % 2 ? gap : -gap;
}

TEST_F(RingDifferentialTest, SumsOnEveryPathKeepTheirRowsAndRequests) {
  const std::uint64_t seed = Seed() + 5;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::mt19937_64& rng = source.Engine();
  for (int i = 0; i < 6000; ++i) {
    const int ea = static_cast<int>(rng() % 2001) - 1000;
    const Ring a = RandomPathOperand(source, ea);
    Ring b = RandomPathOperand(source, ea + RandomGap(rng));
    // Equal and nearly equal aligned magnitudes, for the cancellations.
    if (i % 7 == 0) b = Oracle::MakeRing(Words(a), rng() % 2 ? a.Sign() : Flipped(a.Sign()), ea);
    if (i % 7 == 1) {
      std::vector<unsigned int> w(1 + rng() % 2, 0u);
      const std::vector<unsigned int> wa = Words(a);
      w.insert(w.end(), wa.begin(), wa.end());
      b = Oracle::MakeRing(w, rng() % 2 ? a.Sign() : Flipped(a.Sign()), ea - 32 * static_cast<int>(w.size() - wa.size()));
    }
    SCOPED_TRACE(testing::Message() << "a = " << RingTest::Hex(a) << "\nb = " << RingTest::Hex(b));
    for (const bool subtract : {false, true}) {
      Ring r;
      const std::uint64_t requested = WordsRequested([&] { r = subtract ? a - b : a + b; });
      EXPECT_TRUE(Matches(subtract ? "a - b" : "a + b", r, requested, ExpectedSum(a, b, subtract)));
    }
    // compare asks for what the difference asks for when the signs are equal
    // and the exponents differ, and for nothing otherwise.
    const ExpectedResult difference = ExpectedSum(a, b, true);
    const int sa = a.Sign();
    const int sb = b.Sign();
    int expected = sa > sb ? 1 : sa < sb ? -1 : 0;
    std::uint64_t expectedRequest = 0;
    if (sa == sb && Exponent(a) == Exponent(b)) {
      const int c = cmp(MagnitudeOf(a), MagnitudeOf(b));
      expected = sa > 0 ? (c > 0) - (c < 0) : (c < 0) - (c > 0);
    } else if (sa == sb) {
      expected = difference.sign;
      expectedRequest = difference.requested;
    }
    int got = 0;
    EXPECT_EQ(WordsRequested([&] { got = a.compare(b); }), expectedRequest) << "compare's requests";
    EXPECT_EQ(got, expected) << "compare";
    RecycleArena();
  }
}

TEST_F(RingDifferentialTest, SchoolbookProductsOnEveryPathKeepTheirRowsAndRequests) {
  const std::uint64_t seed = Seed() + 6;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Oracle::WordSource source(seed);
  std::mt19937_64& rng = source.Engine();
  for (int i = 0; i < 6000; ++i) {
    const Ring a = RandomPathOperand(source, static_cast<int>(rng() % 2001) - 1000);
    const Ring b = RandomPathOperand(source, static_cast<int>(rng() % 2001) - 1000);
    SCOPED_TRACE(testing::Message() << "a = " << RingTest::Hex(a) << "\nb = " << RingTest::Hex(b));
    const QELExpSign_t sa = a.Sign();
    const QELExpSign_t sb = b.Sign();
    const QELExpSign_t sign = sa == QELExpSignUndefined || sb == QELExpSignUndefined
                                  ? QELExpSignUndefined
                                  : static_cast<QELExpSign_t>(static_cast<int>(sa) * static_cast<int>(sb));
    const std::uint64_t request = Words(a).size() + Words(b).size();
    const ExpectedResult expected =
        Cleaned(sign, MagnitudeOf(a) * MagnitudeOf(b), Exponent(a) + Exponent(b), request, request);
    Ring r;
    const std::uint64_t requested = WordsRequested([&] { r = a * b; });
    EXPECT_TRUE(Matches("a * b", r, requested, expected));
    RecycleArena();
  }
}

}  // namespace
