// Word kernels on pointer-and-length operands, in GMP's mpn manner: words
// least significant first, the result first, a carry, a borrow or the bits
// shifted out returned. None of them looks at a sign or requests storage.
// Every loop over words in the library is here, once: adds, subtracts,
// negations, fills, comparisons, shifts and product rows; the size tiers
// above them (integer/*Tier.h), the dyadic comparison and the text and
// numbers libraries call them. The short ones are inline because the dyadic
// layer runs them on operands of a few words, where a call and its set-up
// would cost as much as the loop; the long products and the shifted
// comparison are in WordKernels.cpp. Never installed.
#ifndef QELEXP_INTEGER_WORDKERNELS_H
#define QELEXP_INTEGER_WORDKERNELS_H

#include "Thresholds.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// For the few helpers on the path of every small operation, where the
// compiler's own estimate would keep a call and its register saves.
#define QELEXP_ALWAYS_INLINE __attribute__((always_inline)) inline

// The x86-64 kernels in GNU assembler syntax: the add and subtract loops and
// the mulx/adcx/adox product rows, each beside a portable one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QELEXP_MULX_ADX 1
#else
#define QELEXP_MULX_ADX 0
#endif

namespace QELExpDetail {

static_assert(std::endian::native == std::endian::little,
              "two adjacent words are read as one 64-bit limb, low word first");

__extension__ typedef unsigned __int128 WideLimb;

// Two adjacent words, least significant first, as one 64-bit limb. Words lie
// in the arena at 4-byte granularity, so the access may be unaligned; memcpy
// says so and compiles to a plain move.
inline std::uint64_t LoadPair(const unsigned int* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StorePair(unsigned int* p, std::uint64_t v) noexcept { std::memcpy(p, &v, sizeof v); }

// One 64-bit step of an add or a subtract chain. On x86-64 the carry
// intrinsics (plain adc and sbb, part of the baseline) keep the chain in the
// flags; a 128-bit sum here is compiled through the stack.
inline unsigned char AddStep(unsigned char c, std::uint64_t x, std::uint64_t y, std::uint64_t& r) noexcept {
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

inline unsigned char SubtractStep(unsigned char c, std::uint64_t x, std::uint64_t y, std::uint64_t& r) noexcept {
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

// a * b + c + d, at most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1: the low limb
// is returned, the high one stored. Written as 64-bit adds with their carries
// tested, which the compiler turns into add/adc in registers; a sum of 128-bit
// values here is compiled through the stack.
inline std::uint64_t MulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d,
                            std::uint64_t& high) noexcept {
  const WideLimb p = WideLimb{a} * b;
  std::uint64_t lo = static_cast<std::uint64_t>(p);
  std::uint64_t hi = static_cast<std::uint64_t>(p >> 64);
  lo += c;
  hi += lo < c;
  lo += d;
  hi += lo < d;
  high = hi;
  return lo;
}

#if QELEXP_MULX_ADX

// r = x + y + carry (or x - y - borrow) over k limbs for k a positive multiple
// of 4, four limbs per round; the pointers point past the limbs and i = -k.
// The chain stays in the carry flag from the first limb to the last: lea moves
// the counter without writing a flag and jrcxz tests it without reading one.
// Compiled from C, the carry intrinsics in a loop go through the stack.
inline unsigned char AddLimbRounds(unsigned int* r, const unsigned int* x, const unsigned int* y, std::ptrdiff_t i,
                                   unsigned char carry) noexcept {
  std::uint64_t a, b;
  asm volatile(
      "add $-1, %b[c]\n\t"
      "1:\n\t"
      "mov (%[x],%[i],8), %[a]\n\t"
      "adc (%[y],%[i],8), %[a]\n\t"
      "mov %[a], (%[r],%[i],8)\n\t"
      "mov 8(%[x],%[i],8), %[b]\n\t"
      "adc 8(%[y],%[i],8), %[b]\n\t"
      "mov %[b], 8(%[r],%[i],8)\n\t"
      "mov 16(%[x],%[i],8), %[a]\n\t"
      "adc 16(%[y],%[i],8), %[a]\n\t"
      "mov %[a], 16(%[r],%[i],8)\n\t"
      "mov 24(%[x],%[i],8), %[b]\n\t"
      "adc 24(%[y],%[i],8), %[b]\n\t"
      "mov %[b], 24(%[r],%[i],8)\n\t"
      "lea 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "setc %b[c]"
      : [i] "+c"(i), [c] "+q"(carry), [a] "=&r"(a), [b] "=&r"(b)
      : [r] "r"(r), [x] "r"(x), [y] "r"(y)
      : "cc", "memory");
  return carry;
}

inline unsigned char SubtractLimbRounds(unsigned int* r, const unsigned int* x, const unsigned int* y,
                                        std::ptrdiff_t i, unsigned char borrow) noexcept {
  std::uint64_t a, b;
  asm volatile(
      "add $-1, %b[c]\n\t"
      "1:\n\t"
      "mov (%[x],%[i],8), %[a]\n\t"
      "sbb (%[y],%[i],8), %[a]\n\t"
      "mov %[a], (%[r],%[i],8)\n\t"
      "mov 8(%[x],%[i],8), %[b]\n\t"
      "sbb 8(%[y],%[i],8), %[b]\n\t"
      "mov %[b], 8(%[r],%[i],8)\n\t"
      "mov 16(%[x],%[i],8), %[a]\n\t"
      "sbb 16(%[y],%[i],8), %[a]\n\t"
      "mov %[a], 16(%[r],%[i],8)\n\t"
      "mov 24(%[x],%[i],8), %[b]\n\t"
      "sbb 24(%[y],%[i],8), %[b]\n\t"
      "mov %[b], 24(%[r],%[i],8)\n\t"
      "lea 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "setc %b[c]"
      : [i] "+c"(i), [c] "+q"(borrow), [a] "=&r"(a), [b] "=&r"(b)
      : [r] "r"(r), [x] "r"(x), [y] "r"(y)
      : "cc", "memory");
  return borrow;
}

#endif  // QELEXP_MULX_ADX

/// r[0, k) = x[0, k): the words of a sum past the shorter operand once the
/// carry has died. Pairs of words up to kCopyTailWords, memcpy beyond, where
/// the call costs less than the loop. The empty asm keeps the compiler from
/// turning the short loop into that call.
inline void CopyTail(unsigned int* r, const unsigned int* x, std::size_t k) noexcept {
  if (k > kCopyTailWords) {
    std::memcpy(r, x, k * sizeof(unsigned int));
    return;
  }
  std::size_t i = 0;
  for (; i + 2 <= k; i += 2) {
    std::uint64_t v = LoadPair(x + i);
    asm("" : "+r"(v));
    StorePair(r + i, v);
  }
  if (i < k) r[i] = x[i];
}

/// r[0, n) = x[0, n) + y[0, m) + carry for n >= m and a carry of 0 or 1;
/// returns the carry out of word n - 1. r may be x; it must not otherwise
/// overlap x or y. Past the shorter operand only a carry of 0 or 1 moves on;
/// once it has died the rest is copied.
inline unsigned int AddWords(unsigned int* r, const unsigned int* x, std::size_t n, const unsigned int* y,
                             std::size_t m, unsigned int carry = 0) noexcept {
  unsigned char c = static_cast<unsigned char>(carry);
  std::size_t i = 0;
#if QELEXP_MULX_ADX
  if (m >= 8) {
    i = 8 * (m / 8);
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i / 2);
    c = AddLimbRounds(r + i, x + i, y + i, -k, c);
  }
#endif
  unsigned int cell = c;
  for (; i + 2 <= m; i += 2) {
    std::uint64_t s;
    const bool low = __builtin_add_overflow(LoadPair(x + i), LoadPair(y + i), &s);
    const bool high = __builtin_add_overflow(s, std::uint64_t{cell}, &s);
    StorePair(r + i, s);
    cell = low | high;
  }
  if (i < m) {
    const std::uint64_t s = std::uint64_t{x[i]} + y[i] + cell;
    r[i] = static_cast<unsigned int>(s);
    cell = static_cast<unsigned int>(s >> 32);
    ++i;
  }
  if (i < n) {
    for (; i < n && cell != 0; ++i) {
      r[i] = x[i] + 1;
      cell = r[i] == 0;
    }
    if (r != x) CopyTail(r + i, x + i, n - i);
  }
  return cell;
}

/// r[0, n) = x[0, n) - y[0, m) - borrow for n >= m and a borrow of 0 or 1;
/// returns the borrow out of word n - 1 (0 when x >= y + borrow). r may be x;
/// it must not otherwise overlap x or y.
inline unsigned int SubtractWords(unsigned int* r, const unsigned int* x, std::size_t n, const unsigned int* y,
                                  std::size_t m, unsigned int borrow = 0) noexcept {
  unsigned char c = static_cast<unsigned char>(borrow);
  std::size_t i = 0;
#if QELEXP_MULX_ADX
  if (m >= 8) {
    i = 8 * (m / 8);
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i / 2);
    c = SubtractLimbRounds(r + i, x + i, y + i, -k, c);
  }
#endif
  unsigned int cell = c;
  for (; i + 2 <= m; i += 2) {
    std::uint64_t d;
    const bool low = __builtin_sub_overflow(LoadPair(x + i), LoadPair(y + i), &d);
    const bool high = __builtin_sub_overflow(d, std::uint64_t{cell}, &d);
    StorePair(r + i, d);
    cell = low | high;
  }
  if (i < m) {
    const std::uint64_t d = std::uint64_t{x[i]} - y[i] - cell;
    r[i] = static_cast<unsigned int>(d);
    cell = static_cast<unsigned int>(d >> 63);
    ++i;
  }
  if (i < n) {
    for (; i < n && cell != 0; ++i) {
      r[i] = x[i] - 1;
      cell = x[i] == 0;
    }
    if (r != x) CopyTail(r + i, x + i, n - i);
  }
  return cell;
}

/// r[0, n) = 2^(32n) - x[0, n), the two's complement (GMP's mpn_neg); returns
/// the borrow out of the top word, 1 unless x is zero. r may be x.
inline unsigned int NegateWords(unsigned int* r, const unsigned int* x, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n && x[i] == 0) r[i++] = 0;
  if (i == n) return 0;
  r[i] = 0u - x[i];
  for (++i; i < n; ++i) r[i] = ~x[i];
  return 1;
}

