// Shared helpers of the fraction tests: building fractions in a chosen
// representation, checking representations and the normalised form, and
// failure text in hex.
#ifndef QELEXP_TESTS_FIELD_FIELDTESTSUPPORT_H
#define QELEXP_TESTS_FIELD_FIELDTESTSUPPORT_H

#include "oracle/GmpOracle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace FieldTest {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::FieldAccess;
using QELExpDetail::RingAccess;
using Field = QELExpFloatFieldExtensionTS;
using Ring = QELExpFloatRingExtensionTS;

inline constexpr QELExpSign_t kPos = QELExpSignPositive;
inline constexpr QELExpSign_t kNeg = QELExpSignNegative;
inline constexpr QELExpSign_t kZero = QELExpSignZero;
inline constexpr QELExpSign_t kUndef = QELExpSignUndefined;

inline const char kLengthError[] = "Mallocator<T>::allocate() - Integer overflow.";

inline std::vector<unsigned int> Words(const Ring& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(RingAccess::Mantissa(x));
  return {w.begin(), w.end()};
}

inline int Exponent(const Ring& x) { return RingAccess::Exponent(x); }
inline const Ring& Num(const Field& f) { return FieldAccess::Numerator(f); }
inline const Ring& Den(const Field& f) { return FieldAccess::Denominator(f); }

/// "(sign)[top ... bottom]*2^e"; long mantissas keep only their ends.
inline std::string Hex(const Ring& x) {
  const std::vector<unsigned int> w = Words(x);
  std::string s;
  if (w.size() <= 12) {
    s = Oracle::Hex(RingAccess::Mantissa(x));
  } else {
    const std::vector<unsigned int> top(w.end() - 4, w.end());
    const std::vector<unsigned int> bottom(w.begin(), w.begin() + 4);
    s = Oracle::Hex(Oracle::Make(top, x.Sign())) + " ... " + std::to_string(w.size()) + " words ... " +
        Oracle::Hex(Oracle::Make(bottom, x.Sign()));
  }
  return s + "*2^" + std::to_string(Exponent(x));
}

/// "sign * numerator / denominator", for failure messages.
inline std::string Hex(const Field& f) {
  return std::to_string(f.Sign()) + " * " + Hex(Num(f)) + " / " + Hex(Den(f));
}

/// A fraction holding exactly these parts and sign, not normalised. Relies on
/// the named return value being elided: a move would normalise, and the tests
/// that expect the raw form would fail loudly.
inline Field Raw(Ring numerator, Ring denominator, int sign) {
  Field f(0.0);
  FieldAccess::SetParts(f, std::move(numerator), std::move(denominator), sign);
  return f;
}

struct PartRepr {
  QELExpSign_t sign;
  std::vector<unsigned int> words;
  int exponent;
};

inline ::testing::AssertionResult PartIs(const char* what, const Ring& x, const PartRepr& p) {
  if (x.Sign() == p.sign && Words(x) == p.words && Exponent(x) == p.exponent) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " is " << Hex(x) << ", expected "
                                       << Hex(Oracle::MakeRing(p.words, p.sign, p.exponent));
}

/// The exact representation: both parts and the fraction's own sign.
inline ::testing::AssertionResult HasRepr(const Field& f, int sign, const PartRepr& numerator,
                                          const PartRepr& denominator) {
  if (f.Sign() != sign) return ::testing::AssertionFailure() << "sign of " << Hex(f) << ", expected " << sign;
  if (auto r = PartIs("numerator", Num(f), numerator); !r) return r;
  return PartIs("denominator", Den(f), denominator);
}

inline bool SamePart(const Ring& x, const Ring& y) {
  return x.Sign() == y.Sign() && Words(x) == Words(y) && Exponent(x) == Exponent(y);
}

/// The same representation, field by field.
inline ::testing::AssertionResult SameRepr(const Field& f, const Field& g) {
  if (f.Sign() == g.Sign() && SamePart(Num(f), Num(g)) && SamePart(Den(f), Den(g))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << Hex(f) << " differs from " << Hex(g);
}

/// 0.0 over 1.0 as the constructor from a double builds them, sign 0.
inline ::testing::AssertionResult IsCanonicalZero(const Field& f) {
  return HasRepr(f, 0, {kZero, {}, -1074}, {kPos, {0, 0x100000}, -52});
}

/// Non-negative parts, a positive denominator, the canonical zero for a zero
/// numerator and a non-zero sign otherwise. The window is checked where the
/// caller knows what to expect of it.
inline ::testing::AssertionResult IsNormalised(const Field& f) {
  if (Num(f).Sign() == kZero) return IsCanonicalZero(f);
  if (Num(f).Sign() != kPos || Den(f).Sign() != kPos) {
    return ::testing::AssertionFailure() << "a part is not positive: " << Hex(f);
  }
  if (f.Sign() != 1 && f.Sign() != -1) return ::testing::AssertionFailure() << "bad sign: " << Hex(f);
  return ::testing::AssertionSuccess();
}

template <class E, class F>
void ExpectThrowWithText(F&& f, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

}  // namespace FieldTest

#endif  // QELEXP_TESTS_FIELD_FIELDTESTSUPPORT_H
