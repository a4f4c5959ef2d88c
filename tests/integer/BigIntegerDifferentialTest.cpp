// Randomized comparison of big integer arithmetic with GMP: +, -, *, their
// compound forms and the signed comparison, over many thousands of operand
// pairs of mixed sizes from empty to a few thousand words, built from the
// words that expose carry and borrow faults, with zero top words, equal and
// nearly equal magnitudes, and every pair of the signs -2, -1, 0, +1.
//
// GMP has no sign -2, and its values cannot tell a stored +1 from a zero
// magnitude: the operators' sign rules decide the sign and which operand is
// copied, GMP the magnitude. Where both operands carry ordinary signs, the
// value is also checked directly against GMP's own arithmetic.
#include <QELExpBigIntegerTS.h>

#include "integer/WordKernels.h"
#include "oracle/GmpOracle.h"
#include "support/ArenaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QELEXP_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELEXP_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

using Big = QELExpBigIntegerTS;
using Oracle::BigIntegerAccess;
using Words = std::vector<unsigned int>;

#ifdef QELEXP_TEST_UNDER_ASAN
// The same paths, fewer of them: the sanitizers slow the word loops down.
constexpr int kSmallPairs = 20000;
constexpr int kMediumPairs = 4000;
constexpr int kLargePairs = 160;
constexpr int kMixedPairs = 1500;
#else
constexpr int kSmallPairs = 40000;
constexpr int kMediumPairs = 8000;
constexpr int kLargePairs = 400;
constexpr int kMixedPairs = 3000;
#endif

constexpr std::size_t kLargestSize = 3000;
constexpr int kSigns[] = {-2, -1, 0, 1};

Words WordsOf(const Big& x) {
  const QELExpDigitVector& d = BigIntegerAccess::Digits(x);
  return {d.begin(), d.end()};
}

bool Trimmed(const Big& x) {
  const QELExpDigitVector& d = BigIntegerAccess::Digits(x);
  return d.empty() || d.back() != 0;
}

bool Normal(const Big& x) {
  const int s = x.Sign();
  if (s == 0) return BigIntegerAccess::Size(x) == 0;
  return (s == 1 || s == -1) && BigIntegerAccess::Size(x) != 0 && Trimmed(x);
}

int Flip(int s) { return s == 1 ? -1 : s == -1 ? 1 : s; }

int Sgn(int c) { return (c > 0) - (c < 0); }

/// What the operators' rules promise for one operation: the sign, the
/// magnitude (from GMP), the operand whose words are copied as they are (or
/// none: the engine and the product trim), and the words requested.
struct Expected {
  int sign;
  mpz_class magnitude;
  const Big* copied;
  std::uint64_t words;
};

Expected Copy(int sign, const Big& x) {
  return {sign, Oracle::Magnitude(x), &x, BigIntegerAccess::Size(x)};
}

Expected SumOrDifference(const Big& a, const Big& b, bool subtract) {
  const int sa = a.Sign();
  const int sb = b.Sign();
  if (sb == 0) return Copy(sa, a);
  if (sa == 0) return Copy(subtract ? Flip(sb) : sb, b);
  const mpz_class ma = Oracle::Magnitude(a);
  const mpz_class mb = Oracle::Magnitude(b);
  const std::uint64_t engine = std::max(BigIntegerAccess::Size(a), BigIntegerAccess::Size(b)) + 1;
  if ((sa == sb) != subtract) return {sa, ma + mb, nullptr, engine};
  const int c = cmp(ma, mb);
  if (c == 0) return {0, 0, nullptr, 0};
  if (c > 0) return {sa, ma - mb, nullptr, engine};
  return {subtract ? Flip(sa) : sb, mb - ma, nullptr, engine};
}

Expected Product(const Big& a, const Big& b) {
  const int sa = a.Sign();
  const int sb = b.Sign();
  if (sa == 0 || sb == 0) return {0, 0, nullptr, 0};
  const int sign = (sa == -2 || sb == -2) ? -2 : sa * sb;
  return {sign, Oracle::Magnitude(a) * Oracle::Magnitude(b), nullptr,
          BigIntegerAccess::Size(a) + BigIntegerAccess::Size(b)};
}

