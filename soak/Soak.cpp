// Deterministic soak against GMP: long streams of random operations on big
// integers, dyadic numbers and fractions, every result compared with GMP and
// checked for the form its operation promises.
//
//   qelexp_soak [small-ops] [large-ops] [threads]
//
// Small operands have up to 16 words; large ones up to 3000 words, with sizes
// around the 400-word split threshold. Each thread has its own arena and its
// own fixed seed, so a run's operations do not depend on scheduling. Every
// 10^4 operations all numbers are dropped and the arena is reset. The exit
// status is non-zero when any result differs.

#include "arena/ThreadArena.h"
#include "tests/oracle/GmpOracle.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::RingAccess;
using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

// Limits how long numbers pile up in a thread's arena. Run shortens the last batch, so 25000
// operations run as 10000, 10000 and 5000.
constexpr std::uint64_t kOpsPerReset = 10000;
// Big integers and dyadic numbers per batch. Refill adds a fraction at every third index, so a
// batch starts with 24, 24 and 8 values.
constexpr std::size_t kPool = 24;

// Shared by all threads and both phases and never set back to zero. Phase reports a difference of
// two readings, while main uses the final total for the exit status.
std::atomic<std::uint64_t> gMismatches{0};
std::mutex gReportLock;

// Counts each call but prints just the first 20 of the whole run: fetch_add returns the count
// before the increment, so 0 to 19 pass. The count is atomic and needs no lock; the mutex covers
// the printing alone.
void Report(const std::string& what) {
  if (gMismatches.fetch_add(1) >= 20) return;
  std::lock_guard<std::mutex> lock(gReportLock);
  std::fprintf(stderr, "MISMATCH %s\n", what.c_str());
}

struct Sizes {
  // Upper bound for generated operands, and the limit the steps check before they grow a value in
  // place or put a result back into a pool.
  std::size_t maxWords;
  // Selects the length distribution in Length, and also drops the fraction steps and the dyadic
  // numbers built from doubles.
  bool large;
};

class Generator {
 public:
  Generator(std::uint64_t seed, Sizes sizes) : source_(seed), sizes_(sizes) {}

  std::mt19937_64& Rng() { return source_.Engine(); }
  // n must not be zero, because it is the divisor of the remainder. The result lies in 0 to n - 1.
  std::uint64_t Below(std::uint64_t n) { return Rng()() % n; }

