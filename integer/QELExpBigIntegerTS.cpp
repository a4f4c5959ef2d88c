#include <QELExpBigIntegerTS.h>

#include "../arena/ThreadArena.h"
#include "BigIntegerInternal.h"
#include "Magnitudes.h"
#include "NearestDouble.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>


using QELExpDetail::NegatedSign;

// --- construction, assignment, destruction ---------------------------------

QELExpBigIntegerTS::QELExpBigIntegerTS() : _sign(QELExpSignUndefined) {}

// Taken in 32 bits, so the smallest int gives the word 0x80000000.
QELExpBigIntegerTS::QELExpBigIntegerTS(int v)
    : _digits(v == 0 ? QELExpDigitVector()
                     : QELExpDigitVector(1, v > 0 ? static_cast<unsigned int>(v) : 0u - static_cast<unsigned int>(v))),
      _sign(v > 0 ? QELExpSignPositive : v < 0 ? QELExpSignNegative : QELExpSignZero) {}

// A zero word or a zero sign makes a zero, whatever the other argument.
QELExpBigIntegerTS::QELExpBigIntegerTS(unsigned int w, QELExpSign_t s)
    : _digits(s == 0 || w == 0 ? QELExpDigitVector() : QELExpDigitVector(1, w)),
      _sign(s == 0 || w == 0 ? QELExpSignZero : s) {}

QELExpBigIntegerTS::QELExpBigIntegerTS(unsigned int lo, unsigned int hi, QELExpSign_t s)
    : _digits(s == 0 || (lo == 0 && hi == 0) ? QELExpDigitVector() : QELExpDigitVector{lo, hi}),
      _sign(s == 0 || (lo == 0 && hi == 0) ? QELExpSignZero : s) {}

QELExpBigIntegerTS::QELExpBigIntegerTS(const QELExpBigIntegerTS& source)
    : _digits(source._digits), _sign(source._sign) {}

QELExpBigIntegerTS::QELExpBigIntegerTS(QELExpBigIntegerTS&& source) noexcept
    : _digits(std::move(source._digits)), _sign(source._sign) {}

QELExpBigIntegerTS::QELExpBigIntegerTS(QELExpDigitVector&& v, QELExpSign_t s)
    : _digits(std::move(v)), _sign(s) {}

QELExpBigIntegerTS::QELExpBigIntegerTS(const QELExpDigitVector& v, QELExpSign_t s)
    : _digits(v), _sign(s) {}

QELExpBigIntegerTS::~QELExpBigIntegerTS() = default;

QELExpBigIntegerTS& QELExpBigIntegerTS::operator=(const QELExpBigIntegerTS& source) {
  if (this == &source) return *this;
  if (source._digits.size() <= _digits.capacity()) {
    // Fits: copied over the target's words, only the end moves.
    _digits.assign(source._digits.begin(), source._digits.end());
  } else {
    // Let go of the old storage before asking for the new, so that a failed
    // request leaves the target without words rather than with stale ones.
    QELExpDigitVector().swap(_digits);
    _digits = QELExpDigitVector(source._digits);
  }
  _sign = source._sign;
  return *this;
}

QELExpBigIntegerTS& QELExpBigIntegerTS::operator=(QELExpBigIntegerTS&& source) noexcept {
  // The test comes first: the vector's own move would empty a self-move.
  if (this != &source) _digits = std::move(source._digits);
  _sign = source._sign;
  return *this;
}

void QELExpBigIntegerTS::swap(QELExpBigIntegerTS& other) noexcept {
  if (this == &other) return;
  _digits.swap(other._digits);
  std::swap(_sign, other._sign);
}

// --- queries and conversions -------------------------------------------------

unsigned long long QELExpBigIntegerTS::size() noexcept { return _digits.size(); }
QELExpSign_t QELExpBigIntegerTS::Sign() const noexcept { return _sign; }
bool QELExpBigIntegerTS::IsZero() const noexcept { return _sign == 0; }
bool QELExpBigIntegerTS::IsNegative() const noexcept { return _sign < 0; }
bool QELExpBigIntegerTS::IsPositive() const noexcept { return _sign > 0; }
void QELExpBigIntegerTS::FlipSign() noexcept { _sign = NegatedSign(_sign); }

void QELExpBigIntegerTS::ConvertToDouble(double& m, int& e) const noexcept {
  const std::size_t n = _digits.size();
  if (_sign == 0 || n == 0) {
    m = 0.0;
    e = 0;
    return;
  }
  // The top 64 bits rounded to nearest, then the product with the stored
  // sign rounded once more (exact for -2, -1 and +1), both in integer
  // arithmetic so that the caller's rounding mode plays no part.
  const QELExpDetail::ScaledInteger top = QELExpDetail::ConvertedTop(_digits.data(), n, _sign);
  m = QELExpDetail::WithSign(QELExpDetail::ExactDouble(top.m, top.e), _sign < 0);
  // A digit vector holds at most one arena block, so 32 n fits an int.
  e = static_cast<int>(32 * n);
}

int QELExpBigIntegerTS::NumberOfRightZeros() noexcept {
  const std::size_t n = _digits.size();
  const std::size_t k = QELExpDetail::LowZeroWords(_digits.data(), n);
  // A digit vector holds at most one arena block, so k fits an int.
  return k == n ? -1 : static_cast<int>(k);
}