int ExpectedComparison(const Big& a, const Big& b) {
  const int sa = a.Sign();
  const int sb = b.Sign();
  if (sa != sb) return sa > sb ? 1 : -1;
  if (sa == 0) return 0;
  const int c = Sgn(cmp(Oracle::Magnitude(a), Oracle::Magnitude(b)));
  return sa > 0 ? c : -c;
}

::testing::AssertionResult Matches(const char* what, const Big& r, const Expected& e) {
  auto failure = [&] {
    return ::testing::AssertionFailure()
           << what << ": got sign " << static_cast<int>(r.Sign()) << ", " << BigIntegerAccess::Size(r)
           << " words, expected sign " << e.sign << ": ";
  };
  if (static_cast<int>(r.Sign()) != e.sign) return failure() << "wrong sign";
  if (Oracle::Magnitude(r) != e.magnitude) {
    return failure() << "wrong magnitude " << Oracle::Hex(r) << ", expected " << e.magnitude.get_str(16);
  }
  if (e.copied != nullptr && WordsOf(r) != WordsOf(*e.copied)) {
    return failure() << "not an exact copy of " << Oracle::Hex(*e.copied);
  }
  if (e.copied == nullptr && !Trimmed(r)) return failure() << "zero top word left: " << Oracle::Hex(r);
  if (BigIntegerAccess::Digits(r).capacity() != e.words) {
    return failure() << "capacity " << BigIntegerAccess::Digits(r).capacity() << ", expected " << e.words;
  }
  return ::testing::AssertionSuccess();
}

enum class Op { kAdd, kSubtract, kMultiply };
constexpr Op kOps[] = {Op::kAdd, Op::kSubtract, Op::kMultiply};
constexpr const char* kOpNames[] = {"a + b", "a - b", "a * b"};
constexpr const char* kCompoundNames[] = {"x += b", "x -= b", "x *= b"};
constexpr const char* kAliasNames[] = {"x += x", "x -= x", "x *= x"};

Expected ExpectedOf(Op op, const Big& a, const Big& b) {
  return op == Op::kMultiply ? Product(a, b) : SumOrDifference(a, b, op == Op::kSubtract);
}

Big Apply(Op op, const Big& a, const Big& b) {
  if (op == Op::kAdd) return a + b;
  if (op == Op::kSubtract) return a - b;
  return a * b;
}

void ApplyInPlace(Op op, Big& x, const Big& b) {
  if (op == Op::kAdd) {
    x += b;
  } else if (op == Op::kSubtract) {
    x -= b;
  } else {
    x *= b;
  }
}

mpz_class GmpApply(Op op, const mpz_class& a, const mpz_class& b) {
  if (op == Op::kAdd) return a + b;
  if (op == Op::kSubtract) return a - b;
  return a * b;
}

enum class SizeClass { kSmall, kMedium, kLarge, kMixed };

/// Operand pairs: sizes by class, words from the carry-exposing source, and
/// the relations between the two operands that reach the cancellations.
class PairSource {
 public:
  explicit PairSource(std::uint64_t seed) : words_(seed) {}

  struct Pair {
    Words a;
    Words b;
    int signA;
    int signB;
  };

  Pair Next(SizeClass sizes, int index) {
    Pair p;
    if (sizes == SizeClass::kMixed) {
      // A short operand against a long one, either way round; sometimes the
      // long one is the short one under a long run of zero top words.
      p.a = Operand(Roll(7));
      const std::size_t m = Size(sizes);
      if (Roll(5) == 0) {
        p.b = p.a;
        p.b.resize(std::max(m, p.b.size()), 0u);
      } else {
        p.b = Operand(m);
      }
      if (Roll(2) == 0) std::swap(p.a, p.b);
    } else {
      const std::size_t n = Size(sizes);
      std::size_t m = Size(sizes);
      switch (Roll(8)) {
        case 0:
          m = n;
          break;
        case 1:
          m = n + 1;
          break;
        default:
          break;
      }
      p.a = Operand(n);
      switch (Roll(10)) {
        case 0:
        case 1:
          p.b = p.a;  // equal magnitudes
          break;
        case 2:
          p.b = p.a;  // nearly equal: the difference is tiny and trims deeply
          if (!p.b.empty()) p.b[Roll(2) == 0 ? 0 : Roll(p.b.size())] ^= 1u << Roll(32);
          break;
        default:
          p.b = Operand(m);
          break;
      }
    }
    if (Roll(6) == 0) p.a.resize(p.a.size() + 1 + Roll(3), 0u);
    if (Roll(6) == 0) p.b.resize(p.b.size() + 1 + Roll(3), 0u);
    // Every pair of signs in turn, so each size class sees all sixteen.
    p.signA = kSigns[index % 4];
    p.signB = kSigns[(index / 4) % 4];
    // A zero sign usually comes without words; sometimes it keeps them, and
    // they must then be ignored.
    if (p.signA == 0 && Roll(2) == 0) p.a.clear();
    if (p.signB == 0 && Roll(2) == 0) p.b.clear();
    return p;
  }

