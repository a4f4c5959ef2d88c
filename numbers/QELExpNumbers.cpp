// Conversions, fractions from parts with their product and quotient,
// correctly rounded doubles and value hashes.
//
// The numbers' fields are read through the library's internal access structs,
// whose members are inline; every number built here goes through the core
// library's exported constructors and operators (the arena's allocator is not
// exported, and the link refuses any other way), so its words come from the
// calling thread's arena. The roundings and hashes work on the words where
// they lie or on heap copies, and request nothing from the arena.
#include <QELExpNumbers.h>

#include "field/FieldInternal.h"
#include "integer/BigIntegerInternal.h"
#include "integer/WordKernels.h"
#include "ring/RingInternal.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::RingAccess;
using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;
__extension__ typedef unsigned __int128 UInt128;

/// -1, 0 and +1 are values; any other stored sign (the undefined -2 among
/// them) is not.
bool HasValue(int sign) { return sign >= -1 && sign <= 1; }

void RequireValue(int sign, const char* function) {
  if (!HasValue(sign)) {
    std::string message(function);
    message += ": the number has no value (a default-constructed number?)";
    throw std::invalid_argument(message);
  }
}

/// A fraction is an operand when both its parts have values: a placeholder's
/// parts are undefined.
void RequireFraction(const Field& f, const char* function) {
  RequireValue(FieldAccess::Numerator(f).Sign(), function);
  RequireValue(FieldAccess::Denominator(f).Sign(), function);
  RequireValue(f.Sign(), function);
}

/// The words of a magnitude without its zero top words.
struct Magnitude {
  const unsigned int* p;
  std::size_t n;
};

Magnitude MagnitudeOf(const Big& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(x);
  return {w.data(), QELExpDetail::TrimmedLength(w.data(), w.size())};
}

const Big& MantissaOf(const Ring& x) { return RingAccess::Mantissa(x); }

}  // namespace

// --- conversions -----------------------------------------------------------------

Ring QELExpFloatRingExtensionFromBigInteger(const Big& x) {
  RequireValue(x.Sign(), "QELExpFloatRingExtensionFromBigInteger");
  if (x.IsZero()) return RingAccess::Make(Big(0), 0);
  // The copy is the one request; the private constructor moves zero bottom
  // words into the exponent.
  return RingAccess::Make(Big(x), 0);
}

Field QELExpFloatFieldExtensionFromFloatRingExtension(const Ring& x) {
  RequireValue(x.Sign(), "QELExpFloatFieldExtensionFromFloatRingExtension");
  if (x.IsZero()) return Field(0.0);
  // Normalize moves a negative numerator's sign into the fraction's.
  return FieldAccess::MakeCopy(x, Ring(1.0), 1);
}

Field QELExpFloatFieldExtensionFromBigInteger(const Big& x) {
  RequireValue(x.Sign(), "QELExpFloatFieldExtensionFromBigInteger");
  Ring numerator = QELExpFloatRingExtensionFromBigInteger(x);
  if (numerator.IsZero()) return Field(0.0);
  return FieldAccess::Make(std::move(numerator), Ring(1.0), 1);
}

// --- fractions from their parts, and their parts ---------------------------------

Field QELExpFloatFieldExtensionFromParts(const Ring& numerator, const Ring& denominator) {
  RequireValue(numerator.Sign(), "QELExpFloatFieldExtensionFromParts");
  RequireValue(denominator.Sign(), "QELExpFloatFieldExtensionFromParts");
  if (denominator.IsZero()) throw std::domain_error("QELExpFloatFieldExtensionFromParts: zero denominator");
  if (numerator.IsZero()) return Field(0.0);
  return FieldAccess::MakeCopy(numerator, denominator, 1);
}

const Ring& QELExpNumeratorOf(const Field& f) noexcept { return FieldAccess::Numerator(f); }
const Ring& QELExpDenominatorOf(const Field& f) noexcept { return FieldAccess::Denominator(f); }

Field operator*(const Field& a, const Field& b) {
  RequireFraction(a, "fraction product");
  RequireFraction(b, "fraction product");
  if (a.IsZero() || b.IsZero()) return Field(0.0);
  Ring n = FieldAccess::Numerator(a) * FieldAccess::Numerator(b);
  Ring d = FieldAccess::Denominator(a) * FieldAccess::Denominator(b);
  return FieldAccess::Make(std::move(n), std::move(d), a.Sign() * b.Sign());
}

Field operator/(const Field& a, const Field& b) {
  RequireFraction(a, "fraction quotient");
  RequireFraction(b, "fraction quotient");
  if (b.IsZero()) throw std::domain_error("fraction quotient: division by zero");
  if (a.IsZero()) return Field(0.0);
  Ring n = FieldAccess::Numerator(a) * FieldAccess::Denominator(b);
  Ring d = FieldAccess::Denominator(a) * FieldAccess::Numerator(b);
  return FieldAccess::Make(std::move(n), std::move(d), a.Sign() * b.Sign());
}

