// Word kernels of the big integer. None of them looks at a sign, and none of
// them writes into an operand: every result is a fresh vector, so a result may
// never alias an input.
#include "BigIntegerInternal.h"

#include "../arena/ThreadArena.h"

#include <algorithm>

namespace QELExpDetail {

unsigned int AddWithCarry(unsigned int x, unsigned int y, unsigned int& carry) noexcept {
  const std::uint64_t s = std::uint64_t{x} + y + carry;
  carry = static_cast<unsigned int>(s >> 32);
  return static_cast<unsigned int>(s);
}

unsigned int SubtractWithBorrow(unsigned int x, unsigned int y, unsigned int& borrow) noexcept {
  const std::uint64_t t = std::uint64_t{y} + borrow;
  if (t >> 32) {
    // y = 0xFFFFFFFF with a borrow in: x - 2^32 keeps x as its low word.
    borrow = 1;
    return x;
  }
  if (x < t) {
    borrow = 1;
    return static_cast<unsigned int>(std::uint64_t{x} + (std::uint64_t{1} << 32) - t);
  }
  borrow = 0;
  return static_cast<unsigned int>(x - t);
}

int CompareMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) noexcept {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  for (std::size_t i = std::max(n, m); i-- > 0;) {
    const unsigned int xi = i < n ? x[i] : 0u;
    const unsigned int yi = i < m ? y[i] : 0u;
    if (xi != yi) return xi > yi ? 1 : -1;
  }
  return 0;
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

QELExpDigitVector CombineMagnitudes(WordCombiner* combine, const QELExpBigIntegerTS& a,
                                    const QELExpBigIntegerTS& b) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  const std::size_t longer = std::max(n, m);
  const std::size_t shorter = std::min(n, m);

  QELExpDigitVector r(longer + 1);
  unsigned int* out = r.data();
  unsigned int cell = 0;
  for (std::size_t i = 0; i < shorter; ++i) out[i] = combine(x[i], y[i], cell);
  for (std::size_t i = shorter; i < n; ++i) out[i] = combine(x[i], 0u, cell);
  for (std::size_t i = shorter; i < m; ++i) out[i] = combine(0u, y[i], cell);
  if (cell != 0) out[longer] = 1;

  std::size_t size = longer + 1;
  while (size > 0 && out[size - 1] == 0) --size;
  r.erase(r.begin() + static_cast<std::ptrdiff_t>(size), r.end());
  return r;
}

QELExpDigitVector MultiplyMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  const std::size_t n = x.size();
  const std::size_t m = y.size();
  const std::size_t total = n + m;

  QELExpDigitVector r(total);
  unsigned int* out = r.data();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t xi = x[i];
    for (std::size_t j = 0; j < m; ++j) {
      const std::uint64_t p = xi * y[j];
      const std::uint64_t t = std::uint64_t{out[i + j]} + (p & 0xFFFFFFFFu);
      out[i + j] = static_cast<unsigned int>(t);
      const std::uint64_t u = (p >> 32) + (t >> 32) + out[i + j + 1];
      out[i + j + 1] = static_cast<unsigned int>(u);
      // The running total never exceeds the final product, so a carry that
      // reaches the top word dies there.
      std::uint64_t c = u >> 32;
      for (std::size_t k = i + j + 2; c != 0 && k < total; ++k) {
        const std::uint64_t v = std::uint64_t{out[k]} + c;
        out[k] = static_cast<unsigned int>(v);
        c = v >> 32;
      }
    }
  }

  std::size_t size = total;
  while (size > 0 && out[size - 1] == 0) --size;
  r.erase(r.begin() + static_cast<std::ptrdiff_t>(size), r.end());
  return r;
}

}  // namespace QELExpDetail