 private:
  // The source's runs of zeros often reach the top word; keep most operands
  // trimmed, so that normal pairs dominate, and add zero top words on purpose.
  Words Operand(std::size_t n) {
    Words w = words_.Words(n);
    if (!w.empty() && w.back() == 0 && Roll(4) != 0) w.back() = 1u << Roll(32);
    return w;
  }

  std::size_t Roll(std::size_t n) { return static_cast<std::size_t>(words_.Engine()() % n); }

  // Geometric within each class, so every order of magnitude is visited.
  std::size_t Size(SizeClass sizes) {
    switch (sizes) {
      case SizeClass::kSmall:
        return Roll(7);
      case SizeClass::kMedium:
        return Geometric(4.0, 200.0);
      case SizeClass::kLarge:
        return Geometric(200.0, static_cast<double>(kLargestSize));
      case SizeClass::kMixed:
        return Geometric(4.0, static_cast<double>(kLargestSize));
    }
    return 0;
  }

  std::size_t Geometric(double low, double high) {
    std::uniform_real_distribution<double> u(std::log(low), std::log(high));
    return static_cast<std::size_t>(std::exp(u(words_.Engine())));
  }

  Oracle::WordSource words_;
};

/// Coverage, reported at the end and checked so that a change to the
/// generator cannot quietly drop a kind of case.
struct Coverage {
  int pairs = 0;
  std::size_t largest = 0;
  unsigned signPairs = 0;
  int cancellations = 0;
  int zeroTopWords = 0;
  int normalPairs = 0;
  static constexpr int kBuckets = 14;
  int sizeBuckets[kBuckets] = {};  // by bit length of the longer operand's size

  void Add(const Coverage& c) {
    pairs += c.pairs;
    largest = std::max(largest, c.largest);
    signPairs |= c.signPairs;
    cancellations += c.cancellations;
    zeroTopWords += c.zeroTopWords;
    normalPairs += c.normalPairs;
    for (int i = 0; i < kBuckets; ++i) sizeBuckets[i] += c.sizeBuckets[i];
  }

  void Count(const Big& a, const Big& b) {
    ++pairs;
    const std::size_t n = std::max(BigIntegerAccess::Size(a), BigIntegerAccess::Size(b));
    largest = std::max(largest, n);
    int bucket = 0;
    for (std::size_t s = n; s != 0 && bucket < kBuckets - 1; s >>= 1) ++bucket;
    ++sizeBuckets[bucket];
    const auto index = [](int s) {
      return static_cast<unsigned>(std::find(std::begin(kSigns), std::end(kSigns), s) - std::begin(kSigns));
    };
    signPairs |= 1u << (4 * index(a.Sign()) + index(b.Sign()));
    if (a.Sign() != 0 && b.Sign() != 0 && Oracle::Magnitude(a) == Oracle::Magnitude(b)) ++cancellations;
    if (!Trimmed(a) || !Trimmed(b)) ++zeroTopWords;
    if (Normal(a) && Normal(b)) ++normalPairs;
  }
};