// --- correctly rounded doubles ---------------------------------------------------

namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

double WithSign(std::uint64_t magnitudeBits, bool negative) {
  return std::bit_cast<double>(magnitudeBits | (negative ? kSignBit : 0));
}

/// A non-zero magnitude (q + t) x 2^e with 0 <= t < 1, where t > 0 exactly
/// when `sticky` is set: the top bits of a value and whether anything below
/// them is non-zero.
struct Truncated {
  std::uint64_t q;
  bool sticky;
  std::int64_t e;
};

void CheckDirection(std::float_round_style direction) {
  if (direction != std::round_to_nearest && direction != std::round_toward_zero &&
      direction != std::round_toward_infinity && direction != std::round_toward_neg_infinity) {
    throw std::invalid_argument("QELExpToDouble: the rounding direction must be one of the four IEEE directions");
  }
}

/// The double that IEEE rounding in `direction` gives for the signed value,
/// assembled from its bit fields.
double Rounded(Truncated v, bool negative, std::float_round_style direction) {
  const int lead = std::countl_zero(v.q);  // q is not 0
  v.q <<= lead;
  v.e -= lead;
  const std::int64_t top = v.e + 63;  // weight of the leading bit
  const bool nearest = direction == std::round_to_nearest;
  // Directed rounding moves an inexact magnitude up exactly when it points
  // away from zero for this sign.
  const bool away = direction == (negative ? std::round_toward_neg_infinity : std::round_toward_infinity);
  constexpr std::uint64_t kInfinity = std::uint64_t{0x7FF} << 52;
  constexpr std::uint64_t kLargest = kInfinity - 1;
  if (top > 1023) return WithSign(nearest || away ? kInfinity : kLargest, negative);
  // Weight of the last bit kept: 53 bits in the normal range, 2^-1074 below.
  const std::int64_t last = std::max<std::int64_t>(top - 52, -1074);
  const std::int64_t drop = last - v.e;  // 11 in the normal range
  std::uint64_t kept = 0;
  bool half = false;   // the first bit below the kept ones
  bool below = false;  // anything below that bit
  if (drop > 64) {
    below = true;
  } else if (drop == 64) {
    half = (v.q >> 63) != 0;
    below = (v.q << 1) != 0 || v.sticky;
  } else {
    kept = v.q >> drop;
    half = ((v.q >> (drop - 1)) & 1) != 0;
    below = (v.q & ((std::uint64_t{1} << (drop - 1)) - 1)) != 0 || v.sticky;
  }
  const bool up = nearest ? half && (below || (kept & 1) != 0) : away && (half || below);
  // Exponent field and significand in one sum: a significand that rounds up
  // to the next power of two carries into the exponent, past the largest
  // double into the encoding of infinity.
  return WithSign((static_cast<std::uint64_t>(last + 1074) << 52) + kept + (up ? 1 : 0), negative);
}

