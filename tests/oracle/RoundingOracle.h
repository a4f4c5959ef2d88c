// The double that IEEE round-to-nearest (ties to even) gives for an exact
// rational, subnormal results and infinities included, found by exact GMP
// comparisons rather than by floating-point operations. The conversions of the
// library and the sums of the qelexp command are checked against it.
#ifndef QELEXP_TESTS_ORACLE_ROUNDINGORACLE_H
#define QELEXP_TESTS_ORACLE_ROUNDINGORACLE_H

#include <gmpxx.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace RoundingOracle {

/// v x 2^k, exactly.
inline mpq_class Scaled(const mpq_class& v, long k) {
  mpq_class r(v);
  if (k >= 0) {
    mpq_mul_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(k));
  } else {
    mpq_div_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(-k));
  }
  return r;
}

/// floor(log2 |v|) for v != 0.
inline long FloorLog2(const mpq_class& v) {
  const mpq_class a = abs(v);
  long e = static_cast<long>(mpz_sizeinbase(a.get_num_mpz_t(), 2)) -
           static_cast<long>(mpz_sizeinbase(a.get_den_mpz_t(), 2));
  // The size difference is floor(log2) or one more.
  if (a < Scaled(mpq_class(1), e)) --e;
  return e;
}

/// The double nearest to v; an exact tie goes to the even significand, and
/// |v| >= 2^1024 - 2^970 (halfway from the largest double to 2^1024) gives an
/// infinity. Call it in round-to-nearest: the last step is an ldexp, exact there.
inline double Nearest(const mpq_class& v) {
  const int s = sgn(v);
  if (s == 0) return 0.0;
  const mpq_class a = abs(v);
  const double inf = std::numeric_limits<double>::infinity();
  if (a >= Scaled(mpq_class(1), 1024) - Scaled(mpq_class(1), 970)) return s < 0 ? -inf : inf;
  // The unit in the last place of the binade of a, subnormals sharing 2^-1074.
  const long e = FloorLog2(a);
  const long ulp = (e < -1022 ? -1022 : e) - 52;
  const mpq_class units = Scaled(a, -ulp);
  mpz_class q = units.get_num() / units.get_den();  // floor: units > 0
  const mpq_class rest = units - mpq_class(q);
  const int half = cmp(rest, mpq_class(1, 2));
  if (half > 0 || (half == 0 && mpz_odd_p(q.get_mpz_t()) != 0)) ++q;
  // q <= 2^53, so the double holds it and the scaling is exact.
  const double r = std::ldexp(q.get_d(), static_cast<int>(ulp));
  return s < 0 ? -r : r;
}

// --- the documented conversions, step by step -----------------------------------

/// ConvertToDouble's m: the top two words as one 64-bit integer (a single
/// word alone) rounded to nearest and scaled by 2^-64 (2^-32), then times the
/// stored sign, rounded again; +0.0 for sign 0. Words least significant first,
/// at least one.
inline double ConvertedMantissa(const std::vector<unsigned int>& words, int sign) {
  const std::size_t n = words.size();
  mpz_class top = words[n - 1];
  if (n >= 2) top = (top << 32) + words[n - 2];
  if (sign == 0) return 0.0;
  // Zero top words: a zero whose sign is the stored sign's, which Nearest
  // cannot see.
  if (top == 0) return sign < 0 ? -0.0 : 0.0;
  const double t = Nearest(Scaled(mpq_class(top), n >= 2 ? -64 : -32));
  return Nearest(mpq_class(t) * sign);
}

/// x times 2^k rounded to nearest; far outside the double range the answer
/// is an infinity or a zero without forming the huge rational.
inline double NearestScaled(double x, long k) {
  if (x == 0.0 || std::isinf(x)) return x;
  const long top = std::ilogb(x) + k;  // |x 2^k| lies in [2^top, 2^(top + 1))
  if (top > 1024) return std::copysign(std::numeric_limits<double>::infinity(), x);
  if (top < -1077) return std::copysign(0.0, x);
  return Nearest(Scaled(mpq_class(x), k));
}

/// Estimate: that mantissa times 2^(exponent + 32 n), rounded once more.
inline double Estimated(const std::vector<unsigned int>& words, int sign, long exponent) {
  return NearestScaled(ConvertedMantissa(words, sign), exponent + 32 * static_cast<long>(words.size()));
}