void QELExpBigIntegerTS::SelfRightBlockShift(int k, int& e) {
  if (k <= 0) return;
  const std::size_t n = _digits.size();
  const std::size_t drop = static_cast<std::size_t>(k) < n ? static_cast<std::size_t>(k) : n;
  const std::int64_t shifted = std::int64_t{e} + 32 * static_cast<std::int64_t>(drop);
  if (shifted > INT_MAX) throw std::overflow_error("exponent overflow");
  if (drop < n) std::memmove(_digits.data(), _digits.data() + drop, (n - drop) * sizeof(unsigned int));
  _digits.erase(_digits.begin() + static_cast<std::ptrdiff_t>(n - drop), _digits.end());
  e = static_cast<int>(shifted);
}

void QELExpBigIntegerTS::Visu() const {
  std::printf(" Val = ");
  for (const unsigned int w : _digits) std::printf("%x ", w);
  std::printf("[%llu] sign %d\n", static_cast<unsigned long long>(_digits.size()), static_cast<int>(_sign));
}

// --- arithmetic ----------------------------------------------------------------

QELExpBigIntegerTS operator-(const QELExpBigIntegerTS& a) {
  if (a._sign == 0) return QELExpBigIntegerTS(QELExpDigitVector(), QELExpSignZero);
  return QELExpBigIntegerTS(a._digits, NegatedSign(a._sign));
}

namespace {

using namespace QELExpDetail;

// The rows with a zero operand: a copy of the other operand, negated for
// 0 - b. Out of line, so that the common rows below stay short.
[[gnu::noinline]] QELExpBigIntegerTS WithZeroOperand(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b,
                                                     bool subtract) {
  if (b.Sign() == 0) return QELExpBigIntegerTS(a);
  return subtract ? -b : QELExpBigIntegerTS(b);
}

// How the tiers hand over a big integer: the words as they are formed, none
// dropped from the bottom.
struct IntegerResult {
  static constexpr bool kClean = false;
  static constexpr bool kShifts = false;
  QELExpBigIntegerTS operator()(QELExpDigitVector&& words, QELExpSign_t sign, std::size_t, std::size_t) const {
    return BigIntegerAccess::Make(std::move(words), sign);
  }
};

// The rows of the two operators that run a sum or cancel: the magnitudes, a
// first, by the signs' rows. Operands of at most two words, the mantissas of
// doubles, are summed as 128-bit values, up to eight words of request in
// registers, all of it here; longer ones in one callee.
QELEXP_ALWAYS_INLINE QELExpBigIntegerTS SumOrDifference(const QELExpDigitVector& a, QELExpSign_t sa,
                                                        const QELExpDigitVector& b, QELExpSign_t sb,
                                                        bool subtract) {
  const unsigned int* x = a.data();
  const unsigned int* y = b.data();
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (n > kWideWords || m > kWideWords) {
    return SignedSum(SumOperands{x, n, y, m, 0, true, n, nullptr}, SumSigns{sa, sb, subtract}, IntegerResult());
  }
  return WideSum(LoadWide(x, n), LoadWide(y, m), (n > m ? n : m) + 1, SumSigns{sa, sb, subtract}, IntegerResult());
}

}  // namespace

// Each operator is one call between its caller and the words: the zero rows
// copy out of line, the others are formed inline or in one callee.
QELExpBigIntegerTS operator+(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  if (a._sign == 0 || b._sign == 0) [[unlikely]] return WithZeroOperand(a, b, false);
  return SumOrDifference(a._digits, a._sign, b._digits, b._sign, false);
}

QELExpBigIntegerTS operator-(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  if (a._sign == 0 || b._sign == 0) [[unlikely]] return WithZeroOperand(a, b, true);
  return SumOrDifference(a._digits, a._sign, b._digits, b._sign, true);
}

QELExpBigIntegerTS operator*(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  if (a._sign == 0 || b._sign == 0) return QELExpBigIntegerTS(QELExpDigitVector(), QELExpSignZero);
  return BuildProduct(a._digits.data(), a._digits.size(), b._digits.data(), b._digits.size(),
                      ProductSign(a._sign, b._sign), IntegerResult());
}

// The whole result exists before it is moved in, so x op= x is right and a
// failed request leaves the left operand as it was.
QELExpBigIntegerTS& QELExpBigIntegerTS::operator+=(const QELExpBigIntegerTS& b) {
  QELExpBigIntegerTS r = *this + b;
  _digits = std::move(r._digits);
  _sign = r._sign;
  return *this;
}

QELExpBigIntegerTS& QELExpBigIntegerTS::operator-=(const QELExpBigIntegerTS& b) {
  QELExpBigIntegerTS r = *this - b;
  _digits = std::move(r._digits);
  _sign = r._sign;
  return *this;
}

QELExpBigIntegerTS& QELExpBigIntegerTS::operator*=(const QELExpBigIntegerTS& b) {
  QELExpBigIntegerTS r = *this * b;
  _digits = std::move(r._digits);
  _sign = r._sign;
  return *this;
}

// --- comparisons -----------------------------------------------------------------

namespace QELExpDetail {

int CompareMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) noexcept {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  return CompareWords(x.data(), x.size(), y.data(), y.size());
}

int CompareSigned(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) noexcept {
  const int sa = a.Sign();
  const int sb = b.Sign();
  if (sa > sb) return 1;
  if (sa < sb) return -1;
  // Equal signs. Positive stored values other than +1 order like +1, negative
  // ones (-2 among them) like -1: a larger magnitude is then the smaller number.
  if (sa > 0) return CompareMagnitudes(a, b);
  if (sa == 0) return 0;
  return -CompareMagnitudes(a, b);
}

}  // namespace QELExpDetail