  // Never returns 0, which back() in Words and front() in NewRing rely on. Small lengths are
  // uniform over 1 to maxWords.
  std::size_t Length() {
    if (!sizes_.large) return 1 + Below(sizes_.maxWords);
    static constexpr std::size_t kEdges[] = {1, 2, 199, 200, 201, 399, 400, 401, 799, 800, 1600, 3000};
    // One large draw in three takes a length from the table. The other draws raise maxWords to a
    // power below 1, so 3000 with r = 0.5 gives 54 words, and short and long operands are both
    // common.
    if (Below(3) == 0) return kEdges[Below(std::size(kEdges))];
    // Log-uniform up to the largest size.
    const double r = std::ldexp(static_cast<double>(Below(1u << 20)), -20);
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::pow(static_cast<double>(sizes_.maxWords), r)));
  }

  std::vector<unsigned int> Words() {
    std::vector<unsigned int> w = source_.Words(Length());
    if (Below(4) != 0) w.back() |= 1u << Below(32);  // mostly without a zero top word
    return w;
  }

  QELExpSign_t AnySign() {
    // Negative and positive are listed twice, so undefined and zero each come up once in six
    // draws.
    static constexpr QELExpSign_t kSigns[] = {QELExpSignUndefined, QELExpSignNegative, QELExpSignZero,
                                              QELExpSignPositive, QELExpSignPositive, QELExpSignNegative};
    return kSigns[Below(std::size(kSigns))];
  }

  int Exponent() {
    // The four ranges are -32 to 32, multiples of 32 from -128 to 128, -2000 to 2000, and -150 to
    // 150. The second gives exponents that differ by whole 32-bit words, where aligning two
    // operands needs no bit shift.
    switch (Below(4)) {
      case 0:
        return static_cast<int>(Below(65)) - 32;
      case 1:
        return 32 * (static_cast<int>(Below(9)) - 4);
      case 2:
        return static_cast<int>(Below(4001)) - 2000;  // far apart
      default:
        return static_cast<int>(Below(301)) - 150;
    }
  }

  // Doubles of every kind: special values, raw bit patterns (NaNs and
  // infinities included), subnormals, small integers that cancel.
  double AnyDouble() {
    static constexpr std::uint64_t kSpecial[] = {
        0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x000FFFFFFFFFFFFF,
        0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0x3FF0000000000000, 0xBFF0000000000000,
        0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0xFFF7FFFFFFFFFFFF,
        0x3FEFFFFFFFFFFFFF, 0x4330000000000000, 0x3CB0000000000000, 0x8000000100000000};
    switch (Below(5)) {
      case 0:
        return std::bit_cast<double>(kSpecial[Below(std::size(kSpecial))]);
      case 1:
        return std::bit_cast<double>(Rng()());
      case 2:
        // The mask clears the exponent field and keeps the sign and fraction bits, so a zero of
        // either sign is possible too.
        return std::bit_cast<double>(Rng()() & 0x800FFFFFFFFFFFFFull);  // subnormal
      case 3:
        // Quarters from -5 to 5. With only 41 values, equal and opposite operands meet often.
        return static_cast<double>(static_cast<int>(Below(41)) - 20) / 4.0;
      default: {
        // The top 53 random bits fit a double exactly, so m lies in [0, 1) without rounding before
        // it is scaled by 2^-200 to 2^199.
        const double m = static_cast<double>(Rng()() >> 11) * 0x1p-53;
        return std::ldexp(Below(2) ? m : -m, static_cast<int>(Below(400)) - 200);
      }
    }
  }

 private:
  Oracle::WordSource source_;
  Sizes sizes_;
};

// --- big integers: the operator tables give the sign, GMP the magnitude ----------

struct BigCase {
  mpz_class magnitude;
  // Kept beside the magnitude because the stored sign can be -2, undefined, which a GMP number
  // cannot express. A case with sign 0 must have magnitude 0, since Matches compares both.
  int sign;
};

// Only 1 and -1 change places; 0 and the undefined sign -2 stay as they are.
int Flip(int s) { return s == 1 ? -1 : s == -1 ? 1 : s; }

BigCase ExpectSum(const BigCase& a, const BigCase& b) {
  // A zero operand hands back the other one, sign included. Equal signs add magnitudes, even for
  // two undefined operands. Otherwise the smaller magnitude is taken from the larger, whose sign
  // wins: 5 plus -7 gives magnitude 2 with sign -1.
  if (b.sign == 0) return a;
  if (a.sign == 0) return b;
  if (a.sign == b.sign) return {a.magnitude + b.magnitude, a.sign};
  const int c = cmp(a.magnitude, b.magnitude);
  // Equal magnitudes under different signs cancel to a plain zero, also when one of the signs is
  // -2.
  if (c == 0) return {0, 0};
  return c > 0 ? BigCase{a.magnitude - b.magnitude, a.sign} : BigCase{b.magnitude - a.magnitude, b.sign};
}

// Signs are compared as stored: -2 and -2 are equal, -2 and -1 differ.
BigCase ExpectDifference(const BigCase& a, const BigCase& b) {
  if (b.sign == 0) return a;
  if (a.sign == 0) return {b.magnitude, Flip(b.sign)};
  // Differing signs add up under a's sign: 7 minus -5 is 12. Signs -2 and -1 count as differing
  // here, so those magnitudes are added as well.
  if (a.sign != b.sign) return {a.magnitude + b.magnitude, a.sign};
  const int c = cmp(a.magnitude, b.magnitude);
  if (c == 0) return {0, 0};
  // When b is larger the sign turns over: 5 minus 7 gives magnitude 2 with sign -1. With both
  // signs at -2 the result stays -2, because Flip leaves that value alone.
  return c > 0 ? BigCase{a.magnitude - b.magnitude, a.sign} : BigCase{b.magnitude - a.magnitude, Flip(a.sign)};
}

