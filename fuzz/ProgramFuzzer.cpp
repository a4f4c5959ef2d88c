// Differential fuzzer: each input is a small program over a few slots of big
// integers, dyadic numbers and fractions. Every result is compared with GMP,
// and sums and products are checked for the form their operation promises.
//
// The value of a big integer is modelled as (magnitude, stored sign, word
// count): the operator tables decide the sign and the word count (copy rows
// keep the source's words, engine and product rows are trimmed), GMP the
// magnitude. Dyadic numbers and fractions are modelled by their exact rational
// value. Operands are always valid values: a moved-from or default-constructed
// dyadic number or fraction may only be assigned to or destroyed.
//
// The conversions of every checked number (ConvertToDouble, Estimate,
// LowerBound, UpperBound, GetLog2, operator double) are compared with their
// definitions worked out with GMP, and again in the input's rounding mode.
//
// Successful operations are kept small, so that one input runs in
// milliseconds. The errors are predicted instead: exponents near the ends of
// the int range give "exponent overflow", alignments wider than one arena
// block the arena's length error, and a heap that refuses its next request
// (the fault-injecting heap of the tests is linked in) std::bad_alloc. Each
// must come with its exact type and text and leave the operands unchanged;
// any other exception is a finding.
//
// An input that starts with kTwoThreads runs on two threads at once, each
// with its own arena.

#include "arena/ThreadArena.h"
#include "tests/oracle/GmpOracle.h"
#include "tests/oracle/RoundingOracle.h"
#include "tests/support/FaultyHeap.h"

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::RingAccess;
using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

constexpr int kSlots = 4;
constexpr int kMaxOps = 48;
// Large enough that two operands can cross the 400-word split threshold.
constexpr std::uint64_t kMaxWords = 900;
constexpr std::int64_t kMaxBits = 32 * 900;
constexpr std::int64_t kMaxExponent = 1 << 22;
constexpr std::uint8_t kTwoThreads = 0xA5;
constexpr char kLengthError[] = "Mallocator<T>::allocate() - Integer overflow.";
constexpr char kOverflowError[] = "exponent overflow";

// The rounding mode the conversions are checked in besides round-to-nearest,
// chosen by the input; per thread, like everything else here.
thread_local int tMode = FE_TONEAREST;

[[noreturn]] void Fail(const char* what, int line) {
  std::fprintf(stderr, "MISMATCH at line %d: %s\n", line, what);
  std::abort();
}

