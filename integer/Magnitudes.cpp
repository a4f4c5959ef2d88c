// Magnitudes of the big integer: the schoolbook product, the library-internal
// engine and comparisons, and the builders that put a sum or a product into a
// fresh digit vector. None of them writes into an operand: every result is a
// fresh vector, so a result may never alias an input.
#include "BigIntegerInternal.h"
#include "SmallMagnitudes.h"
#include "WordKernels.h"

#include "../arena/ThreadArena.h"

#include <algorithm>
#if QELEXP_MULX_ADX
#include <cpuid.h>
#endif
#include <cstdint>
#include <cstring>
#include <utility>

namespace QELExpDetail {

namespace {

// r[0, m) += x * b[0, m) for a 32-bit multiplier x, two words of b per step.
// Returns the part of the sum above word m - 1: r < 2^(32m) and
// x * b <= (2^32 - 1)(2^(32m) - 1), so it is below 2^32. r and b must not
// overlap.
inline unsigned int AddMulRow(unsigned int* r, const unsigned int* b, std::size_t m, unsigned int x) noexcept {
  std::uint64_t carry = 0;
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) StorePair(r + j, MulAdd(x, LoadPair(b + j), LoadPair(r + j), carry, carry));
  if (j < m) {
    const std::uint64_t t = std::uint64_t{x} * b[j] + r[j] + carry;
    r[j] = static_cast<unsigned int>(t);
    carry = t >> 32;
  }
  return static_cast<unsigned int>(carry);
}

// r[0, m) = x * b[0, m) for a 32-bit multiplier: the first row, stored rather
// than added, so that r needs no zero fill. Returns the carry out of word
// m - 1, below 2^32 as above.
inline unsigned int MulRow(unsigned int* r, const unsigned int* b, std::size_t m, unsigned int x) noexcept {
  std::uint64_t carry = 0;
  std::size_t j = 0;
  for (; j + 2 <= m; j += 2) {
    const WideLimb t = WideLimb{x} * LoadPair(b + j) + carry;
    StorePair(r + j, static_cast<std::uint64_t>(t));
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  if (j < m) {
    const std::uint64_t t = std::uint64_t{x} * b[j] + carry;
    r[j] = static_cast<unsigned int>(t);
    carry = t >> 32;
  }
  return static_cast<unsigned int>(carry);
}

// Column-wise schoolbook product of the limbs a[0, 2na) and b[0, 2nb) into
// r[0, 2(na + nb)), every word stored, none added. Each column's products go
// into a three-limb accumulator: a column holds at most min(na, nb) products
// below 2^128 each, so the count of 2^128 overflows fits one limb. Building
// the column in registers costs one store per limb instead of a load and a
// store per product. r must not overlap a or b.
inline void MultiplyColumns(unsigned int* r, const unsigned int* a, std::size_t na, const unsigned int* b,
                            std::size_t nb) noexcept {
  WideLimb sum = 0;
  std::uint64_t overflow = 0;
  for (std::size_t k = 0; k + 1 < na + nb; ++k) {
    const std::size_t first = k + 1 > nb ? k + 1 - nb : 0;
    const std::size_t last = k < na - 1 ? k : na - 1;
    for (std::size_t i = first; i <= last; ++i) {
      const WideLimb before = sum;
      sum += WideLimb{LoadPair(a + 2 * i)} * LoadPair(b + 2 * (k - i));
      overflow += sum < before;
    }
    StorePair(r + 2 * k, static_cast<std::uint64_t>(sum));
    sum = (WideLimb{overflow} << 64) | (sum >> 64);
    overflow = 0;
  }
  StorePair(r + 2 * (na + nb - 1), static_cast<std::uint64_t>(sum));
}

}  // namespace

void MultiplyLimbsPortable(unsigned int* r, const unsigned int* a, std::size_t na, const unsigned int* b,
                           std::size_t nb) noexcept {
  MultiplyColumns(r, a, na, b, nb);
}

#if QELEXP_MULX_ADX

namespace {

// Rows of 64 x 64-bit products in two carry chains: mulx leaves the flags
// alone, adcx adds each product's low half to the row (carry flag), adox adds
// the previous product's high half (overflow flag), so neither chain waits on
// the other. The loop counts up to zero in rcx, tested by jrcxz, which reads no
// flag; lea moves it without writing one. Four limbs per round, with the two
// high-half registers taking turns. r and b point past the limbs, i = -k for k
// a multiple of 4; `high` comes in as the carry into the first limb and goes
// out as the limb above the last: r + v b + high < 2^(64 (k + 1)).
inline std::uint64_t AddMulRoundsAdx(unsigned int* r, const unsigned int* b, std::ptrdiff_t i, std::uint64_t v,
                                     std::uint64_t high) noexcept {
  std::uint64_t low, other, zero;
  asm volatile(
      "xor %k[zero], %k[zero]\n\t"
      "1:\n\t"
      "mulx (%[b],%[i],8), %[low], %[other]\n\t"
      "adcx (%[r],%[i],8), %[low]\n\t"
      "adox %[high], %[low]\n\t"
      "mov %[low], (%[r],%[i],8)\n\t"
      "mulx 8(%[b],%[i],8), %[low], %[high]\n\t"
      "adcx 8(%[r],%[i],8), %[low]\n\t"
      "adox %[other], %[low]\n\t"
      "mov %[low], 8(%[r],%[i],8)\n\t"
      "mulx 16(%[b],%[i],8), %[low], %[other]\n\t"
      "adcx 16(%[r],%[i],8), %[low]\n\t"
      "adox %[high], %[low]\n\t"
      "mov %[low], 16(%[r],%[i],8)\n\t"
      "mulx 24(%[b],%[i],8), %[low], %[high]\n\t"
      "adcx 24(%[r],%[i],8), %[low]\n\t"
      "adox %[other], %[low]\n\t"
      "mov %[low], 24(%[r],%[i],8)\n\t"
      "lea 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "adcx %[zero], %[high]\n\t"
      "adox %[zero], %[high]"
      : [i] "+c"(i), [high] "+r"(high), [low] "=&r"(low), [other] "=&r"(other), [zero] "=&r"(zero)
      : [r] "r"(r), [b] "r"(b), "d"(v)
      : "cc", "memory");
  return high;
}

// The first row, stored: one chain, the previous product's high half added
// to each low half.
inline std::uint64_t MulRoundsAdx(unsigned int* r, const unsigned int* b, std::ptrdiff_t i, std::uint64_t v,
                                  std::uint64_t high) noexcept {
  std::uint64_t low, other, zero;
  asm volatile(
      "xor %k[zero], %k[zero]\n\t"
      "1:\n\t"
      "mulx (%[b],%[i],8), %[low], %[other]\n\t"
      "adcx %[high], %[low]\n\t"
      "mov %[low], (%[r],%[i],8)\n\t"
      "mulx 8(%[b],%[i],8), %[low], %[high]\n\t"
      "adcx %[other], %[low]\n\t"
      "mov %[low], 8(%[r],%[i],8)\n\t"
      "mulx 16(%[b],%[i],8), %[low], %[other]\n\t"
      "adcx %[high], %[low]\n\t"
      "mov %[low], 16(%[r],%[i],8)\n\t"
      "mulx 24(%[b],%[i],8), %[low], %[high]\n\t"
      "adcx %[other], %[low]\n\t"
      "mov %[low], 24(%[r],%[i],8)\n\t"
      "lea 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "adcx %[zero], %[high]"
      : [i] "+c"(i), [high] "+r"(high), [low] "=&r"(low), [other] "=&r"(other), [zero] "=&r"(zero)
      : [r] "r"(r), [b] "r"(b), "d"(v)
      : "cc", "memory");
  return high;
}

// One row r[0, nb) (+)= v b[0, nb) in limbs, its carry stored on limb nb: the
// first nb % 4 limbs in C, the rest in rounds of four.
template <bool kAdd>
inline void RowAdx(unsigned int* r, const unsigned int* b, std::size_t nb, std::uint64_t v) noexcept {
  std::uint64_t high = 0;
  const std::size_t head = nb % 4;
  for (std::size_t j = 0; j < head; ++j) {
    StorePair(r + 2 * j, MulAdd(v, LoadPair(b + 2 * j), kAdd ? LoadPair(r + 2 * j) : 0, high, high));
  }
  if (nb > head) {
    const std::ptrdiff_t i = -static_cast<std::ptrdiff_t>(nb - head);
    unsigned int* re = r + 2 * nb;
    const unsigned int* be = b + 2 * nb;
    high = kAdd ? AddMulRoundsAdx(re, be, i, v, high) : MulRoundsAdx(re, be, i, v, high);
  }
  StorePair(r + 2 * nb, high);
}

}  // namespace

void MultiplyLimbsAdx(unsigned int* r, const unsigned int* a, std::size_t na, const unsigned int* b,
                      std::size_t nb) noexcept {
  // The longer operand along the rows, so that each row's set-up is spread
  // over more products.
  if (na > nb) {
    std::swap(a, b);
    std::swap(na, nb);
  }
  RowAdx<false>(r, b, nb, LoadPair(a));
  for (std::size_t i = 1; i < na; ++i) RowAdx<true>(r + 2 * i, b, nb, LoadPair(a + 2 * i));
}

bool HasMulxAdx() noexcept {
  static const bool has = [] {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return ((ebx >> 8) & 1u) != 0 && ((ebx >> 19) & 1u) != 0;  // BMI2, ADX
  }();
  return has;
}

#endif  // QELEXP_MULX_ADX

namespace {

// x' y' in limbs by whichever kernel the processor runs.
inline void LimbProduct(unsigned int* r, const unsigned int* a, std::size_t na, const unsigned int* b,
                          std::size_t nb) noexcept {
#if QELEXP_MULX_ADX
  if (HasMulxAdx()) {
    MultiplyLimbsAdx(r, a, na, b, nb);
    return;
  }
#endif
  MultiplyColumns(r, a, na, b, nb);
}

}  // namespace

void MultiplyWords(unsigned int* r, const unsigned int* x, std::size_t n, const unsigned int* y,
                   std::size_t m) noexcept {
  if (n <= 2 && m <= 2) {
    // The mantissas of doubles: one product of at most 64 x 64 bits. Word by
    // word from the two halves: shifting the 128-bit product a word at a time
    // costs a slow double-register shift per word.
    const std::uint64_t u = n == 2 ? LoadPair(x) : x[0];
    const std::uint64_t v = m == 2 ? LoadPair(y) : y[0];
    const WideLimb p = WideLimb{u} * v;
    const std::uint64_t lo = static_cast<std::uint64_t>(p);
    const std::uint64_t hi = static_cast<std::uint64_t>(p >> 64);
    r[0] = static_cast<unsigned int>(lo);
    r[1] = static_cast<unsigned int>(lo >> 32);
    if (n + m > 2) r[2] = static_cast<unsigned int>(hi);
    if (n + m > 3) r[3] = static_cast<unsigned int>(hi >> 32);
    return;
  }
  if (n == 1) {
    r[m] = MulRow(r, y, m, x[0]);
    return;
  }
  if (m == 1) {
    r[n] = MulRow(r, x, n, y[0]);
    return;
  }
  // The even-length parts in 64-bit limbs; an odd last word of either
  // operand is then added as one more row:
  //   x y = x' y' + y_last x' 2^(32 (m - 1)) + x_last y 2^(32 (n - 1)).
  const std::size_t n2 = n - n % 2;
  const std::size_t m2 = m - m % 2;
  LimbProduct(r, x, n2 / 2, y, m2 / 2);
  // Each row's carry is below 2^32 (a 32-bit multiplier) and is stored on
  // the word just above the row, which nothing has written yet: x' y' fills
  // words 0 to n2 + m2 - 1, the row of y_last ends at word m2 + n2 - 1, and
  // the row of x_last, which spans that carry, leaves its own on the top
  // word n + m - 1.
  if (m2 != m) r[m2 + n2] = AddMulRow(r + m2, x, n2, y[m2]);
  if (n2 != n) r[n2 + m] = AddMulRow(r + n2, y, m, x[n2]);
}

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
  // The library's two combiners run as the word kernels (a sum does not care
  // which operand is longer); any other, and a difference whose first operand
  // is the shorter, goes through the function value word by word.
  if (combine == &AddWithCarry) {
    out[longer] = n >= m ? AddWords(out, x.data(), n, y.data(), m) : AddWords(out, y.data(), m, x.data(), n);
  } else if (combine == &SubtractWithBorrow && n >= m) {
    out[longer] = SubtractWords(out, x.data(), n, y.data(), m);
  } else {
    unsigned int cell = 0;
    for (std::size_t i = 0; i < shorter; ++i) out[i] = combine(x[i], y[i], cell);
    for (std::size_t i = shorter; i < n; ++i) out[i] = combine(x[i], 0u, cell);
    for (std::size_t i = shorter; i < m; ++i) out[i] = combine(0u, y[i], cell);
    if (cell != 0) out[longer] = 1;
  }
  r.erase(r.begin() + static_cast<std::ptrdiff_t>(TrimmedLength(out, longer + 1)), r.end());
  return r;
}