BigCase ExpectProduct(const BigCase& a, const BigCase& b) {
  // Zero is tested first, so zero times an undefined value is zero. After that -2 must be caught
  // before the signs are multiplied, or -2 times -2 would give 4.
  if (a.sign == 0 || b.sign == 0) return {0, 0};
  const int s = (a.sign == -2 || b.sign == -2) ? -2 : a.sign * b.sign;
  return {a.magnitude * b.magnitude, s};
}

bool Matches(const Big& x, const BigCase& want, bool trimmed) {
  if (x.Sign() != want.sign || Oracle::Magnitude(x) != want.magnitude) return false;
  const QELExpDigitVector& w = BigIntegerAccess::Digits(x);
  // A zero top word does not change the magnitude, so the comparison above cannot notice it and
  // the words are inspected directly.
  if (trimmed && !w.empty() && w.back() == 0) return false;
  // A zero must hold no words at all, whether or not trimming was asked for.
  return !(want.sign == 0 && !w.empty());
}

// The magnitude is a GMP number of its own, so a case taken before an operation still holds the
// old operand after a compound assignment has overwritten it.
BigCase CaseOf(const Big& x) { return {Oracle::Magnitude(x), x.Sign()}; }

// --- dyadic numbers ----------------------------------------------------------------------

// Clean with no zero top word, or zero without words: the form of every
// product, and of every sum of two non-zero operands.
bool CleanAndTrimmed(const Ring& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(RingAccess::Mantissa(x));
  if (x.Sign() == 0) return w.empty();
  // Words run from lowest to highest. A zero lowest word could still move into the exponent: {0,
  // 5} at exponent 0 equals {5} at exponent 32.
  return !w.empty() && w.front() != 0 && w.back() != 0;
}

std::string Hex(const Ring& x) {
  return Oracle::Hex(RingAccess::Mantissa(x)) + "*2^" + std::to_string(RingAccess::Exponent(x));
}

bool NormalisedFraction(const Field& f) {
  const Ring& n = FieldAccess::Numerator(f);
  const Ring& d = FieldAccess::Denominator(f);
  // The sign belongs to the fraction itself, so the numerator must be zero or positive and the
  // denominator positive.
  if (n.Sign() < 0 || d.Sign() != 1) return false;
  if (f.Sign() == 0 || n.Sign() == 0) {
    // Zero has one accepted form, and both signs must agree on it. The denominator's words {0,
    // 0x100000} are 2^20 * 2^32 = 2^52, which with exponent -52 makes 1.
    return f.Sign() == 0 && n.Sign() == 0 && RingAccess::Exponent(n) == -1074 && RingAccess::Exponent(d) == -52 &&
           BigIntegerAccess::Digits(RingAccess::Mantissa(d)) == QELExpDigitVector{0, 0x100000};
  }
  return true;
}

// --- one thread's stream ---------------------------------------------------------------------

class Stream {
 public:
  Stream(std::uint64_t seed, Sizes sizes) : gen_(seed, sizes), sizes_(sizes) {}

  void Run(std::uint64_t ops) {
    // Called on the worker thread, so the reference belongs to the arena of the thread that does
    // the arithmetic. It is held across all batches and released after the last reset.
    QELExpSThreadAllocatorLifeCycle_AddRef();
    for (std::uint64_t done = 0; done < ops;) {
      Refill();
      const std::uint64_t batch = std::min(kOpsPerReset, ops - done);
      for (std::uint64_t i = 0; i < batch; ++i) Step();
      done += batch;
      // Must come before the reset: the numbers keep their words in the arena, and destroying them
      // afterwards would touch memory already given back.
      Drop();
      QELExpSThreadAllocatorLifeCycle_Reset();
    }
    QELExpSThreadAllocatorLifeCycle_Release();
  }

