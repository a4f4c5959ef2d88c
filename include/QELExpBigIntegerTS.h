// QELExpBigIntegerTS: a signed integer of unbounded size in sign-magnitude form.
#ifndef QELEXP_INCLUDE_QELEXPBIGINTEGERTS_H
#define QELEXP_INCLUDE_QELEXPBIGINTEGERTS_H

#include "QELExpSThreadAllocatorLifeCycle.h"

#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

/// The sign of a big integer and of a dyadic number. Any int value may be
/// stored; the sign queries compare it with 0, so QELExpSignUndefined (the sign
/// of a default-constructed number) counts as negative, and negation exchanges
/// -1 and +1 only.
enum QELExpSign_t : int {
  QELExpSignUndefined = -2,
  QELExpSignNegative = -1,
  QELExpSignZero = 0,
  QELExpSignPositive = 1,
};

/// Words of 32 bits, least significant first, drawn from the thread's arena.
using QELExpDigitVector = std::vector<unsigned int, QELExpPoolAllocatorForBigIntTS<unsigned int>>;

namespace QELExpDetail {
struct BigIntegerAccess;

// The traits below keep to C++17, so that a consumer compiling with an older
// default standard still reads these headers. They are asked about every type
// that meets a constructor or an operator of the library in overload
// resolution, so numeric_limits is consulted for arithmetic types only: an
// early instantiation for a class type can clash with a specialisation
// declared later (the standard library's own integer-like classes have some).

/// Value bits of an arithmetic type, 0 for any other type.
template <class T, bool = std::is_arithmetic_v<T>>
inline constexpr int kValueBits = 0;
template <class T>
inline constexpr int kValueBits<T, true> = std::numeric_limits<T>::digits;

/// Arithmetic types whose conversion to int can change the value: integers
/// with more value bits than int (unsigned int among them) and every
/// floating-point type.
template <class T>
inline constexpr bool kChangesOnConversionToInt =
    std::is_floating_point_v<T> || kValueBits<T> > std::numeric_limits<int>::digits;

/// Likewise for a 32-bit word: integers wider than unsigned int, and every
/// floating-point type.
template <class T>
inline constexpr bool kChangesOnConversionToWord =
    std::is_floating_point_v<T> || kValueBits<T> > std::numeric_limits<unsigned int>::digits;

/// Arithmetic types with more value bits than a double's 53, whose conversion
/// to double can round: 64-bit integers, long double.
template <class T>
inline constexpr bool kRoundsOnConversionToDouble = kValueBits<T> > std::numeric_limits<double>::digits;

/// The integer types the exact companion functions take.
template <class T>
inline constexpr bool kIsInteger64 = std::is_integral_v<T> && !std::is_same_v<T, bool> && kValueBits<T> <= 64;

template <class T>
constexpr bool IsNegative64(T v) noexcept {
  if constexpr (std::is_signed_v<T>) {
    return v < 0;
  } else {
    return false;
  }
}

/// |v| in unsigned arithmetic, where the smallest signed value has one.
template <class T>
constexpr std::uint64_t Magnitude64(T v) noexcept {
  const auto bits = static_cast<std::uint64_t>(v);
  return IsNegative64(v) ? 0 - bits : bits;
}
}  // namespace QELExpDetail

/// Value = sign x (sum of word i x 2^(32 i)).
///
/// Normal form: sign +1 or -1 with a non-zero top word, or sign 0 with no words.
/// The constructor from int always gives normal form, and arithmetic keeps it.
/// Values outside normal form are accepted everywhere: a default-constructed
/// value (sign -2, no words), zero top words, any stored sign value.
///
/// Every operation that stores words obtains them from the calling thread's
/// arena and may throw its std::bad_alloc or std::length_error; nothing else
/// throws, except SelfRightBlockShift's std::overflow_error.
class QELEXP_API QELExpBigIntegerTS {
 public:
  /// No words, sign QELExpSignUndefined.
  QELExpBigIntegerTS();
  QELExpBigIntegerTS(int v);
  /// Not from a long, a long long, an unsigned int or a floating-point value:
  /// the conversion to int would change the value without a word. Build such
  /// integers with QELExpBigIntegerFromInteger, which is exact.
  template <class T, std::enable_if_t<QELExpDetail::kChangesOnConversionToInt<T>, int> = 0>
  QELExpBigIntegerTS(T v) = delete;
  /// One word w with sign s itself; a zero word or a zero sign gives zero.
  QELExpBigIntegerTS(unsigned int w, QELExpSign_t s);
  /// Words lo, hi (hi on top, kept even when zero) with sign s itself; zero when
  /// s is 0 or both words are 0.
  QELExpBigIntegerTS(unsigned int lo, unsigned int hi, QELExpSign_t s);
  /// Words are 32 bits: a wider or floating-point argument would lose bits.
  template <class T, std::enable_if_t<QELExpDetail::kChangesOnConversionToWord<T>, int> = 0>
  QELExpBigIntegerTS(T w, QELExpSign_t s) = delete;
  template <class T, class U,
            std::enable_if_t<QELExpDetail::kChangesOnConversionToWord<T> ||
                                 QELExpDetail::kChangesOnConversionToWord<U>,
                             int> = 0>
  QELExpBigIntegerTS(T lo, U hi, QELExpSign_t s) = delete;
  QELExpBigIntegerTS(const QELExpBigIntegerTS& source);
  /// The source is left without words and keeps its sign.
  QELExpBigIntegerTS(QELExpBigIntegerTS&& source) noexcept;
  ~QELExpBigIntegerTS();

