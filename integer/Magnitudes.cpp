// Word kernels of the big integer. None of them looks at a sign, and none of
// them writes into an operand: every result is a fresh vector, so a result may
// never alias an input.
#include "BigIntegerInternal.h"

#include "../arena/ThreadArena.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

static_assert(std::endian::native == std::endian::little,
              "two adjacent words are read as one 64-bit limb, low word first");

__extension__ typedef unsigned __int128 Wide;

// Two adjacent words, least significant first, as one 64-bit limb. Words lie
// in the arena at 4-byte granularity, so the access may be unaligned; memcpy
// says so and compiles to a plain move.
inline std::uint64_t LoadPair(const unsigned int* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StorePair(unsigned int* p, std::uint64_t v) noexcept { std::memcpy(p, &v, sizeof v); }

// a * b + c + d, at most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1: the low limb
// is returned, the high one stored. Written as 64-bit adds with their carries
// tested, which the compiler turns into add/adc in registers; a sum of 128-bit
// values here is compiled through the stack.
inline std::uint64_t MulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                            std::uint64_t& high) noexcept {
  const Wide p = Wide{a} * b;
  std::uint64_t lo = static_cast<std::uint64_t>(p);
  std::uint64_t hi = static_cast<std::uint64_t>(p >> 64);
  lo += c;
  hi += lo < c;
  lo += d;
  hi += lo < d;
  high = hi;
  return lo;
}

// r[0, m) += x * b[0, m) for a multiplier of up to 64 bits, two words of b per
// step. Returns the part of the sum above word m - 1: r < 2^(32m) and
// x * b <= (2^64 - 1)(2^(32m) - 1), so it is below 2^64, and below 2^32 when
// x is. Every step's 128-bit sum x * limb + limb + carry stays below 2^128.
// r and b must not overlap.
inline std::uint64_t AddMulRow(unsigned int* r, const unsigned int* b, std::size_t m,
                               std::uint64_t x) noexcept {
  std::uint64_t carry = 0;
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) StorePair(r + j, MulAdd(x, LoadPair(b + j), LoadPair(r + j), carry, carry));
  if (j < m) {
    // Below 2^96, so the carry out of the last word still fits 64 bits.
    const Wide t = Wide{x} * b[j] + r[j] + carry;
    r[j] = static_cast<unsigned int>(t);
    carry = static_cast<std::uint64_t>(t >> 32);
  }
  return carry;
}

// Column-wise schoolbook product of the limbs a[0, 2na) and b[0, 2nb) into
// r[0, 2(na + nb)), every word stored, none added. Each column's products go
// into a three-limb accumulator: a column holds at most min(na, nb) products
// below 2^128 each, so the count of 2^128 overflows fits one limb. Building
// the column in registers costs one store per limb instead of a load and a
// store per product. r must not overlap a or b.
inline void MultiplyColumns(unsigned int* r, const unsigned int* a, std::size_t na, const unsigned int* b,
                            std::size_t nb) noexcept {
  Wide sum = 0;
  std::uint64_t overflow = 0;
  for (std::size_t k = 0; k + 1 < na + nb; ++k) {
    const std::size_t first = k + 1 > nb ? k + 1 - nb : 0;
    const std::size_t last = k < na - 1 ? k : na - 1;
    for (std::size_t i = first; i <= last; ++i) {
      const Wide before = sum;
      sum += Wide{LoadPair(a + 2 * i)} * LoadPair(b + 2 * (k - i));
      overflow += sum < before;
    }
    StorePair(r + 2 * k, static_cast<std::uint64_t>(sum));
    sum = (Wide{overflow} << 64) | (sum >> 64);
    overflow = 0;
  }
  StorePair(r + 2 * (na + nb - 1), static_cast<std::uint64_t>(sum));
}

}  // namespace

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

