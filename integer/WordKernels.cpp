// The out-of-line word kernels (WordKernels.h): the portable product columns,
// the mulx/adcx/adox rows and their cpuid check, the product of word operands
// of any length, and the comparison of a shifted operand.
#include "WordKernels.h"

#if QELEXP_MULX_ADX
#include <cpuid.h>
#endif
#include <bit>
#include <cstdint>
#include <utility>

namespace QELExpDetail {

namespace {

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

// The order of x[0, n) times 2^k against y[0, m), trimmed, non-empty and
// with their top bits in the same place: x is shifted into `scratch` past its
// zero words. Out of line, so that the common case saves few registers.
[[gnu::noinline]] int CompareTiedTops(const unsigned int* x, std::size_t n, std::uint64_t k, const unsigned int* y,
                                      std::size_t m, unsigned int* scratch) noexcept {
  const std::size_t w = static_cast<std::size_t>(k / 32);
  const unsigned int s = static_cast<unsigned int>(k % 32);
  const unsigned int* top = x;
  std::size_t length = n;
  if (s != 0) {
    unsigned int* out = scratch + w;
    out[n] = ShiftWordsLeft(out, x, n, s);
    top = out;
    length = TrimmedLength(out, n + 1);
  }
  // Equal top bits make the shifted words reach word w + length - 1 of y,
  // exactly as y's own top word.
  const int c = CompareWords(top, length, y + w, m - w);
  if (c != 0) return c;
  return LowZeroWords(y, w) == w ? 0 : -1;
}

}  // namespace

int CompareShiftedWords(const unsigned int* x, std::size_t n, std::uint64_t k, const unsigned int* y, std::size_t m,
                        unsigned int* scratch) noexcept {
  n = TrimmedLength(x, n);
  m = TrimmedLength(y, m);
  if (n == 0 || m == 0) return (n != 0) - (m != 0);
  // Most pairs differ in the place of their top bit.
  const std::uint64_t bx = 32 * std::uint64_t{n} - static_cast<unsigned int>(std::countl_zero(x[n - 1])) + k;
  const std::uint64_t by = 32 * std::uint64_t{m} - static_cast<unsigned int>(std::countl_zero(y[m - 1]));
  if (bx != by) return bx > by ? 1 : -1;
  return CompareTiedTops(x, n, k, y, m, scratch);
}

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
  MultiplyLimbs(r, x, n2 / 2, y, m2 / 2);
  // Each row's carry is below 2^32 (a 32-bit multiplier) and is stored on
  // the word just above the row, which nothing has written yet: x' y' fills
  // words 0 to n2 + m2 - 1, the row of y_last ends at word m2 + n2 - 1, and
  // the row of x_last, which spans that carry, leaves its own on the top
  // word n + m - 1.
  if (m2 != m) r[m2 + n2] = AddMulRow(r + m2, x, n2, y[m2]);
  if (n2 != n) r[n2 + m] = AddMulRow(r + n2, y, m, x[n2]);
}

}  // namespace QELExpDetail
