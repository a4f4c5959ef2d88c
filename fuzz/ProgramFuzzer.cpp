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
// Sizes and exponents are capped before each operation so that one input runs
// in milliseconds and never reaches the arena's one-block limit or the
// exponent range; any exception is therefore a finding.

#include "arena/ThreadArena.h"
#include "tests/oracle/GmpOracle.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

[[noreturn]] void Fail(const char* what, int line) {
  std::fprintf(stderr, "MISMATCH at line %d: %s\n", line, what);
  std::abort();
}

#define FUZZ_CHECK(cond)                        \
  do {                                          \
    if (!(cond)) Fail(#cond, __LINE__);         \
  } while (0)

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
    return;
  }
  if (Oracle::Value(x) != v) {
    std::fprintf(stderr, "got %s exp %d\nwant %s\n", Oracle::Hex(RingAccess::Mantissa(x)).c_str(),
                 RingAccess::Exponent(x), v.get_str(16).c_str());
    Fail("dyadic value", __LINE__);
  }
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
      int e = static_cast<int>(static_cast<std::int16_t>(in.Word()));
      a.value->SelfRightBlockShift(kWords, e);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QELExpSThreadAllocatorLifeCycle_Reset();
  QELExpDetail::CurrentArena()._refCount = 0;
  {
    State st;
    Input in(data, size);
    for (int n = 0; n < kMaxOps && !in.Done(); ++n) {
      switch (in.Byte() % 8) {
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
        default:
          if (in.Byte() % 4 == 0) {
            ArenaOp(st, in);
          } else {
            FieldOp(st, in);
          }
          break;
      }
      CheckArenaInvariants();
    }
    st.DestroyAll();
  }
  QELExpSThreadAllocatorLifeCycle_Reset();
  CheckIdleArena();
  QELExpDetail::CurrentArena()._refCount = 0;
  return 0;
}