/// r[0, n) = v in every word.
inline void FillWords(unsigned int* r, std::size_t n, unsigned int v) noexcept {
  for (std::size_t i = 0; i < n; ++i) r[i] = v;
}

/// -1, 0 or +1 as x[0, n) is below, equal to or above y[0, m); a missing word
/// counts as zero, so zero top words never change the outcome.
inline int CompareWords(const unsigned int* x, std::size_t n, const unsigned int* y, std::size_t m) noexcept {
  for (; n > m; --n) {
    if (x[n - 1] != 0) return 1;
  }
  for (; m > n; --m) {
    if (y[m - 1] != 0) return -1;
  }
  while (n-- > 0) {
    if (x[n] != y[n]) return x[n] > y[n] ? 1 : -1;
  }
  return 0;
}

/// -1, 0 or +1 as x[0, n) times 2^k (k > 0) is below, equal to or above
/// y[0, m): a dyadic comparison of different exponents. Where the top bits
/// fall in the same place, x is shifted into `scratch`, storage of
/// ShiftedLength(n, k) words (Operands.h), past its k / 32 zero words, which
/// are never written.
int CompareShiftedWords(const unsigned int* x, std::size_t n, std::uint64_t k, const unsigned int* y, std::size_t m,
                        unsigned int* scratch) noexcept;