  /// When the target's capacity is too small its storage is let go first, so a
  /// failure leaves it without words and with its old sign.
  QELExpBigIntegerTS& operator=(const QELExpBigIntegerTS& source);
  /// A value moved into itself keeps its words.
  QELExpBigIntegerTS& operator=(QELExpBigIntegerTS&& source) noexcept;
  void swap(QELExpBigIntegerTS& other) noexcept;

  /// Number of words held, zero top words included.
  unsigned long long size() noexcept;
  QELExpSign_t Sign() const noexcept;
  bool IsZero() const noexcept;
  bool IsNegative() const noexcept;
  bool IsPositive() const noexcept;
  /// Exchanges -1 and +1; every other sign is left alone.
  void FlipSign() noexcept;

  /// value ~ m x 2^e from the top two words at most, rounded to nearest in
  /// every rounding mode; the lower words are ignored. For a value in normal
  /// form |m| lies in [2^-32, 1].
  void ConvertToDouble(double& m, int& e) const noexcept;
  /// Index of the lowest non-zero word; -1 when there is none.
  int NumberOfRightZeros() noexcept;
  /// Drops the k lowest words (all of them when k exceeds the count) and adds
  /// 32 k to e; nothing happens for k <= 0. Throws std::overflow_error
  /// ("exponent overflow") before changing anything when e would leave the int
  /// range. The dropped words are not examined.
  void SelfRightBlockShift(int k, int& e);
  /// Debugging dump on standard output.
  void Visu() const;

  QELExpBigIntegerTS& operator+=(const QELExpBigIntegerTS& b);
  QELExpBigIntegerTS& operator-=(const QELExpBigIntegerTS& b);
  QELExpBigIntegerTS& operator*=(const QELExpBigIntegerTS& b);

  friend QELEXP_API QELExpBigIntegerTS operator-(const QELExpBigIntegerTS& a);
  friend QELEXP_API QELExpBigIntegerTS operator+(const QELExpBigIntegerTS& a,
                                                 const QELExpBigIntegerTS& b);
  friend QELEXP_API QELExpBigIntegerTS operator-(const QELExpBigIntegerTS& a,
                                                 const QELExpBigIntegerTS& b);
  friend QELEXP_API QELExpBigIntegerTS operator*(const QELExpBigIntegerTS& a,
                                                 const QELExpBigIntegerTS& b);
  friend struct QELExpDetail::BigIntegerAccess;

 private:
  /// Takes v's storage and s unchanged: no trimming, no test.
  QELExpBigIntegerTS(QELExpDigitVector&& v, QELExpSign_t s);
  /// Copies v's words into storage of exactly their count; s unchanged.
  QELExpBigIntegerTS(const QELExpDigitVector& v, QELExpSign_t s);

  QELExpDigitVector _digits;
  QELExpSign_t _sign;
};

QELEXP_API QELExpBigIntegerTS operator-(const QELExpBigIntegerTS& a);
QELEXP_API QELExpBigIntegerTS operator+(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b);
QELEXP_API QELExpBigIntegerTS operator-(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b);
QELEXP_API QELExpBigIntegerTS operator*(const QELExpBigIntegerTS& a, const QELExpBigIntegerTS& b);

/// The integer v exactly, in normal form, for any integer type of up to 64
/// bits (the constructor takes int only). Obtains one or two words.
template <class T>
std::enable_if_t<QELExpDetail::kIsInteger64<T>, QELExpBigIntegerTS> QELExpBigIntegerFromInteger(T v);

// ---- inline definitions --------------------------------------------------------
//
// Built on the exported members only: nothing here reaches the fields, and the
// library's list of exported symbols does not change.

template <class T>
std::enable_if_t<QELExpDetail::kIsInteger64<T>, QELExpBigIntegerTS> QELExpBigIntegerFromInteger(T v) {
  const std::uint64_t m = QELExpDetail::Magnitude64(v);
  const QELExpSign_t s = QELExpDetail::IsNegative64(v) ? QELExpSignNegative : QELExpSignPositive;
  const auto lo = static_cast<unsigned int>(m);
  const auto hi = static_cast<unsigned int>(m >> 32);
  // One word unless the high half is needed, so the result is in normal form;
  // a zero word gives zero.
  return hi == 0 ? QELExpBigIntegerTS(lo, s) : QELExpBigIntegerTS(lo, hi, s);
}

#endif  // QELEXP_INCLUDE_QELEXPBIGINTEGERTS_H
