// Rounding to double in integer arithmetic, for the conversions of all three
// classes. Each result is the double that IEEE round-to-nearest (ties to even)
// gives, with subnormal results and infinity beyond the largest double, but it
// is assembled from its bit fields: the caller's rounding mode, flush-to-zero
// and denormals-are-zero play no part. Hosts that run interval filters call
// with upward rounding, and a conversion that followed their mode would give
// other estimates and bounds than the ones documented. Never installed.
#ifndef QELEXP_INTEGER_NEARESTDOUBLE_H
#define QELEXP_INTEGER_NEARESTDOUBLE_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace QELExpDetail {

__extension__ typedef unsigned __int128 UInt128;

inline constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

/// A non-negative value m x 2^e.
struct ScaledInteger {
  std::uint64_t m;
  std::int64_t e;
};

inline bool SignBit(double x) noexcept { return (std::bit_cast<std::uint64_t>(x) & kSignBit) != 0; }

inline double WithSign(double magnitude, bool negative) noexcept {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | (negative ? kSignBit : 0));
}

/// |x| for a finite double x, read from its bits: the significand with the
/// hidden bit for a normal x, the raw fraction for a subnormal one (0 for a
/// zero, with e = -1074).
inline ScaledInteger Decompose(double x) noexcept {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~kSignBit;
  const std::uint64_t biased = bits >> 52;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), static_cast<std::int64_t>(biased) - 1075};
}