/// n without the zero words at the top of x[0, n).
inline std::size_t TrimmedLength(const unsigned int* x, std::size_t n) noexcept {
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

/// The number of zero words at the bottom of x[0, n); n when all are zero.
inline std::size_t LowZeroWords(const unsigned int* x, std::size_t n) noexcept {
  std::size_t k = 0;
  while (k < n && x[k] == 0) ++k;
  return k;
}

// --- shifts -----------------------------------------------------------------------

/// r[0, n) = the low 32n bits of x[0, n) times 2^s, for s in 1..31, two words
/// per step; returns the bits shifted out of the top word (GMP's mpn_lshift).
/// r may be x.
inline unsigned int ShiftWordsLeft(unsigned int* r, const unsigned int* x, std::size_t n, unsigned int s) noexcept {
  std::uint64_t carry = 0;
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const std::uint64_t v = LoadPair(x + i);
    StorePair(r + i, (v << s) | carry);
    carry = v >> (64 - s);  // s is 1..31, so both shifts stay below 64
  }
  if (i < n) {
    const unsigned int v = x[i];
    r[i] = (v << s) | static_cast<unsigned int>(carry);
    carry = v >> (32 - s);
  }
  return static_cast<unsigned int>(carry);
}

/// r[0, n) = x[0, n) times 2^-s, for n >= 1 and s in 1..31, the bits below
/// word 0 dropped; returns them in the top s bits of a word (GMP's
/// mpn_rshift). r may be x.
inline unsigned int ShiftWordsRight(unsigned int* r, const unsigned int* x, std::size_t n, unsigned int s) noexcept {
  const unsigned int out = x[0] << (32 - s);  // s is 1..31, so the shifts stay below 32
  for (std::size_t i = 0; i + 1 < n; ++i) r[i] = (x[i] >> s) | (x[i + 1] << (32 - s));
  r[n - 1] = x[n - 1] >> s;
  return out;
}

