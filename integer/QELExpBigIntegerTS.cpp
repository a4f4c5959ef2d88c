#include <QELExpBigIntegerTS.h>

#include "../arena/ThreadArena.h"
#include "BigIntegerInternal.h"
#include "NearestDouble.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

using QELExpDetail::CombineMagnitudes;
using QELExpDetail::CompareMagnitudes;
using QELExpDetail::MultiplyMagnitudes;

namespace {

QELExpSign_t Negated(QELExpSign_t s) noexcept {
  if (s == QELExpSignPositive) return QELExpSignNegative;
  if (s == QELExpSignNegative) return QELExpSignPositive;
  return s;
}

}  // namespace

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
void QELExpBigIntegerTS::FlipSign() noexcept { _sign = Negated(_sign); }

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
  for (std::size_t i = 0; i < n; ++i) {
    if (_digits[i] != 0) return static_cast<int>(i);
  }
  return -1;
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
  return QELExpBigIntegerTS(a._digits, Negated(a._sign));
}

QELExpBigIntegerTS operator+(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  using QELExpDetail::AddWithCarry;
  using QELExpDetail::SubtractWithBorrow;
  if (b._sign == 0) return QELExpBigIntegerTS(a._digits, a._sign);
  if (a._sign == 0) return QELExpBigIntegerTS(b._digits, b._sign);
  if (a._sign == b._sign) return QELExpBigIntegerTS(CombineMagnitudes(AddWithCarry, a, b), a._sign);
  const int c = CompareMagnitudes(a, b);
  if (c == 0) return QELExpBigIntegerTS(QELExpDigitVector(), QELExpSignZero);
  if (c > 0) return QELExpBigIntegerTS(CombineMagnitudes(SubtractWithBorrow, a, b), a._sign);
  return QELExpBigIntegerTS(CombineMagnitudes(SubtractWithBorrow, b, a), b._sign);
}

QELExpBigIntegerTS operator-(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  using QELExpDetail::AddWithCarry;
  using QELExpDetail::SubtractWithBorrow;
  if (b._sign == 0) return QELExpBigIntegerTS(a._digits, a._sign);
  if (a._sign == 0) return -b;
  if (a._sign != b._sign) return QELExpBigIntegerTS(CombineMagnitudes(AddWithCarry, a, b), a._sign);
  const int c = CompareMagnitudes(a, b);
  if (c == 0) return QELExpBigIntegerTS(QELExpDigitVector(), QELExpSignZero);
  if (c > 0) return QELExpBigIntegerTS(CombineMagnitudes(SubtractWithBorrow, a, b), a._sign);
  return QELExpBigIntegerTS(CombineMagnitudes(SubtractWithBorrow, b, a), Negated(a._sign));
}

QELExpBigIntegerTS operator*(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  if (a._sign == 0 || b._sign == 0) return QELExpBigIntegerTS(QELExpDigitVector(), QELExpSignZero);
  QELExpSign_t sign = QELExpSignUndefined;
  if (a._sign != QELExpSignUndefined && b._sign != QELExpSignUndefined) {
    // Stored signs may be any int; where their product leaves the int range
    // only its sign is kept.
    const std::int64_t p = std::int64_t{a._sign} * std::int64_t{b._sign};
    if (p > INT_MAX) {
      sign = QELExpSignPositive;
    } else if (p < INT_MIN) {
      sign = QELExpSignNegative;
    } else {
      sign = static_cast<QELExpSign_t>(p);
    }
  }
  return QELExpBigIntegerTS(MultiplyMagnitudes(a, b), sign);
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
