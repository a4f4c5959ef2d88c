// Shared helpers of the dyadic number tests: representation checks and
// failure text in hex.
#ifndef QELEXP_TESTS_RING_RINGTESTSUPPORT_H
#define QELEXP_TESTS_RING_RINGTESTSUPPORT_H

#include "oracle/GmpOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RingTest {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::RingAccess;
using Ring = QELExpFloatRingExtensionTS;

inline std::vector<unsigned int> Words(const Ring& x) {
  const QELExpDigitVector& w = BigIntegerAccess::Digits(RingAccess::Mantissa(x));
  return {w.begin(), w.end()};
}

inline int Exponent(const Ring& x) { return RingAccess::Exponent(x); }

/// Where the mantissa's words live, to tell a copy from a transfer.
inline const unsigned int* Storage(const Ring& x) { return BigIntegerAccess::Digits(RingAccess::Mantissa(x)).data(); }

/// "(sign)[top ... bottom]*2^e", for failure messages.
inline std::string Hex(const Ring& x) {
  return Oracle::Hex(RingAccess::Mantissa(x)) + "*2^" + std::to_string(Exponent(x));
}

/// Hex of a number, its middle words elided when it is long: enough to tell
/// operands apart in a trace without flooding it.
inline std::string Brief(const Ring& x) {
  const std::vector<unsigned int> w = Words(x);
  if (w.size() <= 16) return Hex(x);
  const std::vector<unsigned int> top(w.end() - 4, w.end());
  const std::vector<unsigned int> bottom(w.begin(), w.begin() + 4);
  return Oracle::Hex(Oracle::Make(top, x.Sign())) + " ... " + std::to_string(w.size()) + " words ... " +
         Oracle::Hex(Oracle::Make(bottom, x.Sign())) + "*2^" + std::to_string(Exponent(x));
}

/// The exact representation: sign, words (least significant first), exponent.
inline ::testing::AssertionResult HasRepr(const Ring& x, QELExpSign_t sign, const std::vector<unsigned int>& words,
                                          int exponent) {
  if (x.Sign() == sign && Words(x) == words && Exponent(x) == exponent) return ::testing::AssertionSuccess();
  const Ring expected = Oracle::MakeRing(words, sign, exponent);
  return ::testing::AssertionFailure() << "got " << Hex(x) << ", expected " << Hex(expected);
}

/// The same representation, field by field.
inline ::testing::AssertionResult SameRepr(const Ring& x, const Ring& y) {
  if (x.Sign() == y.Sign() && Words(x) == Words(y) && Exponent(x) == Exponent(y)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << Brief(x) << " differs from " << Brief(y);
}

/// Clean with no zero top word: the unique form of a product.
inline ::testing::AssertionResult IsCleanAndTrimmed(const Ring& x) {
  const std::vector<unsigned int> w = Words(x);
  if (x.Sign() == QELExpSignZero) {
    if (w.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "zero with words " << Hex(x);
  }
  if (!w.empty() && w.front() != 0 && w.back() != 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not clean and trimmed: " << Brief(x);
}

}  // namespace RingTest

#endif  // QELEXP_TESTS_RING_RINGTESTSUPPORT_H