namespace {

// The two combiners over 64 bits, two words per step. On x86-64 the carry
// intrinsics (plain adc and sbb, part of the baseline) keep the chain in the
// flags; a 128-bit sum here is compiled through the stack. A chain of 64-bit
// steps gives the same words and the same final cell as the chain of 32-bit
// steps it replaces: both compute the sum (or the difference modulo
// 2^(32 L)) of the same numbers.
struct AddPairs {
  static unsigned char Step(unsigned char c, std::uint64_t x, std::uint64_t y, std::uint64_t& r) noexcept {
#if defined(__x86_64__)
    unsigned long long s;
    c = _addcarry_u64(c, x, y, &s);
    r = s;
    return c;
#else
    const std::uint64_t s = x + y;
    r = s + c;
    return static_cast<unsigned char>((s < x) | (r < s));
#endif
  }
  static unsigned int Word(unsigned int x, unsigned int y, unsigned int& cell) noexcept {
    return AddWithCarry(x, y, cell);
  }
};

struct SubtractPairs {
  static unsigned char Step(unsigned char c, std::uint64_t x, std::uint64_t y, std::uint64_t& r) noexcept {
#if defined(__x86_64__)
    unsigned long long d;
    c = _subborrow_u64(c, x, y, &d);
    r = d;
    return c;
#else
    const std::uint64_t d = x - y;
    r = d - c;
    return static_cast<unsigned char>((x < y) | (d < c));
#endif
  }
  static unsigned int Word(unsigned int x, unsigned int y, unsigned int& cell) noexcept {
    return SubtractWithBorrow(x, y, cell);
  }
};

// The engine with its combiner known at compile time; out has L + 1 zero words.
template <class Op>
void CombineWith(unsigned int* out, const unsigned int* x, std::size_t n, const unsigned int* y,
                 std::size_t m) noexcept {
  const std::size_t shorter = std::min(n, m);
  // Four pairs per round, so that the carry stays in the flags from one step
  // to the next instead of being taken out and put back every step.
  unsigned char c = 0;
  std::size_t i = 0;
  for (; i + 8 <= shorter; i += 8) {
    std::uint64_t r0, r1, r2, r3;
    c = Op::Step(c, LoadPair(x + i), LoadPair(y + i), r0);
    c = Op::Step(c, LoadPair(x + i + 2), LoadPair(y + i + 2), r1);
    c = Op::Step(c, LoadPair(x + i + 4), LoadPair(y + i + 4), r2);
    c = Op::Step(c, LoadPair(x + i + 6), LoadPair(y + i + 6), r3);
    StorePair(out + i, r0);
    StorePair(out + i + 2, r1);
    StorePair(out + i + 4, r2);
    StorePair(out + i + 6, r3);
  }
  for (; i + 2 <= shorter; i += 2) {
    std::uint64_t r;
    c = Op::Step(c, LoadPair(x + i), LoadPair(y + i), r);
    StorePair(out + i, r);
  }
  unsigned int cell = c;
  for (; i < shorter; ++i) out[i] = Op::Word(x[i], y[i], cell);
  // The missing operand is 0 in its own position. Once the cell is clear, a
  // word plus 0 or minus 0 is the word itself: the rest is a copy.
  for (; i < n; ++i) {
    if (cell == 0) {
      std::memcpy(out + i, x + i, (n - i) * sizeof(unsigned int));
      i = n;
      break;
    }
    out[i] = Op::Word(x[i], 0u, cell);
  }
  for (; i < m; ++i) {
    if (cell == 0 && std::is_same_v<Op, AddPairs>) {
      std::memcpy(out + i, y + i, (m - i) * sizeof(unsigned int));
      i = m;
      break;
    }
    out[i] = Op::Word(0u, y[i], cell);
  }
  if (cell != 0) out[std::max(n, m)] = 1;
}

}  // namespace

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
  // The library's two combiners run inlined; any other goes through the
  // function value word by word.
  if (combine == &AddWithCarry) {
    CombineWith<AddPairs>(out, x.data(), n, y.data(), m);
  } else if (combine == &SubtractWithBorrow) {
    CombineWith<SubtractPairs>(out, x.data(), n, y.data(), m);
  } else {
    unsigned int cell = 0;
    for (std::size_t i = 0; i < shorter; ++i) out[i] = combine(x[i], y[i], cell);
    for (std::size_t i = shorter; i < n; ++i) out[i] = combine(x[i], 0u, cell);
    for (std::size_t i = shorter; i < m; ++i) out[i] = combine(0u, y[i], cell);
    if (cell != 0) out[longer] = 1;
  }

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
  if (n != 0 && m != 0 && n <= 2 && m <= 2) {
    // The mantissas of doubles: one product of at most 64 x 64 bits.
    const std::uint64_t u = n == 2 ? LoadPair(x.data()) : x[0];
    const std::uint64_t v = m == 2 ? LoadPair(y.data()) : y[0];
    const Wide p = Wide{u} * v;
    const std::uint64_t lo = static_cast<std::uint64_t>(p);
    const std::uint64_t hi = static_cast<std::uint64_t>(p >> 64);
    // Word by word from the two halves: shifting the 128-bit product a word
    // at a time costs a slow double-register shift per word.
    out[0] = static_cast<unsigned int>(lo);
    out[1] = static_cast<unsigned int>(lo >> 32);
    if (total > 2) out[2] = static_cast<unsigned int>(hi);
    if (total > 3) out[3] = static_cast<unsigned int>(hi >> 32);
  } else if (n != 0 && m != 0) {
    const unsigned int* xs = x.data();
    const unsigned int* ys = y.data();
    // The even-length parts in 64-bit limbs; an odd last word of either
    // operand is then added as one more row:
    //   x y = x' y' + y_last x' 2^(32 (m - 1)) + x_last y 2^(32 (n - 1)).
    const std::size_t n2 = n - n % 2;
    const std::size_t m2 = m - m % 2;
    if (n2 != 0 && m2 != 0) MultiplyColumns(out, xs, n2 / 2, ys, m2 / 2);
    // Each row's carry is below 2^32 (a 32-bit multiplier) and is stored on
    // the word just above the row, which nothing has written yet: x' y' fills
    // words 0 to n2 + m2 - 1, the row of y_last ends at word m2 + n2 - 1, and
    // the row of x_last, which spans that carry, leaves its own on the top
    // word n + m - 1.
    if (m2 != m && n2 != 0) out[m2 + n2] = static_cast<unsigned int>(AddMulRow(out + m2, xs, n2, ys[m2]));
    if (n2 != n) out[n2 + m] = static_cast<unsigned int>(AddMulRow(out + n2, ys, m, xs[n2]));
  }

  std::size_t size = total;
  while (size > 0 && out[size - 1] == 0) --size;
  r.erase(r.begin() + static_cast<std::ptrdiff_t>(size), r.end());
  return r;
}

}  // namespace QELExpDetail