/// The top 64 bits of a magnitude of n >= 1 words whose top word is not zero,
/// with the words below them folded into the sticky bit; the scan stops at the
/// first non-zero word.
Truncated TopOf(const Magnitude& m) {
  const std::size_t k = std::min<std::size_t>(m.n, 3);
  UInt128 t = 0;
  for (std::size_t i = 1; i <= k; ++i) t = (t << 32) | m.p[m.n - i];
  std::int64_t e = 32 * static_cast<std::int64_t>(m.n - k);
  bool sticky = false;
  for (std::size_t i = m.n - k; i-- > 0;) {
    if (m.p[i] != 0) {
      sticky = true;
      break;
    }
  }
  const auto high = static_cast<std::uint64_t>(t >> 64);
  if (high != 0) {
    const int shift = 64 - std::countl_zero(high);
    sticky = sticky || (t & ((UInt128{1} << shift) - 1)) != 0;
    t >>= shift;
    e += shift;
  }
  return {static_cast<std::uint64_t>(t), sticky, e};
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// Heap words of a magnitude, least significant first, no zero top word.
using Words = std::vector<std::uint32_t>;

/// w without its zero top words.
void Trim(Words& w) { w.resize(QELExpDetail::TrimmedLength(w.data(), w.size())); }

std::uint64_t BitLength(const Words& w) {
  return w.empty() ? 0 : 32 * (w.size() - 1) + (32 - static_cast<std::uint64_t>(std::countl_zero(w.back())));
}

void ShiftLeft(Words& w, std::uint64_t bits) {
  const std::size_t words = static_cast<std::size_t>(bits / 32);
  const unsigned s = static_cast<unsigned>(bits % 32);
  if (s != 0) {
    const std::uint32_t carry = QELExpDetail::ShiftWordsLeft(w.data(), w.data(), w.size(), s);
    if (carry != 0) w.push_back(carry);
  }
  w.insert(w.begin(), words, 0);
}

/// x >>= 1 in place.
void HalveInPlace(Words& x) {
  if (x.empty()) return;
  QELExpDetail::ShiftWordsRight(x.data(), x.data(), x.size(), 1);
  if (x.back() == 0) x.pop_back();
}

/// -1, 0, +1 by magnitude.
int CompareMagnitudes(const Words& a, const Words& b) {
  return QELExpDetail::CompareWords(a.data(), a.size(), b.data(), b.size());
}

/// a -= b for a >= b, neither with a zero top word.
void SubtractInPlace(Words& a, const Words& b) {
  QELExpDetail::SubtractWords(a.data(), a.data(), a.size(), b.data(), b.size());
  Trim(a);
}

/// The quotient a / b of two non-zero magnitudes as 58 to 59 top bits and a
/// sticky remainder: b is aligned below a and subtracted bit by bit, one pass
/// over the words for each quotient bit.
Truncated Quotient(Words a, Words b) {
  constexpr std::int64_t kBits = 58;
  const auto la = static_cast<std::int64_t>(BitLength(a));
  const auto lb = static_cast<std::int64_t>(BitLength(b));
  // a x 2^k / b lies in [2^(kBits - 1), 2^(kBits + 1)).
  const std::int64_t k = kBits - (la - lb);
  if (k > 0) ShiftLeft(a, static_cast<std::uint64_t>(k));
  if (k < 0) ShiftLeft(b, static_cast<std::uint64_t>(-k));
  const std::int64_t steps = static_cast<std::int64_t>(BitLength(a)) - static_cast<std::int64_t>(BitLength(b));
  ShiftLeft(b, static_cast<std::uint64_t>(steps));
  std::uint64_t q = 0;
  for (std::int64_t i = steps; i >= 0; --i) {
    q <<= 1;
    if (CompareMagnitudes(a, b) >= 0) {
      SubtractInPlace(a, b);
      q |= 1;
    }
    if (i > 0) HalveInPlace(b);
  }
  return {q, !a.empty(), -k};
}

Words CopyWords(const Magnitude& m) { return Words(m.p, m.p + m.n); }

}  // namespace

double QELExpToDouble(const Big& x, std::float_round_style direction) {
  CheckDirection(direction);
  if (!HasValue(x.Sign())) return kNaN;
  const Magnitude m = MagnitudeOf(x);
  if (x.Sign() == 0 || m.n == 0) return 0.0;
  return Rounded(TopOf(m), x.Sign() < 0, direction);
}

double QELExpToDouble(const Ring& x, std::float_round_style direction) {
  CheckDirection(direction);
  if (!HasValue(x.Sign())) return kNaN;
  const Magnitude m = MagnitudeOf(MantissaOf(x));
  if (x.Sign() == 0 || m.n == 0) return 0.0;
  Truncated t = TopOf(m);
  t.e += RingAccess::Exponent(x);
  return Rounded(t, x.Sign() < 0, direction);
}

double QELExpToDouble(const Field& x, std::float_round_style direction) {
  CheckDirection(direction);
  const Ring& numerator = FieldAccess::Numerator(x);
  const Ring& denominator = FieldAccess::Denominator(x);
  if (!HasValue(x.Sign()) || !HasValue(numerator.Sign()) || !HasValue(denominator.Sign())) return kNaN;
  const Magnitude n = MagnitudeOf(MantissaOf(numerator));
  const Magnitude d = MagnitudeOf(MantissaOf(denominator));
  if (denominator.Sign() == 0 || d.n == 0) return kNaN;
  if (x.Sign() == 0 || numerator.Sign() == 0 || n.n == 0) return 0.0;
  Truncated t = Quotient(CopyWords(n), CopyWords(d));
  t.e += std::int64_t{RingAccess::Exponent(numerator)} - RingAccess::Exponent(denominator);
  const bool negative = ((x.Sign() < 0) != (numerator.Sign() < 0)) != (denominator.Sign() < 0);
  return Rounded(t, negative, direction);
}

// --- hashes ----------------------------------------------------------------------