 private:
  void Refill() {
    // The pools grow while they are filled, so NewBig and NewRing can derive a value from an
    // earlier one. At index 0 the pools are empty, which is why both check for that.
    for (std::size_t i = 0; i < kPool; ++i) {
      bigs_.push_back(NewBig());
      rings_.push_back(NewRing());
      if (i % 3 == 0) fields_.push_back(Field(gen_.AnyDouble()));
    }
  }

  void Drop() {
    bigs_.clear();
    rings_.clear();
    fields_.clear();
  }

  Big NewBig() {
    const std::uint64_t k = gen_.Below(8);
    if (k == 0 && !bigs_.empty()) {
      // A cancelling partner: the same words with the other sign, or nearly.
      Big b = bigs_[gen_.Below(bigs_.size())];
      b.FlipSign();
      // Adding 1 with b's own sign makes the magnitude one larger. For an original 5 the partner
      // is -5 or -6, so their sum is 0 or -1 and nearly all words cancel. A zero is left alone.
      if (gen_.Below(2) && b.Sign() != 0) b += Big(1u, b.Sign());
      return b;
    }
    if (k == 1) return Big(static_cast<int>(gen_.Rng()()));
    if (k == 2) return Big();
    const QELExpSign_t sign = gen_.AnySign();
    // A zero holds no words, as every constructor makes it.
    return sign == 0 ? Big(0) : Oracle::Make(gen_.Words(), sign);
  }

  Ring NewRing() {
    const std::uint64_t k = gen_.Below(6);
    if (k == 0 && !rings_.empty()) {
      Ring r = rings_[gen_.Below(rings_.size())];
      r.FlipSign();
      return r;
    }
    if (k == 1 && !sizes_.large) return Ring(gen_.AnyDouble());
    std::vector<unsigned int> w = gen_.Words();
    w.front() |= static_cast<unsigned int>(gen_.Below(2));
    if (std::all_of(w.begin(), w.end(), [](unsigned int x) { return x == 0; })) w.front() = 1;
    return Oracle::MakeRing(w, gen_.Below(2) ? QELExpSignPositive : QELExpSignNegative, gen_.Exponent());
  }

  template <class T>
  T& Pick(std::vector<T>& pool) {
    // The pool must not be empty. Two picks can return the same element, which is how the steps
    // get operands that alias each other.
    return pool[gen_.Below(pool.size())];
  }

  void Step() {
    // Kinds 0 to 4 are big integers, 5 to 9 dyadic numbers and 10 to 15 fractions. Large streams
    // draw below 10 and so never reach the fractions.
    const std::uint64_t kind = gen_.Below(sizes_.large ? 10 : 16);
    if (kind < 5) {
      BigStep(kind);
    } else if (kind < 10) {
      RingStep(kind - 5);
    } else {
      FieldStep(kind - 10);
    }
  }

