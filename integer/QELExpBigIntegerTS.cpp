#include <QELExpBigIntegerTS.h>

#include "../arena/ThreadArena.h"
#include "BigIntegerInternal.h"
#include "NearestDouble.h"
#include "SmallMagnitudes.h"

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

// A result formed on the stack, t[0, size), as a big integer with exactly
// `request` words of storage, built straight into the caller's result.
// t[0, request) must all have been written.
[[gnu::noinline, gnu::flatten]] QELExpBigIntegerTS FinishOnStack(const unsigned int* t, std::size_t size, std::size_t request,
                                                   QELExpSign_t sign) {
  return BigIntegerAccess::Make(CopyOut(t, size, request), sign);
}

// a + b, or a - b when subtract is set, for non-zero signs and operands of
// more than kSmallWords words: formed in place in a zero-filled vector of
// exactly the engine's request, the fill being small beside the sum.
[[gnu::noinline]] QELExpBigIntegerTS LongSum(const unsigned int* x, std::size_t n, QELExpSign_t sa,
                                             const unsigned int* y, std::size_t m, QELExpSign_t sb, bool subtract) {
  const std::size_t request = (n > m ? n : m) + 1;
  QELExpSign_t sign = sa;
  std::size_t length;
  QELExpDigitVector v;
  if ((sa == sb) != subtract) {
    v.resize(request);
    unsigned int* t = v.data();
    if (n >= m) {
      t[n] = AddWords(t, x, n, y, m);
      length = n + 1;
    } else {
      t[m] = AddWords(t, y, m, x, n);
      length = m + 1;
    }
  } else {
    // Zero top words left out: the trimmed lengths order the magnitudes and
    // let the larger one be the longer.
    const std::size_t nt = TrimmedLength(x, n);
    const std::size_t mt = TrimmedLength(y, m);
    const int c = CompareWords(x, nt, y, mt);
    if (c == 0) return BigIntegerAccess::Make(QELExpDigitVector(), QELExpSignZero);
    v.resize(request);
    unsigned int* t = v.data();
    if (c > 0) {
      SubtractWords(t, x, nt, y, mt);
      length = nt;
    } else {
      SubtractWords(t, y, mt, x, nt);
      length = mt;
      sign = subtract ? NegatedSign(sa) : sb;
    }
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(TrimmedLength(v.data(), length)), v.end());
  return BigIntegerAccess::Make(std::move(v), sign);
}

// a + b, or a - b when subtract is set, for non-zero signs and operands of
// up to kSmallWords words: formed in a stack buffer, then copied into its
// exact request.
[[gnu::noinline]] QELExpBigIntegerTS SmallSum(const unsigned int* x, std::size_t n, QELExpSign_t sa,
                                              const unsigned int* y, std::size_t m, QELExpSign_t sb, bool subtract) {
  const std::size_t request = (n > m ? n : m) + 1;
  unsigned int t[kSmallWords];
  std::size_t length;
  QELExpSign_t sign = sa;
  if ((sa == sb) != subtract) {
    if (n >= m) {
      t[n] = AddWords(t, x, n, y, m);
      length = n + 1;
    } else {
      t[m] = AddWords(t, y, m, x, n);
      length = m + 1;
    }
  } else {
    // Zero top words left out: the trimmed lengths order the magnitudes and
    // let the larger one be the longer.
    const std::size_t nt = TrimmedLength(x, n);
    const std::size_t mt = TrimmedLength(y, m);
    const int c = CompareWords(x, nt, y, mt);
    if (c == 0) return BigIntegerAccess::Make(QELExpDigitVector(), QELExpSignZero);
    if (c > 0) {
      SubtractWords(t, x, nt, y, mt);
      length = nt;
    } else {
      SubtractWords(t, y, mt, x, nt);
      length = mt;
      sign = subtract ? NegatedSign(sa) : sb;
    }
    // The copy below reads all `request` words.
    t[length] = 0;
    for (std::size_t i = length + 1; i < request; ++i) t[i] = 0;
  }
  return FinishOnStack(t, TrimmedLength(t, length), request, sign);
}