/// The double nearest to m x 2^e, ties to even: +infinity when the rounded
/// value does not fit, a subnormal or zero below the normal range.
inline double NearestDouble(std::uint64_t m, std::int64_t e) noexcept {
  if (m == 0) return 0.0;
  const int length = 64 - std::countl_zero(m);
  const std::int64_t top = e + length - 1;  // weight of the leading bit
  if (top > 1023) return std::bit_cast<double>(std::uint64_t{0x7FF} << 52);
  // Below half the smallest subnormal: rounds to zero.
  if (top < -1076) return 0.0;
  // Weight of the last bit kept: 53 bits in the normal range, 2^-1074 below it.
  const std::int64_t last = std::max<std::int64_t>(top - 52, -1074);
  const std::int64_t drop = last - e;  // at most length + 1, by the test above
  std::uint64_t q = 0;
  if (drop <= 0) {
    q = m << -drop;  // at most 53 bits then, so nothing is shifted out
  } else if (drop == 64) {
    // Only a 64-bit m: the kept part is 0 and m / 2^64 is at least one half.
    q = m > kSignBit ? 1 : 0;
  } else if (drop < 64) {
    q = m >> drop;
    const std::uint64_t rest = m & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  // Exponent field and significand in one sum: a significand that rounded up
  // to 2^53 (or a subnormal one to 2^52) carries into the exponent field,
  // which is the encoding of the next binade, and past the largest double
  // into the encoding of infinity.
  return std::bit_cast<double>((static_cast<std::uint64_t>(last + 1074) << 52) + q);
}

/// The largest double not above m x 2^e (up false) or the smallest not below
/// it (up true): the largest finite double or +infinity above the range, zero
/// or a subnormal below it.
inline double DirectedDouble(std::uint64_t m, std::int64_t e, bool up) noexcept {
  if (m == 0) return 0.0;
  const int length = 64 - std::countl_zero(m);
  const std::int64_t top = e + length - 1;
  constexpr std::uint64_t kInfinity = std::uint64_t{0x7FF} << 52;
  if (top > 1023) return std::bit_cast<double>(up ? kInfinity : kInfinity - 1);
  const std::int64_t last = std::max<std::int64_t>(top - 52, -1074);
  const std::int64_t drop = last - e;
  std::uint64_t q = 0;
  bool inexact = true;
  if (drop <= 0) {
    q = m << -drop;
    inexact = false;
  } else if (drop < 64) {
    q = m >> drop;
    inexact = (m & ((std::uint64_t{1} << drop) - 1)) != 0;
  }
  if (up && inexact) ++q;
  // As in NearestDouble, a significand that rounded up carries into the
  // exponent field: the next binade, or infinity past the largest double.
  return std::bit_cast<double>((static_cast<std::uint64_t>(last + 1074) << 52) + q);
}

/// Bits of a 128-bit m below its top 64 only decide a rounding to 53 bits, so
/// they are folded into one sticky bit, which lies at least 11 bits below the
/// rounding point.
inline ScaledInteger Sticky64(UInt128 m) noexcept {
  const auto high = static_cast<std::uint64_t>(m >> 64);
  if (high == 0) return {static_cast<std::uint64_t>(m), 0};
  const int shift = 64 - std::countl_zero(high);
  const bool lost = (m & ((UInt128{1} << shift) - 1)) != 0;
  return {static_cast<std::uint64_t>(m >> shift) | (lost ? 1u : 0u), shift};
}

/// The same for a 128-bit m.
inline double NearestDouble(UInt128 m, std::int64_t e) noexcept {
  const ScaledInteger s = Sticky64(m);
  return NearestDouble(s.m, s.e + e);
}

/// The same for a 128-bit m: the sticky bit keeps an inexact m inexact.
inline double DirectedDouble(UInt128 m, std::int64_t e, bool up) noexcept {
  const ScaledInteger s = Sticky64(m);
  return DirectedDouble(s.m, s.e + e, up);
}

/// t rounded to 53 significant bits, ties to even, as q x 2^e with q <= 2^53;
/// no range limit.
inline ScaledInteger RoundedToDoublePrecision(std::uint64_t t) noexcept {
  if ((t >> 53) == 0) return {t, 0};
  const int drop = 11 - std::countl_zero(t);  // 1 to 11
  std::uint64_t q = t >> drop;
  const std::uint64_t rest = t & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  return {q, drop};
}

inline ScaledInteger RoundedToDoublePrecision(UInt128 m) noexcept {
  const ScaledInteger s = Sticky64(m);
  ScaledInteger r = RoundedToDoublePrecision(s.m);
  r.e += s.e;
  return r;
}

/// |m| of ConvertToDouble for n >= 1 words and a stored sign s other than 0:
/// the top two words (the single word for n = 1) as one integer T rounded to
/// nearest and scaled by 2^-64 (2^-32), then the product with |s| rounded once
/// more, which is exact for s = -2, -1 and +1. The sign of m is that of s.
inline ScaledInteger ConvertedTop(const unsigned int* words, std::size_t n, int s) noexcept {
  ScaledInteger r{words[0], -32};
  if (n >= 2) {
    r = RoundedToDoublePrecision((std::uint64_t{words[n - 1]} << 32) | words[n - 2]);
    r.e -= 64;
  }
  if (s == 1 || s == -1) return r;
  const std::uint64_t factor = s < 0 ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(s))
                                     : static_cast<std::uint64_t>(s);
  ScaledInteger p = RoundedToDoublePrecision(UInt128{r.m} * factor);
  p.e += r.e;
  return p;
}

/// q x 2^e for q <= 2^53 and a result that is zero or normal: exact, so the
/// conversion and the product by a power of two round nothing.
inline double ExactDouble(std::uint64_t q, std::int64_t e) noexcept {
  // Converted as a signed integer, which it fits: one instruction.
  return static_cast<double>(static_cast<std::int64_t>(q)) *
         std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

/// x times 2^k as ldexp gives it in round-to-nearest (x finite).
inline double ScaledNearest(double x, std::int64_t k) noexcept {
  const ScaledInteger s = Decompose(x);
  return WithSign(NearestDouble(s.m, s.e + k), SignBit(x));
}

/// x times the stored sign s (not 0) as one rounded double product (x finite).
inline double TimesSign(double x, int s) noexcept {
  if (s == 1) return x;
  if (s == -1) return -x;
  const ScaledInteger a = Decompose(x);
  const std::uint64_t factor = s < 0 ? 0u - static_cast<std::uint64_t>(static_cast<std::int64_t>(s))
                                     : static_cast<std::uint64_t>(s);
  return WithSign(NearestDouble(UInt128{a.m} * factor, a.e), SignBit(x) != (s < 0));
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_NEARESTDOUBLE_H