#define FUZZ_CHECK(cond)                        \
  do {                                          \
    if (!(cond)) Fail(#cond, __LINE__);         \
  } while (0)

// What an operation must do: produce its value, or throw one of the errors
// with its exact text.
enum class Outcome { kValue, kLengthError, kOverflow, kBadAlloc };

// Runs f and checks that it does what `expect` says; true when it completed.
// An exception of another type escapes and is reported by the fuzzer.
template <class F>
bool Run(Outcome expect, F&& f) {
  try {
    f();
  } catch (const std::length_error& e) {
    FUZZ_CHECK(expect == Outcome::kLengthError && std::strcmp(e.what(), kLengthError) == 0);
    return false;
  } catch (const std::overflow_error& e) {
    FUZZ_CHECK(expect == Outcome::kOverflow && std::strcmp(e.what(), kOverflowError) == 0);
    return false;
  } catch (const std::bad_alloc& e) {
    FUZZ_CHECK(expect == Outcome::kBadAlloc && std::strcmp(e.what(), std::bad_alloc().what()) == 0);
    return false;
  }
  FUZZ_CHECK(expect == Outcome::kValue);
  return true;
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t Word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= std::uint32_t{Byte()} << (8 * i);
    return w;
  }
  std::uint64_t Bits64() { return Word() | (std::uint64_t{Word()} << 32); }
  int Slot() { return Byte() % kSlots; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Sign values a big integer may store: the four named ones and a few others.
constexpr int kSignTable[] = {-2, -1, 0, 1, 1, -1, 2, -3, 7, -2};

QELExpSign_t SignFrom(std::uint8_t b) {
  return static_cast<QELExpSign_t>(kSignTable[b % std::size(kSignTable)]);
}

// Doubles of every kind: zeros, subnormals, normal edges, powers of two,
// infinities and NaNs, plus raw patterns from the input.
double DoubleFrom(Input& in) {
  static const std::uint64_t kPatterns[] = {
      0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x800FFFFFFFFFFFFF,
      0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0x3FF0000000000000, 0xBFF0000000000000,
      0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0xFFF0000000000001,
      0x3FEFFFFFFFFFFFFF, 0x4330000000000000, 0x0000000100000000, 0x00000000FFFFFFFF,
      0x43E0000000000000, 0x3CB0000000000000, 0x7FE0000000000000, 0x0008000000000000};
  const std::uint8_t kind = in.Byte();
  if (kind < 96) return std::bit_cast<double>(kPatterns[kind % std::size(kPatterns)]);
  if (kind < 160) {
    // Small integers and halves: sums of these cancel often.
    const auto v = static_cast<std::int8_t>(in.Byte());
    return static_cast<double>(v) / ((kind & 1) ? 2.0 : 1.0);
  }
  return std::bit_cast<double>(in.Bits64());
}

// Exact value of the dyadic number a double converts into, bit pattern by bit
// pattern: infinities and NaNs are (2^52 + F) x 2^972 with their sign bit.
mpq_class DoubleValue(double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const std::uint64_t biased = (bits >> 52) & 0x7FF;
  mpz_class m = mpz_class(static_cast<unsigned long>(bits & 0xFFFFFFFFFFFFFull));
  long e = -1074;
  if (biased != 0) {
    m += mpz_class(1) << 52;
    e = static_cast<long>(biased) - 1075;
  }
  mpq_class r(m);
  if (e >= 0) {
    mpq_mul_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
  } else {
    mpq_div_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
  }
  return (bits >> 63) ? mpq_class(-r) : r;
}

std::vector<unsigned int> WordsFrom(Input& in) {
  const std::uint8_t kind = in.Byte();
  if (kind < 128) {
    std::vector<unsigned int> w(1 + kind % 6);
    for (auto& x : w) x = in.Word();
    return w;
  }
  // Patterned operands: long runs of ones and zeros, special words, or random
  // words, generated from a seed, up to just past the split threshold.
  static constexpr std::size_t kLengths[] = {8, 16, 33, 64, 199, 200, 399, 400, 401, 450};
  const std::size_t n = kLengths[in.Byte() % std::size(kLengths)];
  Oracle::WordSource source(in.Word());
  return source.Words(n);
}

mpz_class MagnitudeOf(const std::vector<unsigned int>& w) {
  mpz_class r;
  if (!w.empty()) mpz_import(r.get_mpz_t(), w.size(), -1, sizeof(unsigned int), 0, 0, w.data());
  return r;
}

std::size_t TrimmedWords(const mpz_class& m) { return Oracle::Words(m).size(); }

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

std::vector<unsigned int> WordsOf(const Big& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(x);
  return {w.begin(), w.end()};
}

// --- conversions against their definitions ----------------------------------------

void CheckBigConversion(const Big& x) {
  double m = 99;
  int e = 99;
  x.ConvertToDouble(m, e);
  const std::vector<unsigned int> w = WordsOf(x);
  if (x.Sign() == 0 || w.empty()) {
    FUZZ_CHECK(Bits(m) == Bits(0.0) && e == 0);
  } else {
    FUZZ_CHECK(Bits(m) == Bits(RoundingOracle::ConvertedMantissa(w, x.Sign())));
    FUZZ_CHECK(e == 32 * static_cast<int>(w.size()));
  }
  double mm = 99;
  int em = 99;
  {
    const RoundingOracle::ScopedRoundingMode scope(tMode);
    x.ConvertToDouble(mm, em);
  }
  FUZZ_CHECK(Bits(mm) == Bits(m) && em == e);
}

// A valid dyadic number (sign -1, 0 or +1).
void CheckRingConversions(const Ring& x) {
  const std::vector<unsigned int> w = WordsOf(RingAccess::Mantissa(x));
  const int exponent = RingAccess::Exponent(x);
  FUZZ_CHECK(x.GetLog2() == static_cast<double>(exponent));
  const double got[3] = {x.Estimate(), x.LowerBound(), x.UpperBound()};
  double m = 99;
  int e = 99;
  x.ConvertToDouble(m, e);
  if (x.Sign() == 0) {
    for (const double d : got) FUZZ_CHECK(Bits(d) == Bits(0.0));
    FUZZ_CHECK(Bits(m) == Bits(0.0) && e == exponent);
  } else {
    const double estimate = RoundingOracle::Estimated(w, x.Sign(), exponent);
    FUZZ_CHECK(Bits(got[0]) == Bits(estimate));
    FUZZ_CHECK(Bits(got[1]) == Bits(RoundingOracle::MendedBound(w, x.Sign(), exponent, false)));
    FUZZ_CHECK(Bits(got[2]) == Bits(RoundingOracle::MendedBound(w, x.Sign(), exponent, true)));
    if (estimate != 0.0 && std::isfinite(estimate)) FUZZ_CHECK(got[1] < estimate && estimate < got[2]);
    // The bounds hold the exact value, whatever the words below the top two.
    // Not formed for the exponents far outside the double range that the
    // error predictions use, whose rationals would take megabytes.
    if (std::abs(static_cast<long>(exponent)) < 4096) {
      const mpq_class v = Oracle::Value(x);
      FUZZ_CHECK(got[1] == -HUGE_VAL || (std::isfinite(got[1]) && mpq_class(got[1]) <= v));
      FUZZ_CHECK(got[2] == HUGE_VAL || (std::isfinite(got[2]) && mpq_class(got[2]) >= v));
    }
    FUZZ_CHECK(Bits(m) == Bits(RoundingOracle::ConvertedMantissa(w, x.Sign())));
    FUZZ_CHECK(e == 32 * static_cast<int>(w.size()) + exponent);
  }
  double inMode[3];
  double mm = 99;
  int em = 99;
  {
    const RoundingOracle::ScopedRoundingMode scope(tMode);
    inMode[0] = x.Estimate();
    inMode[1] = x.LowerBound();
    inMode[2] = x.UpperBound();
    x.ConvertToDouble(mm, em);
  }
  for (int i = 0; i < 3; ++i) FUZZ_CHECK(Bits(inMode[i]) == Bits(got[i]));
  FUZZ_CHECK(Bits(mm) == Bits(m) && em == e);
}

// --- big integers --------------------------------------------------------------

struct BigModel {
  mpz_class magnitude;
  int sign = -2;
  std::size_t words = 0;
};

struct BigSlot {
  std::optional<Big> value;
  BigModel model;
};

void CheckBig(const Big& x, const BigModel& m) {
  FUZZ_CHECK(static_cast<int>(x.Sign()) == m.sign);
  FUZZ_CHECK(BigIntegerAccess::Size(x) == m.words);
  if (Oracle::Magnitude(x) != m.magnitude) {
    std::fprintf(stderr, "got %s\nwant magnitude %s sign %d\n", Oracle::Hex(x).c_str(),
                 m.magnitude.get_str(16).c_str(), m.sign);
    Fail("big integer magnitude", __LINE__);
  }
  CheckBigConversion(x);
}

int FlipOf(int s) { return s == 1 ? -1 : s == -1 ? 1 : s; }

BigModel Engine(const mpz_class& magnitude, int sign) {
  return BigModel{magnitude, sign, TrimmedWords(magnitude)};
}

BigModel ModelAdd(const BigModel& a, const BigModel& b) {
  if (b.sign == 0) return a;
  if (a.sign == 0) return b;
  if (a.sign == b.sign) return Engine(a.magnitude + b.magnitude, a.sign);
  const int c = cmp(a.magnitude, b.magnitude);
  if (c == 0) return BigModel{0, 0, 0};
  return c > 0 ? Engine(a.magnitude - b.magnitude, a.sign) : Engine(b.magnitude - a.magnitude, b.sign);
}

BigModel ModelNegate(const BigModel& b) {
  if (b.sign == 0) return BigModel{0, 0, 0};
  return BigModel{b.magnitude, FlipOf(b.sign), b.words};
}

BigModel ModelSubtract(const BigModel& a, const BigModel& b) {
  if (b.sign == 0) return a;
  if (a.sign == 0) return ModelNegate(b);
  if (a.sign != b.sign) return Engine(a.magnitude + b.magnitude, a.sign);
  const int c = cmp(a.magnitude, b.magnitude);
  if (c == 0) return BigModel{0, 0, 0};
  return c > 0 ? Engine(a.magnitude - b.magnitude, a.sign)
               : Engine(b.magnitude - a.magnitude, FlipOf(a.sign));
}

// The sign of a product of two stored signs outside the int range is left to
// the library; only its direction is fixed. Returns false in that case.
bool ModelMultiply(const BigModel& a, const BigModel& b, BigModel& r) {
  if (a.sign == 0 || b.sign == 0) {
    r = BigModel{0, 0, 0};
    return true;
  }
  const mpz_class m = a.magnitude * b.magnitude;
  if (a.sign == -2 || b.sign == -2) {
    r = Engine(m, -2);
    return true;
  }
  const std::int64_t p = std::int64_t{a.sign} * b.sign;
  const bool fits = p >= INT_MIN && p <= INT_MAX;
  r = Engine(m, fits ? static_cast<int>(p) : p > 0 ? 1 : -1);
  return fits;
}

// --- dyadic numbers ----------------------------------------------------------------

struct RingSlot {
  std::optional<Ring> value;
  bool valid = false;  // false: default-constructed or moved-from
  mpq_class model;
  std::optional<double> fromDouble;
};

void CheckRing(const Ring& x, const mpq_class& v) {
  const int s = x.Sign();
  FUZZ_CHECK(s >= -1 && s <= 1);
  FUZZ_CHECK(s == sgn(v));
  if (s == 0) {
    FUZZ_CHECK(BigIntegerAccess::Size(RingAccess::Mantissa(x)) == 0);
    CheckRingConversions(x);
    return;
  }
  if (Oracle::Value(x) != v) {
    std::fprintf(stderr, "got %s exp %d\nwant %s\n", Oracle::Hex(RingAccess::Mantissa(x)).c_str(),
                 RingAccess::Exponent(x), v.get_str(16).c_str());
    Fail("dyadic value", __LINE__);
  }
  CheckRingConversions(x);
}

// Clean: non-zero lowest word. Full: also a non-zero top word.
void CheckClean(const Ring& x, bool topWordToo) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(RingAccess::Mantissa(x));
  if (x.Sign() == 0) {
    FUZZ_CHECK(w.empty());
    return;
  }
  FUZZ_CHECK(!w.empty());
  FUZZ_CHECK(w.front() != 0);
  if (topWordToo) FUZZ_CHECK(w.back() != 0);
}

bool SameRepresentation(const Ring& x, const Ring& y) {
  return x.Sign() == y.Sign() && RingAccess::Exponent(x) == RingAccess::Exponent(y) &&
         BigIntegerAccess::Digits(RingAccess::Mantissa(x)) ==
             BigIntegerAccess::Digits(RingAccess::Mantissa(y));
}

// Bit range [low, high) a non-zero dyadic number occupies.
struct Extent {
  std::int64_t low;
  std::int64_t high;
};

Extent ExtentOf(const Ring& x) {
  const std::int64_t e = RingAccess::Exponent(x);
  return {e, e + 32 * static_cast<std::int64_t>(BigIntegerAccess::Size(RingAccess::Mantissa(x)))};
}

bool SumFits(const Ring& a, const Ring& b) {
  if (a.Sign() == 0 || b.Sign() == 0) return true;
  const Extent x = ExtentOf(a), y = ExtentOf(b);
  return std::max(x.high, y.high) - std::min(x.low, y.low) + 64 <= kMaxBits &&
         std::abs(std::min(x.low, y.low)) < kMaxExponent && std::abs(std::max(x.high, y.high)) < kMaxExponent;
}

bool ProductFits(const Ring& a, const Ring& b) {
  if (a.Sign() == 0 || b.Sign() == 0) return true;
  const Extent x = ExtentOf(a), y = ExtentOf(b);
  return (x.high - x.low) + (y.high - y.low) <= kMaxBits && std::abs(x.low + y.low) < kMaxExponent &&
         std::abs(x.high + y.high) < kMaxExponent;
}

int ModelCompare(const mpq_class& a, const mpq_class& b) {
  const int c = cmp(a, b);
  return (c > 0) - (c < 0);
}

// --- fractions -----------------------------------------------------------------------

struct FieldSlot {
  std::optional<Field> value;
  bool valid = false;
  mpq_class model;
  std::optional<double> fromDouble;
};

const Ring& Num(const Field& f) { return FieldAccess::Numerator(f); }
const Ring& Den(const Field& f) { return FieldAccess::Denominator(f); }

// operator double against its definition where both parts' mantissas are
// not zero, and in the input's rounding mode.
void CheckFieldConversion(const Field& f) {
  const double got = static_cast<double>(f);
  const std::vector<unsigned int> nw = WordsOf(RingAccess::Mantissa(Num(f)));
  const std::vector<unsigned int> dw = WordsOf(RingAccess::Mantissa(Den(f)));
  const int ns = Num(f).Sign(), ds = Den(f).Sign();
  if (ns != 0 && ds != 0 && !nw.empty() && !dw.empty() && RoundingOracle::ConvertedMantissa(nw, ns) != 0.0 &&
      RoundingOracle::ConvertedMantissa(dw, ds) != 0.0) {
    FUZZ_CHECK(Bits(got) == Bits(RoundingOracle::FractionConverted(nw, ns, RingAccess::Exponent(Num(f)), dw, ds,
                                                                     RingAccess::Exponent(Den(f)), f.Sign())));
  }
  double inMode = 0;
  {
    const RoundingOracle::ScopedRoundingMode scope(tMode);
    inMode = static_cast<double>(f);
  }
  FUZZ_CHECK(Bits(inMode) == Bits(got));
}

void CheckField(const Field& f, const mpq_class& v) {
  const int s = f.Sign();
  FUZZ_CHECK(s == sgn(v));
  FUZZ_CHECK(Num(f).Sign() >= 0 && Den(f).Sign() == 1);
  FUZZ_CHECK(f.GetMaxExponent() == std::max(RingAccess::Exponent(Num(f)), RingAccess::Exponent(Den(f))));
  if (s != 0 && Oracle::Value(f) != v) {
    std::fprintf(stderr, "got %s / %s sign %d\nwant %s\n", Oracle::Hex(RingAccess::Mantissa(Num(f))).c_str(),
                 Oracle::Hex(RingAccess::Mantissa(Den(f))).c_str(), s, v.get_str(16).c_str());
    Fail("fraction value", __LINE__);
  }
  CheckFieldConversion(f);
}

void CheckCanonicalZeroIfZero(const Field& f) {
  if (f.Sign() != 0 && Num(f).Sign() != 0) return;
  FUZZ_CHECK(f.Sign() == 0);
  FUZZ_CHECK(SameRepresentation(Num(f), Ring(0.0)));
  FUZZ_CHECK(RingAccess::Exponent(Num(f)) == -1074);
  FUZZ_CHECK(SameRepresentation(Den(f), Ring(1.0)));
}

// The exponent a part ends with after multiplication by exactly 2^shift:
// the scale 2^52 x 2^(shift - 52) and then cleaning by whole words.
std::int64_t ShiftedExponent(const Ring& part, int shift) {
  const mpz_class m = Oracle::Magnitude(RingAccess::Mantissa(part));
  const std::int64_t t = static_cast<std::int64_t>(mpz_scan1(m.get_mpz_t(), 0));
  return RingAccess::Exponent(part) + shift - 52 + 32 * ((t + 52) / 32);
}

int ClampShift(int s) { return s < -1000 ? -1000 : s > 1000 ? 1000 : s; }

// The shift Normalize applies for a larger exponent e (0: none).
int WindowShift(int e) {
  if (e < -1000000) return 0;
  const int c = e < -1000 ? -1000 : e > 1000 ? 1000 : e;
  if (c >= -120 && c <= 150) return 0;
  return ClampShift(150 - c);
}

struct PartSnapshot {
  int sign;
  std::int64_t expectExponent;
};

// Records what ShiftExponents(shift) must leave in each part.
PartSnapshot Expect(const Ring& part, int shift) {
  if (part.Sign() == 0) return {0, -1074};
  return {1, ShiftedExponent(part, shift)};
}

void CheckShifted(const Ring& part, const PartSnapshot& s) {
  if (s.sign == 0) {
    FUZZ_CHECK(part.Sign() == 0);
    FUZZ_CHECK(RingAccess::Exponent(part) == -1074);
    return;
  }
  FUZZ_CHECK(RingAccess::Exponent(part) == s.expectExponent);
  CheckClean(part, true);
}

bool FieldFits(const Field& f) {
  for (const Ring* p : {&Num(f), &Den(f)}) {
    if (p->Sign() == 0) continue;
    const Extent x = ExtentOf(*p);
    if (x.high - x.low > kMaxBits / 4 || std::abs(x.low) > kMaxExponent / 4 ||
        std::abs(x.high) > kMaxExponent / 4)
      return false;
  }
  return true;
}

// --- the program -----------------------------------------------------------------------

struct State {
  BigSlot big[kSlots];
  RingSlot ring[kSlots];
  FieldSlot field[kSlots];
  std::int64_t refCount = 0;

  void DestroyAll() {
    for (auto& s : big) s.value.reset();
    for (auto& s : ring) {
      s.value.reset();
      s.valid = false;
    }
    for (auto& s : field) {
      s.value.reset();
      s.valid = false;
    }
  }
};

void CheckIdleArena() {
  const auto& a = QELExpDetail::CurrentArena();
  FUZZ_CHECK(a._blockTable == nullptr && a._currentBlock == nullptr);
  FUZZ_CHECK(a._blockCount == 0 && a._usedWords == 0);
  FUZZ_CHECK(a._tableCapacity == QELExpDetail::kInitialTableCapacity);
}

void CheckArenaInvariants() {
  const auto& a = QELExpDetail::CurrentArena();
  if (a._blockCount == 0) {
    CheckIdleArena();
    return;
  }
  FUZZ_CHECK(a._blockCount <= a._tableCapacity);
  FUZZ_CHECK(a._currentBlock == a._blockTable[a._blockCount - 1]);
  FUZZ_CHECK(a._usedWords <= QELExpDetail::kBlockWords);
}

void BigOp(State& st, Input& in) {
  const std::uint8_t op = in.Byte() % 14;
  const int i = in.Slot(), j = in.Slot(), k = in.Slot();
  BigSlot& r = st.big[i];
  BigSlot& a = st.big[j];
  BigSlot& b = st.big[k];
  switch (op) {
    case 0: {  // construct
      const std::uint8_t how = in.Byte() % 5;
      if (how == 0) {
        const int v = static_cast<int>(in.Word());
        r.value.emplace(v);
        const mpz_class m = v < 0 ? mpz_class(0u - static_cast<unsigned int>(v)) : mpz_class(v);
        r.model = BigModel{m, (v > 0) - (v < 0), v != 0 ? 1u : 0u};
      } else if (how == 1) {
        const unsigned int w = in.Word();
        const QELExpSign_t s = SignFrom(in.Byte());
        r.value.emplace(w, s);
        r.model = (w != 0 && s != 0) ? BigModel{w, s, 1} : BigModel{0, 0, 0};
      } else if (how == 2) {
        const unsigned int lo = in.Word(), hi = in.Word();
        const QELExpSign_t s = SignFrom(in.Byte());
        r.value.emplace(lo, hi, s);
        r.model = (s != 0 && (lo | hi) != 0)
                      ? BigModel{MagnitudeOf({lo, hi}), s, 2}
                      : BigModel{0, 0, 0};
      } else if (how == 3) {
        const std::vector<unsigned int> w = WordsFrom(in);
        const QELExpSign_t s = SignFrom(in.Byte());
        r.value.emplace(Oracle::Make(w, s));
        r.model = BigModel{MagnitudeOf(w), s, w.size()};
      } else {
        r.value.emplace();
        r.model = BigModel{0, -2, 0};
      }
      break;
    }
    case 1:
    case 2:
    case 3: {  // free operators, result into r (which may alias an operand)
      if (!a.value || !b.value) return;
      if (op == 3 && a.model.words + b.model.words > kMaxWords) return;
      if (op != 3 && std::max(a.model.words, b.model.words) + 1 > kMaxWords) return;
      BigModel m;
      bool exactSign = true;
      if (op == 1) m = ModelAdd(a.model, b.model);
      if (op == 2) m = ModelSubtract(a.model, b.model);
      if (op == 3) exactSign = ModelMultiply(a.model, b.model, m);
      const BigModel am = a.model, bm = b.model;
      Big result = op == 1 ? *a.value + *b.value : op == 2 ? *a.value - *b.value : *a.value * *b.value;
      CheckBig(*a.value, am);
      CheckBig(*b.value, bm);
      if (!exactSign) {
        FUZZ_CHECK((result.Sign() > 0) == (m.sign > 0) && result.Sign() != 0);
        m.sign = result.Sign();
      }
      CheckBig(result, m);
      r.value = std::move(result);
      r.model = m;
      break;
    }
    case 4:
    case 5:
    case 6: {  // compound, a op= b (a and b may be the same slot)
      if (!a.value || !b.value) return;
      if (op == 6 && a.model.words + b.model.words > kMaxWords) return;
      if (op != 6 && std::max(a.model.words, b.model.words) + 1 > kMaxWords) return;
      BigModel m;
      bool exactSign = true;
      if (op == 4) m = ModelAdd(a.model, b.model);
      if (op == 5) m = ModelSubtract(a.model, b.model);
      if (op == 6) exactSign = ModelMultiply(a.model, b.model, m);
      if (op == 4) *a.value += *b.value;
      if (op == 5) *a.value -= *b.value;
      if (op == 6) *a.value *= *b.value;
      if (!exactSign) {
        FUZZ_CHECK((a.value->Sign() > 0) == (m.sign > 0) && a.value->Sign() != 0);
        m.sign = a.value->Sign();
      }
      CheckBig(*a.value, m);
      a.model = m;
      if (j != k) CheckBig(*b.value, b.model);
      break;
    }
    case 7: {  // unary minus
      if (!a.value) return;
      const BigModel m = ModelNegate(a.model);
      Big result = -*a.value;
      CheckBig(result, m);
      r.value = std::move(result);
      r.model = m;
      break;
    }
    case 8: {  // copy construction / copy assignment
      if (!a.value) return;
      if (i != j && (in.Byte() & 1 || !r.value)) {
        r.value.emplace(*a.value);
      } else {
        *r.value = *a.value;
      }
      r.model = a.model;
      CheckBig(*r.value, r.model);
      break;
    }
    case 9: {  // move construction / move assignment; the source keeps its sign
      if (!a.value) return;
      if (i == j) {
        *a.value = std::move(*a.value);
        CheckBig(*a.value, a.model);
        break;
      }
      if (in.Byte() & 1 || !r.value) {
        r.value.emplace(std::move(*a.value));
      } else {
        *r.value = std::move(*a.value);
      }
      r.model = a.model;
      a.model = BigModel{0, a.model.sign, 0};
      CheckBig(*r.value, r.model);
      CheckBig(*a.value, a.model);
      break;
    }
    case 10: {  // swap
      if (!a.value || !b.value) return;
      a.value->swap(*b.value);
      std::swap(a.model, b.model);
      CheckBig(*a.value, a.model);
      CheckBig(*b.value, b.model);
      break;
    }
    case 11: {  // signed comparison, for the four named signs
      if (!a.value || !b.value) return;
      const int sa = a.model.sign, sb = b.model.sign;
      if (sa < -2 || sa > 1 || sb < -2 || sb > 1) return;
      int want;
      if (sa != sb) {
        want = sa > sb ? 1 : -1;
      } else if (sa == 0) {
        want = 0;
      } else {
        const int c = cmp(a.model.magnitude, b.model.magnitude);
        want = (c > 0) - (c < 0);
        if (sa < 0) want = -want;
      }
      FUZZ_CHECK(QELExpDetail::CompareSigned(*a.value, *b.value) == want);
      const int cm = cmp(a.model.magnitude, b.model.magnitude);
      FUZZ_CHECK(QELExpDetail::CompareMagnitudes(*a.value, *b.value) == (cm > 0) - (cm < 0));
      break;
    }
    case 12: {  // FlipSign and the sign queries
      if (!a.value) return;
      a.value->FlipSign();
      a.model.sign = FlipOf(a.model.sign);
      FUZZ_CHECK(a.value->IsNegative() == (a.model.sign < 0));
      FUZZ_CHECK(a.value->IsPositive() == (a.model.sign > 0));
      FUZZ_CHECK(a.value->IsZero() == (a.model.sign == 0));
      CheckBig(*a.value, a.model);
      break;
    }
    default: {  // dropping low words
      if (!a.value) return;
      const mpz_class& m = a.model.magnitude;
      const int nz = m == 0 ? -1 : static_cast<int>(mpz_scan1(m.get_mpz_t(), 0) / 32);
      FUZZ_CHECK(a.value->NumberOfRightZeros() == nz);
      const int kWords = in.Byte() % 8;
      // Now and then an exponent so close to INT_MAX that the shift must
      // refuse with "exponent overflow" and change nothing.
      const std::uint8_t near = in.Byte();
      int e = near < 64 ? INT_MAX - near * 4 : static_cast<int>(static_cast<std::int16_t>(in.Word()));
      const std::size_t drop = std::min<std::size_t>(static_cast<std::size_t>(kWords), a.model.words);
      const bool overflows = kWords > 0 && std::int64_t{e} + 32 * static_cast<std::int64_t>(drop) > INT_MAX;
      const int before = e;
      if (!Run(overflows ? Outcome::kOverflow : Outcome::kValue, [&] { a.value->SelfRightBlockShift(kWords, e); })) {
        FUZZ_CHECK(e == before);
        CheckBig(*a.value, a.model);
        break;
      }
      if (kWords > 0) {
        const std::size_t dropped = std::min<std::size_t>(static_cast<std::size_t>(kWords), a.model.words);
        a.model.magnitude >>= static_cast<mp_bitcnt_t>(32 * dropped);
        a.model.words -= dropped;
      }
      CheckBig(*a.value, a.model);
      break;
    }
  }
}

void RingOp(State& st, Input& in) {
  const std::uint8_t op = in.Byte() % 12;
  const int i = in.Slot(), j = in.Slot(), k = in.Slot();
  RingSlot& r = st.ring[i];
  RingSlot& a = st.ring[j];
  RingSlot& b = st.ring[k];
  const auto live = [](const RingSlot& s) { return s.value && s.valid; };
  switch (op) {
    case 0: {  // from a double
      const double d = DoubleFrom(in);
      r.value.emplace(d);
      r.valid = true;
      r.model = DoubleValue(d);
      r.fromDouble = d;
      CheckRing(*r.value, r.model);
      FUZZ_CHECK(r.value->size() == (d == 0.0 ? 0u : 2u));
      if (std::isfinite(d)) {
        FUZZ_CHECK(std::bit_cast<std::uint64_t>(r.value->Estimate()) ==
                   std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d));
      }
      break;
    }
    case 1: {  // from words with a sign and an exponent, not cleaned
      const std::vector<unsigned int> w = WordsFrom(in);
      const std::uint8_t sb = in.Byte();
      const QELExpSign_t s = (sb % 3 == 0) ? QELExpSignNegative : QELExpSignPositive;
      const int e = static_cast<int>(static_cast<std::int16_t>(in.Word()));
      const mpz_class m = MagnitudeOf(w);
      if (m == 0) return;  // a non-zero sign needs a non-zero word
      r.value.emplace(Oracle::MakeRing(w, s, e));
      r.valid = true;
      r.model = Oracle::Value(*r.value);
      r.fromDouble.reset();
      mpq_class want(m);
      if (e >= 0) {
        mpq_mul_2exp(want.get_mpq_t(), want.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
      } else {
        mpq_div_2exp(want.get_mpq_t(), want.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
      }
      if (s < 0) want = -want;
      FUZZ_CHECK(r.model == want);
      break;
    }
    case 2:
    case 3:
    case 4: {  // free operators into r
      if (!live(a) || !live(b)) return;
      if (op == 4 ? !ProductFits(*a.value, *b.value) : !SumFits(*a.value, *b.value)) return;
      const mpq_class want = op == 2   ? mpq_class(a.model + b.model)
                            : op == 3 ? mpq_class(a.model - b.model)
                                      : mpq_class(a.model * b.model);
      const Ring aBefore = *a.value, bBefore = *b.value;
      Ring result = op == 2 ? *a.value + *b.value : op == 3 ? *a.value - *b.value : *a.value * *b.value;
      FUZZ_CHECK(SameRepresentation(*a.value, aBefore) && SameRepresentation(*b.value, bBefore));
      CheckRing(result, want);
      if (op == 4) {
        CheckClean(result, true);
        if (result.Sign() == 0) FUZZ_CHECK(RingAccess::Exponent(result) == -1074);
      } else if (a.model == 0 && op == 2) {
        FUZZ_CHECK(SameRepresentation(result, *b.value));
      } else if (a.model == 0) {
        // 0 - b is b's negation, cleaned, at b's exponent.
        CheckClean(result, false);
        if (b.model == 0) FUZZ_CHECK(RingAccess::Exponent(result) == RingAccess::Exponent(*b.value));
      } else if (b.model == 0) {
        FUZZ_CHECK(SameRepresentation(result, *a.value));
      } else {
        CheckClean(result, true);
      }
      r.value = std::move(result);
      r.valid = true;
      r.model = want;
      r.fromDouble.reset();
      break;
    }
    case 5:
    case 6:
    case 7: {  // compound, a op= b (possibly the same number)
      if (!live(a) || !live(b)) return;
      if (op == 7 ? !ProductFits(*a.value, *b.value) : !SumFits(*a.value, *b.value)) return;
      const mpq_class want = op == 5   ? mpq_class(a.model + b.model)
                            : op == 6 ? mpq_class(a.model - b.model)
                                      : mpq_class(a.model * b.model);
      const bool sumOfNonZeros = a.model != 0 && b.model != 0;
      if (op == 5) *a.value += *b.value;
      if (op == 6) *a.value -= *b.value;
      if (op == 7) *a.value *= *b.value;
      a.model = want;
      a.fromDouble.reset();
      CheckRing(*a.value, want);
      if (op == 7 || sumOfNonZeros) CheckClean(*a.value, true);
      if (j != k) CheckRing(*b.value, b.model);
      break;
    }
    case 8: {  // comparisons
      if (!live(a) || !live(b)) return;
      if (!SumFits(*a.value, *b.value)) return;
      const int want = ModelCompare(a.model, b.model);
      FUZZ_CHECK(a.value->compare(*b.value) == want);
      FUZZ_CHECK((*a.value == *b.value) == (want == 0));
      FUZZ_CHECK((*a.value != *b.value) == (want != 0));
      FUZZ_CHECK((*a.value < *b.value) == (want < 0));
      FUZZ_CHECK((*a.value > *b.value) == (want > 0));
      break;
    }
    case 9: {  // copy
      if (!live(a)) return;
      if (i != j && (in.Byte() & 1 || !r.value)) {
        r.value.emplace(*a.value);
      } else {
        *r.value = *a.value;
      }
      FUZZ_CHECK(SameRepresentation(*r.value, *a.value));
      r.valid = true;
      r.model = a.model;
      r.fromDouble = a.fromDouble;
      break;
    }
    case 10: {  // move; the source may then only be assigned or destroyed
      if (!live(a)) return;
      if (i == j) {
        *a.value = std::move(*a.value);
        CheckRing(*a.value, a.model);
        break;
      }
      const int sign = a.value->Sign();
      const int exponent = RingAccess::Exponent(*a.value);
      if (in.Byte() & 1 || !r.value) {
        r.value.emplace(std::move(*a.value));
      } else {
        *r.value = std::move(*a.value);
      }
      FUZZ_CHECK(a.value->Sign() == sign && RingAccess::Exponent(*a.value) == exponent);
      FUZZ_CHECK(a.value->size() == 0);
      r.valid = true;
      r.model = a.model;
      r.fromDouble = a.fromDouble;
      a.valid = false;
      CheckRing(*r.value, r.model);
      break;
    }
    default: {  // swap, FlipSign, or a fresh placeholder
      const std::uint8_t what = in.Byte() % 3;
      if (what == 0) {
        if (!a.value || !b.value) return;
        a.value->swap(*b.value);
        std::swap(a.valid, b.valid);
        std::swap(a.model, b.model);
        std::swap(a.fromDouble, b.fromDouble);
        if (a.valid) CheckRing(*a.value, a.model);
        if (b.valid) CheckRing(*b.value, b.model);
      } else if (what == 1) {
        if (!live(a)) return;
        a.value->FlipSign();
        a.model = -a.model;
        if (a.fromDouble) a.fromDouble = -*a.fromDouble;
        CheckRing(*a.value, a.model);
      } else {
        r.value.emplace();
        r.valid = false;
        FUZZ_CHECK(r.value->Sign() == QELExpSignUndefined && RingAccess::Exponent(*r.value) == 666);
      }
      break;
    }
  }
}

// Normalize, with the shift it applies read from the window's table and the
// exponents each part must end with.
void NormalizeAndCheck(FieldSlot& a) {
  Field& f = *a.value;
  const int e = std::max(RingAccess::Exponent(Num(f)), RingAccess::Exponent(Den(f)));
  const int shift = WindowShift(e);
  const bool zero = Num(f).Sign() == 0;
  const std::int64_t oldN = RingAccess::Exponent(Num(f)), oldD = RingAccess::Exponent(Den(f));
  const PartSnapshot n = Expect(Num(f), shift), d = Expect(Den(f), shift);
  f.Normalize();
  a.fromDouble.reset();
  CheckField(f, a.model);
  CheckCanonicalZeroIfZero(f);
  if (zero) return;
  if (shift != 0) {
    CheckShifted(Num(f), n);
    CheckShifted(Den(f), d);
  } else {
    FUZZ_CHECK(RingAccess::Exponent(Num(f)) == oldN && RingAccess::Exponent(Den(f)) == oldD);
  }
}

bool CrossFits(const Field& a, const Field& b) { return FieldFits(a) && FieldFits(b); }

void FieldOp(State& st, Input& in) {
  const std::uint8_t op = in.Byte() % 12;
  const int i = in.Slot(), j = in.Slot(), k = in.Slot();
  FieldSlot& r = st.field[i];
  FieldSlot& a = st.field[j];
  FieldSlot& b = st.field[k];
  const auto live = [](const FieldSlot& s) { return s.value && s.valid; };
  switch (op) {
    case 0: {  // from a double: exact, not normalised
      const double d = DoubleFrom(in);
      r.value.emplace(d);
      r.valid = true;
      const mpq_class v = DoubleValue(d);
      // The fraction's own sign comes from x >= 0.0, so a NaN with a clear
      // sign bit is negative; the numerator is built from |x|.
      const int s = d == 0.0 ? 0 : d >= 0.0 ? 1 : -1;
      r.model = s * abs(v);
      r.fromDouble = d;
      FUZZ_CHECK(r.value->Sign() == s);
      if (s != 0) FUZZ_CHECK(Oracle::Value(*r.value) == r.model);
      if (std::isfinite(d)) {
        FUZZ_CHECK(std::bit_cast<std::uint64_t>(static_cast<double>(*r.value)) ==
                   std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d));
      }
      break;
    }
    case 1: {  // from dyadic parts, through the copying private constructor
      RingSlot& n = st.ring[j];
      RingSlot& dd = st.ring[k];
      if (!n.value || !n.valid || !dd.value || !dd.valid || dd.model == 0) return;
      const int s = (in.Byte() & 1) ? 1 : -1;
      Field f = FieldAccess::MakeCopy(*n.value, *dd.value, s);
      if (!FieldFits(f)) return;
      r.model = s * n.model / dd.model;
      r.value = std::move(f);
      r.valid = true;
      r.fromDouble.reset();
      CheckField(*r.value, r.model);
      CheckCanonicalZeroIfZero(*r.value);
      break;
    }
    case 2:
    case 3: {  // + and -
      if (!live(a) || !live(b) || !CrossFits(*a.value, *b.value)) return;
      const mpq_class want = op == 2 ? mpq_class(a.model + b.model) : mpq_class(a.model - b.model);
      Field result = op == 2 ? *a.value + *b.value : *a.value - *b.value;
      CheckField(result, want);
      CheckCanonicalZeroIfZero(result);
      r.value = std::move(result);
      r.valid = true;
      r.model = want;
      r.fromDouble.reset();
      break;
    }
    case 4: {  // comparisons
      if (!live(a) || !live(b) || !CrossFits(*a.value, *b.value)) return;
      const int want = ModelCompare(a.model, b.model);
      FUZZ_CHECK(a.value->compare(*b.value) == want);
      FUZZ_CHECK((*a.value == *b.value) == (want == 0));
      FUZZ_CHECK((*a.value != *b.value) == (want != 0));
      FUZZ_CHECK((*a.value < *b.value) == (want < 0));
      FUZZ_CHECK((*a.value > *b.value) == (want > 0));
      break;
    }
    case 5: {  // copy construction or copy assignment: normalises
      if (!live(a)) return;
      if (i != j && (in.Byte() & 1 || !r.value)) {
        r.value.emplace(*a.value);
      } else {
        *r.value = *a.value;
      }
      r.valid = true;
      r.model = a.model;
      r.fromDouble = (i == j) ? a.fromDouble : std::nullopt;
      if (i != j) {
        CheckField(*r.value, r.model);
        CheckCanonicalZeroIfZero(*r.value);
      }
      break;
    }
    case 6: {  // move construction (normalises) or move assignment (does not)
      if (!live(a)) return;
      if (i == j) {
        *a.value = std::move(*a.value);
        break;
      }
      const bool construct = in.Byte() & 1 || !r.value;
      if (construct) {
        r.value.emplace(std::move(*a.value));
      } else {
        *r.value = std::move(*a.value);
      }
      r.valid = true;
      r.model = a.model;
      r.fromDouble = construct ? std::nullopt : a.fromDouble;
      a.valid = false;
      if (construct) {
        CheckField(*r.value, r.model);
        CheckCanonicalZeroIfZero(*r.value);
      }
      break;
    }
    case 7:  // Normalize, checked against the window's table
      if (!live(a) || !FieldFits(*a.value)) return;
      NormalizeAndCheck(a);
      break;
    case 8: {  // ShiftExponents: the value stays, the exponents follow the scale
      if (!live(a) || !FieldFits(*a.value)) return;
      Field& f = *a.value;
      const int requested = static_cast<int>(static_cast<std::int16_t>(in.Word()));
      const int shift = ClampShift(requested);
      const PartSnapshot n = Expect(Num(f), shift), d = Expect(Den(f), shift);
      const std::int64_t oldN = RingAccess::Exponent(Num(f)), oldD = RingAccess::Exponent(Den(f));
      f.ShiftExponents(requested);
      a.fromDouble.reset();
      if (a.model != 0) CheckField(f, a.model);
      if (shift == 0) {
        FUZZ_CHECK(RingAccess::Exponent(Num(f)) == oldN && RingAccess::Exponent(Den(f)) == oldD);
      } else {
        CheckShifted(Num(f), n);
        CheckShifted(Den(f), d);
      }
      break;
    }
    case 9: {  // swap
      if (!a.value || !b.value) return;
      a.value->swap(*b.value);
      std::swap(a.valid, b.valid);
      std::swap(a.model, b.model);
      std::swap(a.fromDouble, b.fromDouble);
      break;
    }
    case 11: {  // parts whose larger exponent sits at an edge of the window
      static constexpr int kEdges[] = {-1000001, -1000000, -999999, -1001, -1000, -851, -850, -849, -122,
                                       -121,     -120,     -119,    149,   150,   151,  152,  999,  1000, 1001};
      const int e = kEdges[in.Byte() % std::size(kEdges)];
      const int other = e - static_cast<int>(in.Byte());
      std::vector<unsigned int> nw = WordsFrom(in), dw = WordsFrom(in);
      nw.front() |= 1;
      dw.front() |= 1;
      const bool numeratorHigher = in.Byte() & 1;
      const Ring n = Oracle::MakeRing(nw, QELExpSignPositive, numeratorHigher ? e : other);
      const Ring d = Oracle::MakeRing(dw, QELExpSignPositive, numeratorHigher ? other : e);
      // Built in place: a move construction would already normalise it.
      r.value.emplace(1.0);
      FieldAccess::SetParts(*r.value, n, d, (in.Byte() & 1) ? 1 : -1);
      r.valid = true;
      r.model = r.value->Sign() * Oracle::Value(n) / Oracle::Value(d);
      if (!FieldFits(*r.value)) {
        r.fromDouble.reset();
        return;
      }
      r.fromDouble.reset();
      NormalizeAndCheck(r);
      break;
    }
    default: {  // FlipSign, estimate of an untouched double, placeholder
      const std::uint8_t what = in.Byte() % 3;
      if (what == 0) {
        if (!live(a)) return;
        a.value->FlipSign();
        a.model = -a.model;
        a.fromDouble.reset();
        FUZZ_CHECK(a.value->Sign() == sgn(a.model));
      } else if (what == 1) {
        if (!live(a) || !a.fromDouble || !std::isfinite(*a.fromDouble)) return;
        const double d = *a.fromDouble;
        FUZZ_CHECK(std::bit_cast<std::uint64_t>(static_cast<double>(*a.value)) ==
                   std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d));
      } else {
        r.value.emplace();
        r.valid = false;
      }
      break;
    }
  }
}