/// LowerBound (upper false) or UpperBound of a number with this estimate:
/// the estimate split as f x 2^k with 1/2 <= |f| < 1, f moved by 2^-50 and
/// rounded, scaled back by 2^k and rounded; where that does not lie strictly
/// beyond the estimate, the estimate's neighbour outward.
inline double Bounded(double estimate, bool upper) {
  const double inf = std::numeric_limits<double>::infinity();
  if (estimate == 0.0) return upper ? 0x1p-50 : -0x1p-50;
  double r = estimate;
  if (!std::isinf(estimate)) {
    const long k = FloorLog2(mpq_class(estimate)) + 1;
    const mpq_class f = Scaled(mpq_class(estimate), -k);
    const double moved = Nearest(upper ? mpq_class(f + Scaled(mpq_class(1), -50)) : mpq_class(f - Scaled(mpq_class(1), -50)));
    r = Nearest(Scaled(mpq_class(moved), k));
  }
  if (upper && !(r > estimate) && estimate != inf) r = std::nextafter(estimate, inf);
  if (!upper && !(r < estimate) && estimate != -inf) r = std::nextafter(estimate, -inf);
  return r;
}

/// The largest double not above v (up false) or the smallest not below it
/// (up true), infinities and the largest finite doubles at the ends.
inline double Directed(const mpq_class& v, bool up) {
  const double inf = std::numeric_limits<double>::infinity();
  double d = Nearest(v);
  const int order = std::isinf(d) ? (d > 0 ? 1 : -1) : cmp(mpq_class(d), v);
  if (up && order < 0) d = std::nextafter(d, inf);
  if (!up && order > 0) d = std::nextafter(d, -inf);
  return d;
}

/// Directed for m 2^k with m >= 0; far outside the double range without
/// forming the huge rational.
inline double DirectedScaled(const mpz_class& m, long k, bool up) {
  if (m == 0) return 0.0;
  const long top = static_cast<long>(mpz_sizeinbase(m.get_mpz_t(), 2)) - 1 + k;
  if (top > 1100) return up ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::max();
  if (top < -1200) return up ? std::numeric_limits<double>::denorm_min() : 0.0;
  return Directed(Scaled(mpq_class(m), k), up);
}

/// LowerBound (upper false) or UpperBound of a number with these words (at
/// least one), stored sign (not 0) and exponent: the bound of its estimate;
/// for more than two words the farther out of that and the end of the
/// interval the top two words T leave, |sign| [T, T + 1) 2^(exponent + 32 (n -
/// 2)) with the sign's sign, rounded outward.
inline double MendedBound(const std::vector<unsigned int>& words, int sign, long exponent, bool upper) {
  const double formula = Bounded(Estimated(words, sign, exponent), upper);
  const std::size_t n = words.size();
  if (n <= 2) return formula;
  const mpz_class top = (mpz_class(words[n - 1]) << 32) + words[n - 2];
  const long s = exponent + 32 * (static_cast<long>(n) - 2);
  const bool negative = sign < 0;
  const mpz_class factor = sign < 0 ? -sign : sign;
  // Towards zero from T, away from zero from T + 1.
  const bool away = upper != negative;
  const double magnitude = DirectedScaled(factor * (away ? mpz_class(top + 1) : top), s, away);
  const double end = negative ? -magnitude : magnitude;
  if (upper) return end > formula ? end : formula;
  return end < formula ? end : formula;
}

/// A fraction's operator double: each part's ConvertToDouble (m, 32 n plus
/// its exponent), the quotient of the two mantissas rounded to nearest, the
/// scaling by the difference of the exponents (clamped to an int, as the
/// library's ldexp argument is) rounded again, times the fraction's sign.
/// For parts whose mantissas are not zero.
inline double FractionConverted(const std::vector<unsigned int>& numerator, int numeratorSign, long numeratorExponent,
                                const std::vector<unsigned int>& denominator, int denominatorSign,
                                long denominatorExponent, int sign) {
  const double mn = ConvertedMantissa(numerator, numeratorSign);
  const double md = ConvertedMantissa(denominator, denominatorSign);
  const long en = numeratorExponent + 32 * static_cast<long>(numerator.size());
  const long ed = denominatorExponent + 32 * static_cast<long>(denominator.size());
  const long shift = std::clamp<long>(en - ed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  const double q = Nearest(mpq_class(mn) / mpq_class(md));
  const double r = NearestScaled(q, shift);
  return sign == 0 ? 0.0 * r : sign == 1 ? r : sign == -1 ? -r : Nearest(mpq_class(r) * sign);
}

/// The four IEEE rounding modes, round-to-nearest first.
struct Mode {
  int mode;
  const char* name;
};
inline const Mode kModes[] = {
    {FE_TONEAREST, "to nearest"}, {FE_UPWARD, "upward"}, {FE_DOWNWARD, "downward"}, {FE_TOWARDZERO, "toward zero"}};

/// Switches the rounding mode for its lifetime. Only library calls belong
/// inside: the test's own arithmetic assumes round-to-nearest.
class ScopedRoundingMode {
 public:
  explicit ScopedRoundingMode(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~ScopedRoundingMode() { std::fesetround(saved_); }
  ScopedRoundingMode(const ScopedRoundingMode&) = delete;
  ScopedRoundingMode& operator=(const ScopedRoundingMode&) = delete;

 private:
  int saved_;
};

}  // namespace RoundingOracle

#endif  // QELEXP_TESTS_ORACLE_ROUNDINGORACLE_H