// The same for results of at most eight words: the operands as four limbs in
// registers, the result written from them into its request.
[[gnu::noinline, gnu::flatten]] QELExpBigIntegerTS SumInRegisters(const unsigned int* x, std::size_t n,
                                                                  QELExpSign_t sa, const unsigned int* y,
                                                                  std::size_t m, QELExpSign_t sb, bool subtract) {
  const std::size_t request = (n > m ? n : m) + 1;
  const Limbs4 u = Limbs4::Load(x, n);
  const Limbs4 v = Limbs4::Load(y, m);
  QELExpSign_t sign = sa;
  Limbs4 r;
  if ((sa == sb) != subtract) {
    r = Add(u, v);
  } else {
    int order;
    r = Difference(u, v, order);
    if (order == 0) return BigIntegerAccess::Make(QELExpDigitVector(), QELExpSignZero);
    if (order < 0) sign = subtract ? NegatedSign(sa) : sb;
  }
  return BigIntegerAccess::Make(CopyOutLimbs(r, r.IsZero() ? 0 : r.Length(), request), sign);
}

// The rows of the two operators that run the engine or cancel. Operands of at
// most two words, the mantissas of doubles, are summed as 128-bit values
// right here; longer ones go to the stack buffer above or to the general
// builder.
QELEXP_ALWAYS_INLINE QELExpBigIntegerTS SumOrDifference(const QELExpDigitVector& a, QELExpSign_t sa,
                                                        const QELExpDigitVector& b, QELExpSign_t sb,
                                                        bool subtract) {
  const unsigned int* x = a.data();
  const unsigned int* y = b.data();
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (n >= kSmallWords || m >= kSmallWords) return LongSum(x, n, sa, y, m, sb, subtract);
  if (n >= 8 || m >= 8) return SmallSum(x, n, sa, y, m, sb, subtract);
  if (n > 2 || m > 2) return SumInRegisters(x, n, sa, y, m, sb, subtract);
  const std::size_t request = (n > m ? n : m) + 1;
  const WideLimb u = LoadWide(x, n);
  const WideLimb v = LoadWide(y, m);
  QELExpSign_t sign = sa;
  WideLimb r;
  if ((sa == sb) != subtract) {
    r = u + v;
  } else if (u == v) {
    return BigIntegerAccess::Make(QELExpDigitVector(), QELExpSignZero);
  } else if (u > v) {
    r = u - v;
  } else {
    r = v - u;
    sign = subtract ? NegatedSign(sa) : sb;
  }
  return BigIntegerAccess::Make(CopyOutWide(r, r != 0 ? WideLength(r) : 0, request), sign);
}

// Operands of up to four words each: the four 64 x 64-bit products in
// registers.
[[gnu::noinline, gnu::flatten]] QELExpBigIntegerTS ProductInRegisters(const unsigned int* x, std::size_t n,
                                                                      const unsigned int* y, std::size_t m,
                                                                      QELExpSign_t sign) {
  const Limbs4 r = MultiplyTwoLimbs(x, n, y, m);
  return BigIntegerAccess::Make(CopyOutLimbs(r, r.IsZero() ? 0 : r.Length(), n + m), sign);
}

[[gnu::noinline]] QELExpDigitVector LongProduct(const unsigned int* x, std::size_t n, const unsigned int* y,
                                                std::size_t m) {
  return BuildProduct(x, n, y, m, false).digits;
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
  const QELExpSign_t sign = ProductSign(a._sign, b._sign);
  const unsigned int* x = a._digits.data();
  const unsigned int* y = b._digits.data();
  const std::size_t n = a._digits.size();
  const std::size_t m = b._digits.size();
  const std::size_t request = n + m;
  if (n - 1 < 2 && m - 1 < 2) {
    // The mantissas of doubles: one product of at most 64 x 64 bits.
    const WideLimb p = WideLimb{LoadWide(x, n)} * LoadWide(y, m);
    return QELExpBigIntegerTS(CopyOutWide(p, p != 0 ? WideLength(p) : 0, request), sign);
  }
  if (n == 0 || m == 0 || request > kSmallWords) return QELExpBigIntegerTS(LongProduct(x, n, y, m), sign);
  if (n <= 4 && m <= 4) return ProductInRegisters(x, n, y, m, sign);
  unsigned int xl[kSmallWords + 2];
  unsigned int yl[kSmallWords + 2];
  unsigned int t[kSmallWords + 4];
  LoadLimbs(xl, x, n);
  LoadLimbs(yl, y, m);
  MultiplyPaddedLimbs(t, xl, (n + 1) / 2, yl, (m + 1) / 2);
  // Rounding both lengths up to whole limbs leaves the words from request on
  // zero: the product is below 2^(32 request).
  return FinishOnStack(t, TrimmedLength(t, request), request, sign);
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