// --- the ends of the exponent range --------------------------------------------------

// A dyadic number as sign x m x 2^e, with an exponent as wide as the int it is.
struct Repr {
  int sign;
  mpz_class m;
  std::int64_t e;
};

Repr ReprOf(const Ring& x) { return {x.Sign(), Oracle::Magnitude(RingAccess::Mantissa(x)), RingAccess::Exponent(x)}; }

// Whether x has the value sign x m x 2^e (x's exponent is never below e: the
// result of an operation only moves zero words into it).
bool HasValue(const Ring& x, int sign, const mpz_class& m, std::int64_t e) {
  const Repr r = ReprOf(x);
  if (sign == 0 || r.sign == 0) return r.sign == sign;
  if (r.sign != sign || r.e < e || r.e - e > kMaxBits) return false;
  return mpz_class(r.m << static_cast<mp_bitcnt_t>(r.e - e)) == m;
}

// An operand for the edge operations: 1 to 4 words, the lowest and the top
// one not zero, at an exponent near the ends of the int range, or near the
// other operand's, or 2^27 bits and more away from it. Every exponent keeps
// exponent + 32 x words inside the int range, as valid numbers do.
Ring EdgeOperand(Input& in, const std::int64_t* other) {
  std::vector<unsigned int> w(1 + in.Byte() % 4);
  for (auto& x : w) x = in.Word();
  w.front() |= 1;
  w.back() |= 1u << (in.Byte() % 32);
  const QELExpSign_t sign = in.Byte() & 1 ? QELExpSignNegative : QELExpSignPositive;
  const std::int64_t top = INT_MAX - 32 * static_cast<std::int64_t>(w.size());
  const std::int64_t k = in.Byte();
  std::int64_t e = 0;
  switch (in.Byte() % 6) {
    case 0:
      e = top - k % 96;
      break;
    case 1:
      e = std::int64_t{INT_MIN} + k;
      break;
    case 2:
      e = other != nullptr ? *other + (k - 128) : k - 128;
      break;
    case 3:
      // One block of words is 2^27 bits: around there an alignment stops fitting.
      e = (other != nullptr ? *other : 0) + (k & 1 ? 1 : -1) * (std::int64_t{1} << 27) + (k >> 1) - 64;
      break;
    case 4:
      e = (other != nullptr ? *other : 0) + (k & 1 ? 1 : -1) * (std::int64_t{1} << (20 + k % 11));
      break;
    default:
      e = static_cast<std::int16_t>(in.Word());
      break;
  }
  e = std::clamp<std::int64_t>(e, INT_MIN, top);
  return Oracle::MakeRing(w, sign, static_cast<int>(e));
}