QELExpDigitVector MultiplyMagnitudes(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b) {
  const QELExpDigitVector& x = BigIntegerAccess::Digits(a);
  const QELExpDigitVector& y = BigIntegerAccess::Digits(b);
  return BuildProduct(x.data(), x.size(), y.data(), y.size(), false).digits;
}

namespace {

// Results up to this many words are formed on the stack and then copied into
// a vector that is requested at its exact size and never zero filled; longer
// ones are formed in place in a zero-filled vector, where the fill is small
// beside the work.
constexpr std::size_t kStackWords = 64;

// The aligned operands with their zero top words left out: they change no
// word of a result below its trimmed top, and the trimmed lengths order the
// magnitudes. A zero magnitude keeps no zeros either.
AlignedMagnitude Trimmed(const AlignedMagnitude& x) noexcept {
  const std::size_t n = TrimmedLength(x.p, x.n);
  return {x.p, n, n == 0 ? 0 : x.zeros};
}

// -1, 0 or +1 by magnitude for trimmed operands, at most one of them with zeros.
int CompareAligned(const AlignedMagnitude& x, const AlignedMagnitude& y) noexcept {
  const std::size_t lx = x.zeros + x.n;
  const std::size_t ly = y.zeros + y.n;
  if (lx != ly) return lx > ly ? 1 : -1;
  if (x.zeros == y.zeros) return CompareWords(x.p, x.n, y.p, y.n);
  const bool xShifted = x.zeros != 0;
  const AlignedMagnitude& s = xShifted ? x : y;  // zeros below its words
  const AlignedMagnitude& o = xShifted ? y : x;
  int c = CompareWords(s.p, s.n, o.p + s.zeros, o.n - s.zeros);
  // Equal above: the shifted one is zero where the other has its low words.
  if (c == 0 && LowZeroWords(o.p, s.zeros) != s.zeros) c = -1;
  return xShifted ? c : -c;
}

// x + y into t for trimmed operands; returns the length written (the top word
// may be 0).
std::size_t AddAligned(unsigned int* t, const AlignedMagnitude& x, const AlignedMagnitude& y) noexcept {
  if (x.zeros == 0 && y.zeros == 0) {
    if (x.n >= y.n) {
      t[x.n] = AddWords(t, x.p, x.n, y.p, y.n);
      return x.n + 1;
    }
    t[y.n] = AddWords(t, y.p, y.n, x.p, x.n);
    return y.n + 1;
  }
  const AlignedMagnitude& s = x.zeros != 0 ? x : y;  // zeros below its words
  const AlignedMagnitude& o = x.zeros != 0 ? y : x;
  const std::size_t z = s.zeros;
  // Below s's words the sum is o's low words, and zeros where o is shorter.
  const std::size_t low = std::min(z, o.n);
  if (low != 0) std::memcpy(t, o.p, low * sizeof(unsigned int));
  for (std::size_t i = low; i < z; ++i) t[i] = 0;
  const unsigned int* ou = o.p + low;
  const std::size_t nou = o.n - low;
  unsigned int* tu = t + z;
  if (s.n >= nou) {
    tu[s.n] = AddWords(tu, s.p, s.n, ou, nou);
    return z + s.n + 1;
  }
  tu[nou] = AddWords(tu, ou, nou, s.p, s.n);
  return z + nou + 1;
}

// x - y into t for trimmed operands with x > y; returns the length written.
std::size_t SubtractAligned(unsigned int* t, const AlignedMagnitude& x, const AlignedMagnitude& y) noexcept {
  if (x.zeros != 0) {
    // Below x's words the difference is 0 - y: the two's complement of y's
    // low words, which borrows unless they are all zero. x > y makes the
    // lengths fit: z + nx >= ny.
    const std::size_t z = x.zeros;
    const std::size_t low = std::min(z, y.n);
    std::size_t i = 0;
    while (i < low && y.p[i] == 0) t[i++] = 0;
    unsigned int borrow = 0;
    if (i < low) {
      t[i] = 0u - y.p[i];
      for (++i; i < low; ++i) t[i] = ~y.p[i];
      borrow = 1;
    }
    for (; i < z; ++i) t[i] = 0u - borrow;
    SubtractWords(t + z, x.p, x.n, y.p + low, y.n - low, borrow);
    return z + x.n;
  }
  if (y.zeros != 0) {
    // Below y's words the difference is x's low words; x > y makes x reach
    // above them.
    const std::size_t z = y.zeros;
    std::memcpy(t, x.p, z * sizeof(unsigned int));
    SubtractWords(t + z, x.p + z, x.n - z, y.p, y.n);
    return x.n;
  }
  SubtractWords(t, x.p, x.n, y.p, y.n);
  return x.n;
}

// The result formed in t[0, length) (length <= request <= kStackWords, t with
// room for 2 kStackWords words), trimmed and, when asked, cleaned.
BuiltDigits FinishOnStack(unsigned int* t, std::size_t length, std::size_t request, QELExpSign_t sign,
                          bool clean) {
  const std::size_t top = TrimmedLength(t, length);
  const std::size_t k = clean ? LowZeroWords(t, top) : 0;
  if (clean && k == top) {
    // No non-zero word: a clean result is a zero without storage, the
    // request made all the same.
    AllocateWords(request);
    return {QELExpDigitVector(), QELExpSignZero, 0, 0};
  }
  for (std::size_t i = length; i < k + request; ++i) t[i] = 0;
  return {CopyOut(t + k, top - k, request, k % 2 == 0), sign, top, k};
}

// The same for a result formed in place in v (zero filled, `length` words
// written): trimmed by moving the end, cleaned by moving the words down.
BuiltDigits FinishInPlace(QELExpDigitVector&& v, std::size_t length, QELExpSign_t sign, bool clean) {
  unsigned int* t = v.data();
  const std::size_t top = TrimmedLength(t, length);
  const std::size_t k = clean ? LowZeroWords(t, top) : 0;
  if (clean && k == top) return {QELExpDigitVector(), QELExpSignZero, 0, 0};
  if (k != 0) std::memmove(t, t + k, (top - k) * sizeof(unsigned int));
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(top - k), v.end());
  return {std::move(v), sign, top, k};
}

}  // namespace