namespace {

constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;
/// The hash of a fraction whose reduced denominator the prime divides, as
/// Python gives its infinity.
constexpr std::uint64_t kUnreducible = 314159;

std::uint64_t Reduced(std::uint64_t r) {
  r = (r & kPrime) + (r >> 61);
  return r >= kPrime ? r - kPrime : r;
}

std::uint64_t MultiplyModPrime(std::uint64_t a, std::uint64_t b) {
  const UInt128 p = UInt128{a} * b;  // below 2^122; 2^61 is 1 modulo the prime
  return Reduced((static_cast<std::uint64_t>(p) & kPrime) + static_cast<std::uint64_t>(p >> 61));
}

std::uint64_t PowerModPrime(std::uint64_t base, std::uint64_t exponent) {
  std::uint64_t r = 1;
  for (; exponent != 0; exponent >>= 1) {
    if ((exponent & 1) != 0) r = MultiplyModPrime(r, base);
    base = MultiplyModPrime(base, base);
  }
  return r;
}

/// 2^e modulo the prime, for any e: 2^61 is 1 there.
std::uint64_t PowerOfTwoModPrime(std::int64_t e) {
  const std::int64_t r = ((e % 61) + 61) % 61;
  return std::uint64_t{1} << r;
}

std::uint64_t ResidueOf(const unsigned int* p, std::size_t n) {
  std::uint64_t h = 0;
  for (std::size_t i = n; i-- > 0;) h = Reduced(MultiplyModPrime(h, std::uint64_t{1} << 32) + p[i]);
  return h;
}

/// Divides w by the prime in place; the remainder is returned.
std::uint64_t DivideByPrime(Words& w) {
  std::uint64_t r = 0;
  for (std::size_t i = w.size(); i-- > 0;) {
    const UInt128 t = (UInt128{r} << 32) | w[i];
    w[i] = static_cast<std::uint32_t>(t / kPrime);  // below 2^32 as r is below the prime
    r = static_cast<std::uint64_t>(t % kPrime);
  }
  Trim(w);
  return r;
}

std::size_t Signed(std::uint64_t h, int sign) {
  if (sign == 0) return 0;
  if (sign == 1) return static_cast<std::size_t>(h);
  if (sign == -1) return static_cast<std::size_t>(h == 0 ? 0 : kPrime - h);
  // No value: the stored sign itself tells such numbers apart.
  return static_cast<std::size_t>(h ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(sign)) * 0x9E3779B97F4A7C15u));
}

std::uint64_t DyadicResidue(const Ring& x) {
  const Magnitude m = MagnitudeOf(MantissaOf(x));
  return MultiplyModPrime(ResidueOf(m.p, m.n), PowerOfTwoModPrime(RingAccess::Exponent(x)));
}

}  // namespace

std::size_t QELExpHash(const Big& x) noexcept {
  const Magnitude m = MagnitudeOf(x);
  return Signed(ResidueOf(m.p, m.n), m.n == 0 ? 0 : x.Sign());
}

std::size_t QELExpHash(const Ring& x) noexcept {
  const Magnitude m = MagnitudeOf(MantissaOf(x));
  return Signed(DyadicResidue(x), m.n == 0 ? 0 : x.Sign());
}

std::size_t QELExpHash(const Field& x) noexcept {
  const Ring& numerator = FieldAccess::Numerator(x);
  const Ring& denominator = FieldAccess::Denominator(x);
  const Magnitude n = MagnitudeOf(MantissaOf(numerator));
  const Magnitude d = MagnitudeOf(MantissaOf(denominator));
  if (x.Sign() == 0 || numerator.Sign() == 0 || n.n == 0) return 0;
  const int sign = (numerator.Sign() < 0) != (denominator.Sign() < 0) ? -x.Sign() : x.Sign();
  if (denominator.Sign() == 0 || d.n == 0) return Signed(kUnreducible, sign);
  std::uint64_t hn = ResidueOf(n.p, n.n);
  std::uint64_t hd = ResidueOf(d.p, d.n);
  if (hd == 0 && hn == 0) {
    // The prime divides both parts: divide it out of both, as often as it
    // goes, so that only the reduced value's denominator decides. Equal values
    // then agree. Heap copies, so a failure there is no hash: a fixed one.
    try {
      Words a = CopyWords(n);
      Words b = CopyWords(d);
      while (hn == 0 && hd == 0) {
        DivideByPrime(a);
        DivideByPrime(b);
        hn = ResidueOf(a.data(), a.size());
        hd = ResidueOf(b.data(), b.size());
      }
    } catch (const std::bad_alloc&) {
      return Signed(kUnreducible, sign);
    }
  }
  if (hd == 0) return Signed(kUnreducible, sign);
  const std::uint64_t inverse = PowerModPrime(hd, kPrime - 2);
  const std::int64_t e = std::int64_t{RingAccess::Exponent(numerator)} - RingAccess::Exponent(denominator);
  return Signed(MultiplyModPrime(MultiplyModPrime(hn, inverse), PowerOfTwoModPrime(e)), sign);
}