std::uint64_t WordCount(const Ring& x) { return BigIntegerAccess::Size(RingAccess::Mantissa(x)); }

// What a + b or a - b must do, as the documented requests and checks decide:
// the shifted operand takes n + ceil(d / 32) words for an exponent difference
// d, the combination (unless the result is zero) one word more than the
// wider operand, and the result's exponent plus 32 per word must stay an int.
// `value` is the exact result at the smaller exponent. Returns false where
// running it would be slow: a wide alignment that the arena grants.
bool SumOutcome(const Ring& a, const Ring& b, bool subtract, Outcome& expect, Repr& value) {
  const Repr x = ReprOf(a), y = ReprOf(b);
  const int ys = subtract ? -y.sign : y.sign;
  expect = Outcome::kValue;
  if (x.sign == 0 || y.sign == 0) {
    value = x.sign == 0 ? Repr{ys, y.m, y.e} : x;
    return true;
  }
  const std::int64_t d = x.e - y.e;
  const std::uint64_t gap = static_cast<std::uint64_t>(d < 0 ? -d : d);
  const std::uint64_t shifted = (d >= 0 ? WordCount(a) : WordCount(b)) + gap / 32 + (gap % 32 != 0 ? 1 : 0);
  if (d != 0 && shifted > QELExpDetail::kBlockWords) {
    expect = Outcome::kLengthError;
    return true;
  }
  if (gap > static_cast<std::uint64_t>(kMaxBits)) return false;
  const std::int64_t e = std::min(x.e, y.e);
  const mpz_class sum = x.sign * mpz_class(x.m << static_cast<mp_bitcnt_t>(x.e - e)) +
                        ys * mpz_class(y.m << static_cast<mp_bitcnt_t>(y.e - e));
  value = Repr{sgn(sum), abs(sum), e};
  if (sum != 0 && e + 32 * static_cast<std::int64_t>(TrimmedWords(value.m)) > INT_MAX) expect = Outcome::kOverflow;
  return true;
}