class BigIntegerDifferentialTest : public ArenaTest {
 protected:
  void RunPair(const Big& a, const Big& b, bool alias) {
    const Words wordsA = WordsOf(a);
    const Words wordsB = WordsOf(b);
    const bool ordinary = a.Sign() != -2 && b.Sign() != -2;
    const bool normal = Normal(a) && Normal(b);

    for (int k = 0; k < 3; ++k) {
      const Op op = kOps[k];
      const Expected e = ExpectedOf(op, a, b);

      Big r;
      EXPECT_EQ(WordsRequested([&] { r = Apply(op, a, b); }), e.words) << kOpNames[k];
      EXPECT_TRUE(Matches(kOpNames[k], r, e));
      if (ordinary) {
        EXPECT_EQ(Oracle::Value(r), GmpApply(op, Oracle::Value(a), Oracle::Value(b))) << kOpNames[k];
      }
      if (normal) {
        EXPECT_TRUE(Normal(r)) << kOpNames[k] << " of normal operands: " << Oracle::Hex(r);
      }

      Big x = a;
      EXPECT_EQ(WordsRequested([&] { ApplyInPlace(op, x, b); }), e.words) << kCompoundNames[k];
      EXPECT_TRUE(Matches(kCompoundNames[k], x, e));

      if (alias) {
        Big y = a;
        const Expected ea = ExpectedOf(op, a, a);
        EXPECT_EQ(WordsRequested([&] { ApplyInPlace(op, y, y); }), ea.words) << kAliasNames[k];
        EXPECT_TRUE(Matches(kAliasNames[k], y, ea));
      }
    }

    const int ab = QELExpDetail::CompareSigned(a, b);
    EXPECT_EQ(ab, ExpectedComparison(a, b)) << "CompareSigned(a, b)";
    EXPECT_EQ(QELExpDetail::CompareSigned(b, a), -ab) << "CompareSigned(b, a)";
    EXPECT_EQ(QELExpDetail::CompareSigned(a, a), 0) << "CompareSigned(a, a)";
    // A stored +1 or -1 on a zero magnitude orders by its sign, not its value,
    // so GMP's order applies only to normal operands.
    if (normal) {
      EXPECT_EQ(ab, Sgn(cmp(Oracle::Value(a), Oracle::Value(b)))) << "CompareSigned against GMP";
    }

    EXPECT_EQ(WordsOf(a), wordsA) << "operand a changed";
    EXPECT_EQ(WordsOf(b), wordsB) << "operand b changed";
  }

  void Run(SizeClass sizes, int count, std::uint64_t seed, Coverage& coverage) {
    PairSource source(seed);
    for (int i = 0; i < count; ++i) {
      // Values live in the arena; release it between pairs well before a
      // block fills, so that every request measured lies in one block.
      if (Arena()._usedWords > QELExpDetail::kBlockWords / 2) ResetArena();
      const PairSource::Pair p = source.Next(sizes, i);
      const Big a = Oracle::Make(p.a, static_cast<QELExpSign_t>(p.signA));
      const Big b = Oracle::Make(p.b, static_cast<QELExpSign_t>(p.signB));
      coverage.Count(a, b);
      // Squaring a long operand costs more than the rest of its pair.
      RunPair(a, b, BigIntegerAccess::Size(a) <= 256 || i % 8 == 0);
      if (HasFailure()) {
        ADD_FAILURE() << "seed " << seed << ", pair " << i << "\n  a = " << Oracle::Hex(a)
                      << "\n  b = " << Oracle::Hex(b);
        return;
      }
    }
  }

  static std::uint64_t Seed(std::uint64_t base) {
    return base + static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed());
  }
};

