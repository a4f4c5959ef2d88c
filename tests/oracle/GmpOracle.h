// Bridge between the library's numbers and GMP, the independent oracle of the
// differential tests. Conversions go word by word (mpz_import / mpz_export),
// never through decimal text. Internal tests only: it reads private fields.
#ifndef QELEXP_TESTS_ORACLE_GMPORACLE_H
#define QELEXP_TESTS_ORACLE_GMPORACLE_H

#include "field/FieldInternal.h"
#include "integer/BigIntegerInternal.h"
#include "ring/RingInternal.h"

#include <gmpxx.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace Oracle {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::RingAccess;

/// |x| as GMP sees the words (zero top words are harmless).
inline mpz_class Magnitude(const QELExpBigIntegerTS& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(x);
  mpz_class r;
  if (!w.empty()) mpz_import(r.get_mpz_t(), w.size(), -1, sizeof(unsigned int), 0, 0, w.data());
  return r;
}

/// The value with the sign read as the library's queries read it: any negative
/// stored sign (-2 among them) as minus, 0 as zero.
inline mpz_class Value(const QELExpBigIntegerTS& x) {
  if (x.Sign() == 0) return 0;
  return x.Sign() < 0 ? mpz_class(-Magnitude(x)) : Magnitude(x);
}

/// Words of |v|, least significant first, no zero top word.
inline std::vector<unsigned int> Words(const mpz_class& v) {
  std::vector<unsigned int> w((mpz_sizeinbase(v.get_mpz_t(), 2) + 31) / 32);
  std::size_t count = 0;
  if (v != 0) mpz_export(w.data(), &count, -1, sizeof(unsigned int), 0, 0, v.get_mpz_t());
  w.resize(count);
  return w;
}

/// A big integer holding exactly the given words and sign (private constructor).
inline QELExpBigIntegerTS Make(const std::vector<unsigned int>& words, QELExpSign_t sign) {
  return BigIntegerAccess::Make(QELExpDigitVector(words.begin(), words.end()), sign);
}

/// v in normal form: sign of v, words of |v|.
inline QELExpBigIntegerTS FromMpz(const mpz_class& v) {
  const int s = sgn(v);
  return Make(Words(v), s > 0 ? QELExpSignPositive : s < 0 ? QELExpSignNegative : QELExpSignZero);
}

/// Exact value of a dyadic number whose sign is -1, 0 or +1.
inline mpq_class Value(const QELExpFloatRingExtensionTS& x) {
  mpq_class r(Value(RingAccess::Mantissa(x)));
  const int e = RingAccess::Exponent(x);
  if (x.Sign() == 0) return 0;
  if (e >= 0) {
    mpq_mul_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
  } else {
    mpq_div_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(-static_cast<long>(e)));
  }
  return r;
}

/// Exact value of a fraction.
inline mpq_class Value(const QELExpFloatFieldExtensionTS& x) {
  if (x.Sign() == 0) return 0;
  mpq_class r = Value(FieldAccess::Numerator(x)) / Value(FieldAccess::Denominator(x));
  return x.Sign() < 0 ? mpq_class(-r) : r;
}

/// A dyadic number with these words, sign and exponent, not cleaned.
inline QELExpFloatRingExtensionTS MakeRing(const std::vector<unsigned int>& words, QELExpSign_t sign, int exponent) {
  return RingAccess::FromParts(Make(words, sign), exponent);
}

/// Hex dump of words, most significant first, for failure messages.
inline std::string Hex(const QELExpBigIntegerTS& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(x);
  // Appended piece by piece: "(" + std::string makes GCC 12 at -O3 report a
  // false -Wrestrict overlap inside the standard library's insert.
  std::string s = "(";
  s += std::to_string(static_cast<int>(x.Sign()));
  s += ")[";
  char buf[16];
  for (std::size_t i = w.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%08x", w[i]);
    s += buf;
    if (i != 0) s += ' ';
  }
  return s + "]";
}

/// Operand words that expose carry and borrow faults: long runs of ones and of
/// zeros (like GMP's mpz_rrandomb), the special words 0, 1, 0x7FFFFFFF,
/// 0x80000000, 0xFFFFFFFF, and plain random words.
class WordSource {
 public:
  explicit WordSource(std::uint64_t seed) : rng_(seed) {}

  std::vector<unsigned int> Words(std::size_t n) {
    std::vector<unsigned int> w(n);
    switch (rng_() % 4) {
      case 0:
        for (auto& x : w) x = static_cast<unsigned int>(rng_());
        break;
      case 1:
        FillRuns(w);
        break;
      case 2: {
        static constexpr unsigned int kSpecial[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
        for (auto& x : w) x = kSpecial[rng_() % 5];
        break;
      }
      default:
        FillRuns(w);
        for (auto& x : w)
          if (rng_() % 8 == 0) x = static_cast<unsigned int>(rng_());
        break;
    }
    return w;
  }

  std::mt19937_64& Engine() { return rng_; }

 private:
  void FillRuns(std::vector<unsigned int>& w) {
    const std::size_t bits = w.size() * 32;
    std::size_t pos = 0;
    bool one = rng_() & 1;
    while (pos < bits) {
      // Two draws in sequence, so a seed replays alike under every compiler.
      const std::size_t limit = rng_() % 2 ? 8 : 200;
      const std::size_t run = 1 + rng_() % limit;
      for (std::size_t i = 0; i < run && pos < bits; ++i, ++pos) {
        if (one) w[pos / 32] |= 1u << (pos % 32);
      }
      one = !one;
    }
  }

  std::mt19937_64 rng_;
};

}  // namespace Oracle

#endif  // QELEXP_TESTS_ORACLE_GMPORACLE_H