// The same for a * b of operands below the split threshold: the exponent sum
// must be an int, and so must it plus 32 per word of the trimmed product.
void ProductOutcome(const Ring& a, const Ring& b, Outcome& expect, Repr& value) {
  const Repr x = ReprOf(a), y = ReprOf(b);
  expect = Outcome::kValue;
  if (x.sign == 0 || y.sign == 0) {
    value = Repr{0, 0, 0};
    return;
  }
  const std::int64_t e = x.e + y.e;
  value = Repr{x.sign * y.sign, x.m * y.m, e};
  if (e < INT_MIN || e > INT_MAX || e + 32 * static_cast<std::int64_t>(TrimmedWords(value.m)) > INT_MAX) {
    expect = Outcome::kOverflow;
  }
}

// Sums, differences, products and comparisons of operands at the ends of the
// exponent range, free and compound: the predicted error with its text and
// the operands unchanged, or the exact value.
void EdgeOp(Input& in) {
  const Ring a = EdgeOperand(in, nullptr);
  const std::int64_t ea = RingAccess::Exponent(a);
  const Ring b = in.Byte() & 1 ? a : EdgeOperand(in, &ea);
  const std::uint8_t op = in.Byte() % 7;
  Outcome expect = Outcome::kValue;
  Repr value{0, 0, 0};
  if (op == 2 || op == 5) {
    ProductOutcome(a, b, expect, value);
  } else if (!SumOutcome(a, b, op == 1 || op == 4 || op == 6, expect, value)) {
    return;
  }
  const Ring aBefore = a, bBefore = b;
  if (op <= 2) {
    std::optional<Ring> r;
    if (Run(expect, [&] { r.emplace(op == 0 ? a + b : op == 1 ? a - b : a * b); })) {
      FUZZ_CHECK(HasValue(*r, value.sign, value.m, value.e));
      CheckRingConversions(*r);
    }
  } else if (op <= 5) {
    Ring target = a;
    if (Run(expect, [&] {
          if (op == 3) target += b;
          if (op == 4) target -= b;
          if (op == 5) target *= b;
        })) {
      FUZZ_CHECK(HasValue(target, value.sign, value.m, value.e));
    } else {
      FUZZ_CHECK(SameRepresentation(target, aBefore));
    }
  } else {
    // Signs or equal exponents decide without arithmetic; otherwise the sign
    // of the difference, with its errors.
    const int sa = a.Sign(), sb = b.Sign();
    const bool direct = sa != sb || sa == 0 || RingAccess::Exponent(a) == RingAccess::Exponent(b);
    if (direct) expect = Outcome::kValue;
    int got = 9;
    if (Run(expect, [&] { got = a.compare(b); })) {
      if (sa != sb) {
        FUZZ_CHECK(got == (sa > sb ? 1 : -1));
      } else if (!direct || sa == 0) {
        FUZZ_CHECK(got == value.sign);
      } else {
        const int c = cmp(ReprOf(a).m, ReprOf(b).m);
        FUZZ_CHECK(got == sa * ((c > 0) - (c < 0)));
      }
    }
  }
  FUZZ_CHECK(SameRepresentation(a, aBefore) && SameRepresentation(b, bBefore));
  CheckRingConversions(a);
}

