// The shipped sum and product engine (integer/Magnitudes.h and its tiers)
// called directly from the tests, with a result type that keeps what a tier
// hands over. Each tier can be run on its own, on any operands it accepts, so
// that a test can hold every tier against the word model
// (tests/oracle/WordModel.h).
#ifndef QELEXP_TESTS_SUPPORT_ENGINE_H
#define QELEXP_TESTS_SUPPORT_ENGINE_H

#include "integer/BigIntegerInternal.h"
#include "integer/Magnitudes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Engine {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::SumOperands;
using QELExpDetail::SumSigns;

/// What a tier hands over: the words in their request, the sign, the trimmed
/// length and the zero words dropped from the bottom.
struct Formed {
  QELExpDigitVector words;
  QELExpSign_t sign;
  std::size_t top;
  std::size_t dropped;
};

/// A result type for the tiers: clean or not, with or without a shift, as the
/// dyadic number and the big integer ask.
template <bool Clean, bool Shifts>
struct Keep {
  static constexpr bool kClean = Clean;
  static constexpr bool kShifts = Shifts;
  Formed operator()(QELExpDigitVector&& words, QELExpSign_t sign, std::size_t top, std::size_t dropped) const {
    return {std::move(words), sign, top, dropped};
  }
  Formed Vanished(std::size_t request) const {
    QELExpDetail::AllocateWords(request);
    return {QELExpDigitVector(), QELExpSignZero, 0, 0};
  }
};

using IntegerKeep = Keep<false, false>;

/// The tiers of a sum, each usable on the operands named with it.
enum class SumTier { kWide, kRegisters, kLong, kEntry };

inline const char* Name(SumTier t) {
  switch (t) {
    case SumTier::kWide: return "two-word tier";
    case SumTier::kRegisters: return "register tier";
    case SumTier::kLong: return "long tier";
    case SumTier::kEntry: return "entry point";
  }
  return "?";
}

/// The big integer sum a + b (or a - b) of non-zero signs by every tier that
/// takes these operands: the two-word tier when both have at most
/// kWideWords words, the registers while the request is at most
/// kRegisterSumWords words, the long tier always, and SignedSum, which picks
/// one of the last two.
inline std::vector<SumTier> SumTiersFor(std::size_t n, std::size_t m) {
  std::vector<SumTier> tiers{SumTier::kLong, SumTier::kEntry};
  if ((n > m ? n : m) + 1 <= QELExpDetail::kRegisterSumWords) tiers.push_back(SumTier::kRegisters);
  if (n <= QELExpDetail::kWideWords && m <= QELExpDetail::kWideWords) tiers.push_back(SumTier::kWide);
  return tiers;
}

inline Formed IntegerSum(SumTier tier, const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b, bool subtract) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  const SumOperands g{x.data(), n, y.data(), m, 0, true, n, nullptr};
  const SumSigns signs{a.Sign(), b.Sign(), subtract};
  const std::size_t request = QELExpDetail::SumRequest(g);
  switch (tier) {
    case SumTier::kWide:
      return QELExpDetail::WideSum(QELExpDetail::LoadWide(x.data(), n), QELExpDetail::LoadWide(y.data(), m), request,
                                   signs, IntegerKeep());
    case SumTier::kRegisters:
      return QELExpDetail::SumInRegisters(g, request, signs, IntegerKeep());
    case SumTier::kLong:
      return QELExpDetail::LongSum(x.data(), n, y.data(), m, 0, true, nullptr, n, a.Sign(), b.Sign(), subtract,
                                   IntegerKeep());
    case SumTier::kEntry:
      break;
  }
  return QELExpDetail::SignedSum(g, signs, IntegerKeep());
}

/// The tiers of a product.
enum class ProductTier { kWide, kRegisters, kStack, kLong, kEntry };

inline const char* Name(ProductTier t) {
  switch (t) {
    case ProductTier::kWide: return "two-word tier";
    case ProductTier::kRegisters: return "register tier";
    case ProductTier::kStack: return "stack tier";
    case ProductTier::kLong: return "long tier";
    case ProductTier::kEntry: return "entry point";
  }
  return "?";
}

/// Every tier that takes operands of n and m words: the long tier and the
/// entry point always, the others within their bounds (an empty operand only
/// in those two).
inline std::vector<ProductTier> ProductTiersFor(std::size_t n, std::size_t m) {
  std::vector<ProductTier> tiers{ProductTier::kLong, ProductTier::kEntry};
  if (n == 0 || m == 0) return tiers;
  if (n + m <= QELExpDetail::kStackProductWords) tiers.push_back(ProductTier::kStack);
  if (n <= QELExpDetail::kRegisterProductWords && m <= QELExpDetail::kRegisterProductWords) {
    tiers.push_back(ProductTier::kRegisters);
  }
  if (n <= QELExpDetail::kWideWords && m <= QELExpDetail::kWideWords) tiers.push_back(ProductTier::kWide);
  return tiers;
}

template <class Out = IntegerKeep>
Formed Product(ProductTier tier, const QELExpDigitVector& x, const QELExpDigitVector& y, QELExpSign_t sign,
               Out out = Out()) {
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  switch (tier) {
    case ProductTier::kWide: return QELExpDetail::WideProduct(x.data(), n, y.data(), m, sign, out);
    case ProductTier::kRegisters: return QELExpDetail::ProductInRegisters(x.data(), n, y.data(), m, sign, out);
    case ProductTier::kStack: return QELExpDetail::ProductOnStack(x.data(), n, y.data(), m, sign, out);
    case ProductTier::kLong: return QELExpDetail::LongProduct(x.data(), n, y.data(), m, sign, out);
    case ProductTier::kEntry: break;
  }
  return QELExpDetail::BuildProduct(x.data(), n, y.data(), m, sign, out);
}

}  // namespace Engine

#endif  // QELEXP_TESTS_SUPPORT_ENGINE_H
