// The long tier: sums past the registers and products past the stack, formed
// in place in their request, zero filled (the standard vector offers storage of
// an exact size only initialised), where the fill is small beside the work.
// The zero words of a whole-word alignment are never written, and the bits of
// a shift go into the shifted operand's own storage. Never installed.
#ifndef QELEXP_INTEGER_LONGTIER_H
#define QELEXP_INTEGER_LONGTIER_H

#include "Operands.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace QELExpDetail {

/// A magnitude as an alignment leaves it: `zeros` zero words below the words
/// p[0, n), which are never written out.
struct AlignedMagnitude {
  const unsigned int* p;
  std::size_t n;
  std::size_t zeros;
};

// The aligned operands with their zero top words left out: they change no
// word of a result below its trimmed top, and the trimmed lengths order the
// magnitudes. A zero magnitude keeps no zeros either.
QELEXP_ALWAYS_INLINE AlignedMagnitude Trimmed(const AlignedMagnitude& x) noexcept {
  const std::size_t n = TrimmedLength(x.p, x.n);
  return {x.p, n, n == 0 ? 0 : x.zeros};
}

// -1, 0 or +1 by magnitude for trimmed operands, at most one of them with zeros.
inline int CompareAligned(const AlignedMagnitude& x, const AlignedMagnitude& y) noexcept {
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

// x + y into t, at most one of them with zeros; returns the length written
// (the top words may be 0).
inline std::size_t AddAligned(unsigned int* t, const AlignedMagnitude& x, const AlignedMagnitude& y) noexcept {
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
  FillWords(t + low, z - low, 0);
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
inline std::size_t SubtractAligned(unsigned int* t, const AlignedMagnitude& x, const AlignedMagnitude& y) noexcept {
  if (x.zeros != 0) {
    // Below x's words the difference is 0 - y: the two's complement of y's
    // low words, which borrows unless they are all zero. x > y makes the
    // lengths fit: z + nx >= ny.
    const std::size_t z = x.zeros;
    const std::size_t low = std::min(z, y.n);
    const unsigned int borrow = NegateWords(t, y.p, low);
    FillWords(t + low, z - low, 0u - borrow);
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

/// The result formed in place in v (zero filled, `length` words written),
/// handed to out: trimmed by moving the end, and cleaned, where out asks for
/// it, by moving the words down.
template <class Out>
QELEXP_ALWAYS_INLINE auto FinishInPlace(QELExpDigitVector&& v, std::size_t length, QELExpSign_t sign,
                                        const Out& out) {
  unsigned int* t = v.data();
  const std::size_t top = TrimmedLength(t, length);
  std::size_t k = 0;
  if constexpr (Out::kClean) {
    k = LowZeroWords(t, top);
    if (k == top) return out(QELExpDigitVector(), QELExpSignZero, 0, 0);
    if (k != 0) std::memmove(t, t + k, (top - k) * sizeof(unsigned int));
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(top - k), v.end());
  return out(std::move(v), sign, top, k);
}

/// a + b (or a - b) of aligned operands whose request is more than
/// kRegisterSumWords words, by the rows of SumSigns{firstSign, secondSign,
/// subtract}. The operands come one by one, those of SumOperands, so that the
/// caller keeps them in registers; a big integer's shift, storage and order
/// are constants that the compiler leaves out.
template <class Out>
[[gnu::noinline]] auto LongSum(const unsigned int* shiftedWords, std::size_t shiftedSize, const unsigned int* otherWords,
                               std::size_t otherSize, std::uint64_t k, bool first, unsigned int* storage,
                               std::size_t shiftedLength, QELExpSign_t firstSign, QELExpSign_t secondSign,
                               bool subtract, Out out) {
  const std::size_t aligned = Out::kShifts ? shiftedLength : shiftedSize;
  const std::size_t request = (aligned > otherSize ? aligned : otherSize) + 1;
  const SumSigns signs{firstSign, secondSign, subtract};
  AlignedMagnitude shifted{shiftedWords, shiftedSize, 0};
  bool shiftedFirst = true;
  if constexpr (Out::kShifts) {
    shiftedFirst = first;
    const std::size_t w = static_cast<std::size_t>(k / 32);
    const unsigned int s = static_cast<unsigned int>(k % 32);
    shifted.zeros = w;
    if (s != 0) {
      unsigned int* words = storage + w;
      words[shiftedSize] = ShiftWordsLeft(words, shiftedWords, shiftedSize, s);
      shifted = {words, shiftedSize + 1, w};
    }
  }
  const AlignedMagnitude other{otherWords, otherSize, 0};
  if (signs.Add()) {
    QELExpDigitVector v(request);
    return FinishInPlace(std::move(v), AddAligned(v.data(), shifted, other), signs.WhenAdded(), out);
  }
  // Zero top words left out: the trimmed lengths order the magnitudes and let
  // the larger one be the longer.
  const AlignedMagnitude x = Trimmed(shiftedFirst ? shifted : other);
  const AlignedMagnitude y = Trimmed(shiftedFirst ? other : shifted);
  const int order = CompareAligned(x, y);
  if (order == 0) return Cancelled(out);
  QELExpDigitVector v(request);
  unsigned int* t = v.data();
  const std::size_t length = order > 0 ? SubtractAligned(t, x, y) : SubtractAligned(t, y, x);
  return FinishInPlace(std::move(v), length, order > 0 ? signs.WhenFirstLarger() : signs.WhenSecondLarger(), out);
}

/// x[0, n) * y[0, m) past the stack tier, or with an empty operand, which
/// multiplies nothing and makes the request all the same.
template <class Out>
[[gnu::noinline]] auto LongProduct(const unsigned int* x, std::size_t n, const unsigned int* y, std::size_t m,
                                   QELExpSign_t sign, const Out& out) {
  const std::size_t request = n + m;
  if (n == 0 || m == 0) {
    QELExpDigitVector v;
    v.reserve(request);
    if constexpr (Out::kClean) return out(QELExpDigitVector(), QELExpSignZero, 0, 0);
    return out(std::move(v), sign, 0, 0);
  }
  QELExpDigitVector v(request);
  MultiplyWords(v.data(), x, n, y, m);
  return FinishInPlace(std::move(v), request, sign, out);
}

}  // namespace QELExpDetail

#endif  // QELEXP_INTEGER_LONGTIER_H