// --- refused heap requests ------------------------------------------------------------

// The heap refuses its next request: when the arena is idle, the block table
// or the first block; otherwise a new block, after the current one is
// treated as full (its unused tail is abandoned, as when a request does not
// fit). An operation that needs storage then throws std::bad_alloc having
// made exactly that one request and leaves its operands as they were; one
// that needs none completes and makes none.
void RefusedHeapOp(State& st, Input& in) {
  auto& arena = QELExpDetail::CurrentArena();
  FaultyHeap::Clear();
  if (arena._blockCount == 0) {
    const int index = in.Byte() % 2;
    FaultyHeap::FailAt(index);
    FUZZ_CHECK(!Run(Outcome::kBadAlloc, [] { const Ring x(1.5); }));
    FUZZ_CHECK(FaultyHeap::Requests() == index + 1);
    FaultyHeap::Clear();
    CheckIdleArena();
    return;
  }
  const std::uint8_t op = in.Byte() % 6;
  const int j = in.Slot(), k = in.Slot();
  const auto liveRing = [&](int i) { return st.ring[i].value && st.ring[i].valid; };
  const auto liveField = [&](int i) { return st.field[i].value && st.field[i].valid; };
  if (op <= 1 && (!st.big[j].value || !st.big[k].value)) return;
  if (op >= 2 && op <= 4 && (!liveRing(j) || !liveRing(k))) return;
  if (op == 5 && (!liveField(j) || !liveField(k))) return;
  if (op <= 1 && st.big[j].model.words + st.big[k].model.words + 1 > kMaxWords) return;
  if ((op == 2 || op == 4) && !SumFits(*st.ring[j].value, *st.ring[k].value)) return;
  if (op == 3 && !ProductFits(*st.ring[j].value, *st.ring[k].value)) return;
  if (op == 5 && !CrossFits(*st.field[j].value, *st.field[k].value)) return;
  // Snapshots first: they take storage too.
  std::optional<Big> bigA, bigB;
  std::optional<Ring> ringA, ringB, partsA[2], partsB[2];
  if (op <= 1) {
    bigA.emplace(*st.big[j].value);
    bigB.emplace(*st.big[k].value);
  } else if (op <= 4) {
    ringA.emplace(*st.ring[j].value);
    ringB.emplace(*st.ring[k].value);
  } else {
    partsA[0].emplace(Num(*st.field[j].value));
    partsA[1].emplace(Den(*st.field[j].value));
    partsB[0].emplace(Num(*st.field[k].value));
    partsB[1].emplace(Den(*st.field[k].value));
  }
  arena._usedWords = QELExpDetail::kBlockWords;
  FaultyHeap::Clear();
  FaultyHeap::FailAt(0);
  bool completed = true;
  try {
    switch (op) {
      case 0: {
        const Big r = *st.big[j].value + *st.big[k].value;
        CheckBig(r, ModelAdd(st.big[j].model, st.big[k].model));
        break;
      }
      case 1: {
        const Big r = *st.big[j].value - *st.big[k].value;
        CheckBig(r, ModelSubtract(st.big[j].model, st.big[k].model));
        break;
      }
      case 2: {
        const Ring r = *st.ring[j].value + *st.ring[k].value;
        CheckRing(r, st.ring[j].model + st.ring[k].model);
        break;
      }
      case 3: {
        const Ring r = *st.ring[j].value * *st.ring[k].value;
        CheckRing(r, st.ring[j].model * st.ring[k].model);
        break;
      }
      case 4: {
        *st.ring[j].value -= *st.ring[k].value;
        st.ring[j].model -= st.ring[k].model;
        st.ring[j].fromDouble.reset();
        CheckRing(*st.ring[j].value, st.ring[j].model);
        break;
      }
      default: {
        const Field r = *st.field[j].value - *st.field[k].value;
        CheckField(r, st.field[j].model - st.field[k].model);
        break;
      }
    }
  } catch (const std::bad_alloc& e) {
    completed = false;
    FUZZ_CHECK(std::strcmp(e.what(), std::bad_alloc().what()) == 0);
  }
  FUZZ_CHECK(FaultyHeap::Requests() == (completed ? 0 : 1));
  FaultyHeap::Clear();
  CheckArenaInvariants();
  if (completed) return;
  if (op <= 1) {
    CheckBig(*st.big[j].value, st.big[j].model);
    CheckBig(*st.big[k].value, st.big[k].model);
    FUZZ_CHECK(WordsOf(*st.big[j].value) == WordsOf(*bigA) && WordsOf(*st.big[k].value) == WordsOf(*bigB));
  } else if (op <= 4) {
    FUZZ_CHECK(SameRepresentation(*st.ring[j].value, *ringA) && SameRepresentation(*st.ring[k].value, *ringB));
  } else {
    FUZZ_CHECK(SameRepresentation(Num(*st.field[j].value), *partsA[0]) &&
               SameRepresentation(Den(*st.field[j].value), *partsA[1]) &&
               SameRepresentation(Num(*st.field[k].value), *partsB[0]) &&
               SameRepresentation(Den(*st.field[k].value), *partsB[1]));
  }
}