  void BigStep(std::uint64_t op) {
    Big& a = Pick(bigs_);
    Big& b = Pick(bigs_);
    // Taken before the operation, because the compound cases overwrite a, and b may be the same
    // object.
    const BigCase ca = CaseOf(a), cb = CaseOf(b);
    const bool alias = &a == &b;
    BigCase want;
    Big r;
    switch (op) {
      case 0:
        want = ExpectSum(ca, cb);
        r = a + b;
        break;
      case 1:
        want = ExpectDifference(ca, cb);
        r = a - b;
        break;
      case 2:
        want = ExpectProduct(ca, cb);
        // A product can need as many words as both operands together, so larger pairs are skipped
        // to keep the time of one step bounded.
        if (sizes_.large && a.size() + b.size() > sizes_.maxWords) return;
        r = a * b;
        break;
      case 3:  // compound forms, the left operand possibly the right one
        if (a.size() >= sizes_.maxWords) return;
        if (gen_.Below(2)) {
          want = ExpectSum(ca, cb);
          a += b;
        } else {
          want = ExpectDifference(ca, cb);
          a -= b;
        }
        Check(Matches(a, want, ca.sign != 0 && cb.sign != 0), "big compound", a, ca, cb);
        return;
      default:
        // A square can double the length: with a limit of 3000, an operand of 1500 words is
        // squared in place and one of 1501 is skipped.
        if (2 * a.size() > sizes_.maxWords) return;
        want = ExpectProduct(ca, ca);
        a *= a;
        Check(Matches(a, want, true), "big square", a, ca, ca);
        return;
    }
    // Copies (a zero operand) keep the source's words; every other row trims.
    const bool trimmed = ca.sign != 0 && cb.sign != 0;
    Check(Matches(r, want, trimmed), "big", r, ca, cb);
    if (!alias && !(CaseOf(a).magnitude == ca.magnitude && CaseOf(b).magnitude == cb.magnitude))
      Report("big operand changed");
    // One result in four replaces a random pool entry, so later steps also work on computed
    // values. The size limit stops them from growing without end.
    if (gen_.Below(4) == 0 && r.size() <= sizes_.maxWords) Pick(bigs_) = std::move(r);
  }

  void Check(bool ok, const char* what, const Big& r, const BigCase& a, const BigCase& b) {
    // Returning first avoids turning thousands of words into text on each successful step.
    if (ok) return;
    Report(std::string(what) + ": a=(" + std::to_string(a.sign) + ")" + a.magnitude.get_str(16) + " b=(" +
           std::to_string(b.sign) + ")" + b.magnitude.get_str(16) + " got " + Oracle::Hex(r));
  }

  void RingStep(std::uint64_t op) {
    Ring& a = Pick(rings_);
    Ring& b = Pick(rings_);
    const mpq_class va = Oracle::Value(a), vb = Oracle::Value(b);
    mpq_class want;
    Ring r;
    bool formChecked = true;
    switch (op) {
      case 0:
        want = va + vb;
        r = a + b;
        // With a zero operand the result may be a copy of the other one, which need not be clean,
        // so the form is checked only when both are non-zero.
        formChecked = va != 0 && vb != 0;
        break;
      case 1:
        want = va - vb;
        r = a - b;
        formChecked = va != 0 && vb != 0;
        break;
      case 2:
      case 3:
        want = va * vb;
        r = a * b;
        break;
      default: {
        const int c = cmp(va, vb);
        const int got = a.compare(b);
        // GMP's cmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before it
        // is compared with compare().
        if (got != (c > 0) - (c < 0) || (a < b) != (c < 0) || (a == b) != (c == 0))
          Report("ring compare " + Hex(a) + " vs " + Hex(b));
        const int e = RingAccess::Exponent(a);
        // Squaring doubles the exponent, so 49999 becomes 99998. Without the window, repeated
        // squaring in place would run the exponents away and make the GMP rationals huge.
        if (gen_.Below(2) && 2 * a.size() <= sizes_.maxWords && e > -50000 && e < 50000) {
          // x op= x
          const bool square = gen_.Below(2);
          // GMP's operators return expression objects of different types for product and sum.
          // Converting both to mpq_class gives the conditional one common type.
          const mpq_class w = square ? mpq_class(va * va) : mpq_class(va + va);
          if (square) {
            a *= a;
          } else {
            a += a;
          }
          if (Oracle::Value(a) != w || !CleanAndTrimmed(a)) Report("ring x op= x " + Hex(a));
        }
        return;
      }
    }
    if (Oracle::Value(r) != want || (formChecked && !CleanAndTrimmed(r)))
      Report("ring op " + std::to_string(op) + ": " + Hex(a) + " , " + Hex(b) + " got " + Hex(r));
    // Only non-zero results of limited length and exponent go back. An exponent near -100000
    // already costs the GMP value a denominator of about 100000 bits.
    if (gen_.Below(3) == 0 && r.size() <= sizes_.maxWords && RingAccess::Exponent(r) > -100000 &&
        RingAccess::Exponent(r) < 100000 && r.Sign() != 0)
      Pick(rings_) = std::move(r);
  }