// --- products ---------------------------------------------------------------------

/// r[0, m) = x * b[0, m) for a 32-bit multiplier, two words of b per step:
/// the first row of a product, stored rather than added, so that r needs no
/// zero fill. Returns the carry out of word m - 1: x * b <= (2^32 - 1)(2^(32m)
/// - 1), so it is below 2^32. r may be b.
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

/// r[0, m) += x * b[0, m) for a 32-bit multiplier, two words of b per step.
/// Returns the part of the sum above word m - 1: r < 2^(32m) and x * b <=
/// (2^32 - 1)(2^(32m) - 1), so it is below 2^32. r and b must not overlap.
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

/// The limb product x[0, 2lx) * y[0, 2ly) for lx, ly >= 1 into
/// r[0, 2(lx + ly)), every word written, none read, so r needs no zero fill;
/// r must not overlap x or y. Three kernels give the same words: rows of
/// 64 x 64-bit products in portable code (the short operands' kernel), columns
/// in portable code, and rows with mulx, adcx and adox (x86-64, only where
/// HasMulxAdx says the processor has them). MultiplyLimbs picks one.
///
/// The rows: the first stored, the others added, each row's carry stored on
/// the limb above it, which nothing has written yet. Inline: the products of a
/// few limbs call it from the stack tier.
inline void MultiplyLimbRows(unsigned int* r, const unsigned int* x, std::size_t lx, const unsigned int* y,
                             std::size_t ly) noexcept {
  std::uint64_t carry = 0;
  const std::uint64_t x0 = LoadPair(x);
  for (std::size_t j = 0; j < ly; ++j) StorePair(r + 2 * j, MulAdd(x0, LoadPair(y + 2 * j), 0, carry, carry));
  StorePair(r + 2 * ly, carry);
  for (std::size_t i = 1; i < lx; ++i) {
    const std::uint64_t xi = LoadPair(x + 2 * i);
    unsigned int* row = r + 2 * i;
    carry = 0;
    for (std::size_t j = 0; j < ly; ++j) {
      StorePair(row + 2 * j, MulAdd(xi, LoadPair(y + 2 * j), LoadPair(row + 2 * j), carry, carry));
    }
    StorePair(row + 2 * ly, carry);
  }
}

/// The columns: each column's products summed in a three-limb accumulator.
void MultiplyLimbsPortable(unsigned int* r, const unsigned int* x, std::size_t lx, const unsigned int* y,
                           std::size_t ly) noexcept;
#if QELEXP_MULX_ADX
/// The mulx/adcx/adox rows.
void MultiplyLimbsAdx(unsigned int* r, const unsigned int* x, std::size_t lx, const unsigned int* y,
                      std::size_t ly) noexcept;
/// BMI2 and ADX, from cpuid, asked once.
bool HasMulxAdx() noexcept;
#endif

/// The limb product by the kernel this processor and these lengths run
/// fastest: the mulx/adx rows where the processor has them; otherwise the
/// portable rows while either operand has at most kRowProductLimbs limbs, the
/// columns beyond.
inline void MultiplyLimbs(unsigned int* r, const unsigned int* x, std::size_t lx, const unsigned int* y,
                          std::size_t ly) noexcept {
#if QELEXP_MULX_ADX
  if (HasMulxAdx()) {
    MultiplyLimbsAdx(r, x, lx, y, ly);
    return;
  }
#endif
  if (lx <= kRowProductLimbs || ly <= kRowProductLimbs) {
    MultiplyLimbRows(r, x, lx, y, ly);
  } else {
    MultiplyLimbsPortable(r, x, lx, y, ly);
  }
}

/// r[0, n + m) = x[0, n) * y[0, m) for n, m >= 1: the limbs of the even-length
/// parts, then a row for an odd last word of either operand. Every word of r
/// is written, none is read, so r needs no zero fill; r must not overlap x or
/// y.
void MultiplyWords(unsigned int* r, const unsigned int* x, std::size_t n, const unsigned int* y,
                   std::size_t m) noexcept;

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_WORDKERNELS_H