void ArenaOp(State& st, Input& in) {
  auto& arena = QELExpDetail::CurrentArena();
  switch (in.Byte() % 3) {
    case 0:
      QELExpSThreadAllocatorLifeCycle_AddRef();
      ++st.refCount;
      break;
    case 1:
      // A Release that reaches zero resets: nothing may outlive it.
      if (st.refCount == 1) st.DestroyAll();
      QELExpSThreadAllocatorLifeCycle_Release();
      if (--st.refCount == 0) CheckIdleArena();
      break;
    default:
      st.DestroyAll();
      QELExpSThreadAllocatorLifeCycle_Reset();
      CheckIdleArena();
      break;
  }
  FUZZ_CHECK(arena._refCount == st.refCount);
}

// One program on the calling thread. The arena keeps its block from one
// input to the next unless the input made it grow: setting up and freeing a
// 16 MiB block for every input took most of the run.
void RunProgram(const std::uint8_t* data, std::size_t size) {
  auto& arena = QELExpDetail::CurrentArena();
  if (arena._blockCount > 1) QELExpSThreadAllocatorLifeCycle_Reset();
  arena._refCount = 0;
  FaultyHeap::Clear();
  {
    State st;
    Input in(data, size);
    tMode = RoundingOracle::kModes[in.Byte() % std::size(RoundingOracle::kModes)].mode;
    for (int n = 0; n < kMaxOps && !in.Done(); ++n) {
      switch (in.Byte() % 10) {
        case 0:
        case 1:
        case 2:
          BigOp(st, in);
          break;
        case 3:
        case 4:
        case 5:
          RingOp(st, in);
          break;
        case 6:
          FieldOp(st, in);
          break;
        case 7:
          if (in.Byte() % 4 == 0) {
            ArenaOp(st, in);
          } else {
            FieldOp(st, in);
          }
          break;
        case 8:
          EdgeOp(in);
          break;
        default:
          RefusedHeapOp(st, in);
          break;
      }
      CheckArenaInvariants();
    }
    st.DestroyAll();
  }
  FaultyHeap::Clear();
  if (arena._blockCount > 1) QELExpSThreadAllocatorLifeCycle_Reset();
  arena._refCount = 0;
  CheckArenaInvariants();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == kTwoThreads) {
    // The same program on a second thread with an arena of its own, which it
    // frees before it ends: nothing is reclaimed when a thread ends.
    std::thread other([&] {
      RunProgram(data + 1, size - 1);
      QELExpSThreadAllocatorLifeCycle_Reset();
    });
    RunProgram(data + 1, size - 1);
    other.join();
    return 0;
  }
  RunProgram(data, size);
  return 0;
}