BuiltDigits SignedSum(const AlignedMagnitude& x, QELExpSign_t sx, const AlignedMagnitude& y, QELExpSign_t sy,
                      bool subtract, bool clean) {
  const std::size_t request = std::max(x.zeros + x.n, y.zeros + y.n) + 1;
  const AlignedMagnitude tx = Trimmed(x);
  const AlignedMagnitude ty = Trimmed(y);
  const bool sum = (sx == sy) != subtract;
  int order = 1;
  QELExpSign_t sign = sx;
  if (!sum) {
    order = CompareAligned(tx, ty);
    if (order == 0) return {QELExpDigitVector(), QELExpSignZero, 0, 0};
    if (order < 0) sign = subtract ? NegatedSign(sx) : sy;
  }
  if (request <= kStackWords) {
    unsigned int t[2 * kStackWords];
    const std::size_t length = sum ? AddAligned(t, tx, ty) : order > 0 ? SubtractAligned(t, tx, ty)
                                                                        : SubtractAligned(t, ty, tx);
    return FinishOnStack(t, length, request, sign, clean);
  }
  QELExpDigitVector v(request);
  unsigned int* t = v.data();
  const std::size_t length = sum ? AddAligned(t, tx, ty) : order > 0 ? SubtractAligned(t, tx, ty)
                                                                      : SubtractAligned(t, ty, tx);
  return FinishInPlace(std::move(v), length, sign, clean);
}

BuiltDigits BuildProduct(const unsigned int* x, std::size_t n, const unsigned int* y, std::size_t m, bool clean) {
  const std::size_t request = n + m;
  if (n == 0 || m == 0) {
    // An empty operand: nothing to multiply, the request made all the same.
    QELExpDigitVector v;
    v.reserve(request);
    if (clean) return {QELExpDigitVector(), QELExpSignZero, 0, 0};
    return {std::move(v), QELExpSignPositive, 0, 0};
  }
  if (request <= kStackWords) {
    unsigned int t[2 * kStackWords];
    MultiplyWords(t, x, n, y, m);
    return FinishOnStack(t, request, request, QELExpSignPositive, clean);
  }
  QELExpDigitVector v(request);
  MultiplyWords(v.data(), x, n, y, m);
  return FinishInPlace(std::move(v), request, QELExpSignPositive, clean);
}

}  // namespace QELExpDetail