TEST_F(BigIntegerDifferentialTest, ArithmeticAndComparisonAgreeWithGmp) {
  struct Class {
    const char* name;
    SizeClass sizes;
    int pairs;
    std::uint64_t seed;
  };
  const Class classes[] = {
      {"small", SizeClass::kSmall, kSmallPairs, 0x51a11},
      {"medium", SizeClass::kMedium, kMediumPairs, 0x3ed1},
      {"large", SizeClass::kLarge, kLargePairs, 0x1a29e},
      {"mixed", SizeClass::kMixed, kMixedPairs, 0x313ed},
  };
  Coverage total;
  for (const Class& c : classes) {
    // Run stops at the first failing pair; later classes would only repeat it.
    if (HasFailure()) return;
    SCOPED_TRACE(c.name);
    Coverage coverage;
    Run(c.sizes, c.pairs, Seed(c.seed), coverage);
    EXPECT_EQ(coverage.signPairs, 0xFFFFu) << "a pair of signs was never drawn";
    EXPECT_GT(coverage.cancellations, 0);
    EXPECT_GT(coverage.zeroTopWords, 0);
    EXPECT_GT(coverage.normalPairs, coverage.pairs / 8);
    total.Add(coverage);
  }
  EXPECT_GT(total.sizeBuckets[0], 0) << "no pair of empty operands";
  EXPECT_GE(total.largest, kLargestSize * 3 / 4);

  std::string histogram;
  for (int bucket = 0; bucket < Coverage::kBuckets; ++bucket) {
    if (total.sizeBuckets[bucket] == 0) continue;
    const std::size_t from = bucket == 0 ? 0 : std::size_t{1} << (bucket - 1);
    const std::size_t to = bucket == 0 ? 0 : (std::size_t{1} << bucket) - 1;
    // Appended piece by piece: " " + std::string makes GCC 12 at -O3 report a
    // false -Wrestrict overlap inside the standard library's insert.
    histogram += ' ';
    histogram += std::to_string(from) + "-" + std::to_string(to) + ":" + std::to_string(total.sizeBuckets[bucket]);
  }
  std::printf("%d pairs (%d small, %d medium, %d large, %d mixed), longer operand up to %zu words;"
              " %d normal pairs, %d cancelling, %d with zero top words; pairs by longer size:%s\n",
              total.pairs, kSmallPairs, kMediumPairs, kLargePairs, kMixedPairs, total.largest,
              total.normalPairs, total.cancellations, total.zeroTopWords, histogram.c_str());
}

// The schoolbook product picks its limb kernel by processor and length: the
// mulx/adcx/adox rows where the processor has them, elsewhere the portable
// rows for short operands and the columns for longer ones. Each is compared
// with GMP here directly, and so is the choice itself, on the machine that
// runs the test (the mulx rows only where the processor has the
// instructions), over lengths that reach the rows' C head and their rounds of
// four limbs. Every result word must be written: two runs over buffers filled
// with different words give the same product.
TEST_F(BigIntegerDifferentialTest, LimbProductKernelsAgreeWithGmp) {
  using Kernel = void (*)(unsigned int*, const unsigned int*, std::size_t, const unsigned int*, std::size_t) noexcept;
  struct Named {
    const char* name;
    Kernel kernel;
  };
  std::vector<Named> kernels = {{"portable columns", QELExpDetail::MultiplyLimbsPortable},
                                {"portable rows", QELExpDetail::MultiplyLimbRows},
                                {"the kernel chosen", QELExpDetail::MultiplyLimbs}};
#if QELEXP_MULX_ADX
  if (QELExpDetail::HasMulxAdx()) kernels.push_back({"mulx/adcx/adox rows", QELExpDetail::MultiplyLimbsAdx});
#endif
  Oracle::WordSource source(Seed(0x1ab5));
  std::mt19937_64& rng = source.Engine();
  for (int i = 0; i < 3000; ++i) {
    const std::size_t na = 1 + rng() % (i % 10 == 0 ? 120 : 20);
    const std::size_t nb = 1 + rng() % (i % 10 == 1 ? 120 : 20);
    const Words a = source.Words(2 * na);
    const Words b = source.Words(2 * nb);
    const mpz_class expected = Oracle::Magnitude(Oracle::Make(a, QELExpSignPositive)) *
                               Oracle::Magnitude(Oracle::Make(b, QELExpSignPositive));
    for (const Named& k : kernels) {
      Words zeros(2 * (na + nb), 0u);
      Words ones(2 * (na + nb), 0xFFFFFFFFu);
      k.kernel(zeros.data(), a.data(), na, b.data(), nb);
      k.kernel(ones.data(), a.data(), na, b.data(), nb);
      ASSERT_EQ(zeros, ones) << k.name << ": a word left unwritten, " << na << " x " << nb << " limbs";
      ASSERT_EQ(Oracle::Magnitude(Oracle::Make(zeros, QELExpSignPositive)), expected)
          << k.name << ", " << na << " x " << nb << " limbs\n  a = " << Oracle::Hex(Oracle::Make(a, QELExpSignPositive))
          << "\n  b = " << Oracle::Hex(Oracle::Make(b, QELExpSignPositive));
    }
  }
  std::printf("limb kernels checked: %zu\n", kernels.size());
}

}  // namespace