  void FieldStep(std::uint64_t op) {
    Field& a = Pick(fields_);
    Field& b = Pick(fields_);
    const mpq_class va = Oracle::Value(a), vb = Oracle::Value(b);
    // Operations 0 and 2 add and 1 subtracts; 3 to 5 compare, and 5 also puts a fresh fraction
    // into the pool.
    if (op < 3) {
      const bool add = op != 1;
      const Field r = add ? a + b : a - b;
      const mpq_class want = add ? mpq_class(va + vb) : mpq_class(va - vb);
      if (Oracle::Value(r) != want || !NormalisedFraction(r)) Report("fraction sum/difference");
      const std::size_t words = FieldAccess::Numerator(r).Sign() == 0
                                    ? 0
                                    : BigIntegerAccess::Size(RingAccess::Mantissa(FieldAccess::Numerator(r))) +
                                          BigIntegerAccess::Size(RingAccess::Mantissa(FieldAccess::Denominator(r)));
      // Repeated sums lengthen numerator and denominator, so a result returns to the pool only
      // while both together have at most 40 words.
      if (gen_.Below(2) && words <= 40) Pick(fields_) = r;
    } else {
      const int c = cmp(va, vb);
      if (a.compare(b) != (c > 0) - (c < 0) || (a > b) != (c > 0)) Report("fraction compare");
      if (op == 5) Pick(fields_) = Field(gen_.AnyDouble());
    }
  }

  Generator gen_;
  Sizes sizes_;
  std::vector<Big> bigs_;
  std::vector<Ring> rings_;
  std::vector<Field> fields_;
};

void Phase(const char* name, std::uint64_t ops, unsigned threads, Sizes sizes, std::uint64_t seed) {
  const std::uint64_t before = gMismatches.load();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    // The first threads take the remainder: 10 operations on 3 threads are split 4, 3, 3.
    const std::uint64_t share = ops / threads + (t < ops % threads ? 1 : 0);
    // Captures by copy, since t changes while the thread runs. The seed depends on t and the share
    // on the thread count, so repeating a run needs the same number of threads.
    pool.emplace_back([=] { Stream(seed + t, sizes).Run(share); });
  }
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-6s %12" PRIu64 " ops  %8.1f s  %12.0f ops/s  (%u threads)  mismatches %" PRIu64 "\n", name, ops,
              seconds, static_cast<double>(ops) / seconds, threads, gMismatches.load() - before);
  std::fflush(stdout);
}

std::uint64_t Arg(int argc, char** argv, int i, std::uint64_t fallback) {
  // Text that does not start with a number reads as 0, not as the fallback, and "1e6" reads as 1.
  return argc > i ? std::strtoull(argv[i], nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t small = Arg(argc, argv, 1, 100000000);
  const std::uint64_t large = Arg(argc, argv, 2, 100000);
  // hardware_concurrency() may return 0 when the count is unknown; the maximum turns that into one
  // thread.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<unsigned>(Arg(argc, argv, 3, std::min(hardware, 8u)));
  Phase("small", small, threads, Sizes{16, false}, 0x5EED0001);
  // The two base seeds lie 0x1000 apart, so adding the thread index gives both phases different
  // streams for up to 4096 threads.
  Phase("large", large, threads, Sizes{3000, true}, 0x5EED1001);
  const std::uint64_t total = gMismatches.load();
  std::printf("total mismatches %" PRIu64 "\n", total);
  return total == 0 ? 0 : 1;
}
