// QELExpBigIntegerTS: a signed integer of unbounded size in sign-magnitude form.
#ifndef QELEXP_INCLUDE_QELEXPBIGINTEGERTS_H
#define QELEXP_INCLUDE_QELEXPBIGINTEGERTS_H

#include <QELExpSThreadAllocatorLifeCycle.h>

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
  /// One word w with sign s itself; a zero word or a zero sign gives zero.
  QELExpBigIntegerTS(unsigned int w, QELExpSign_t s);
  /// Words lo, hi (hi on top, kept even when zero) with sign s itself; zero when
  /// s is 0 or both words are 0.
  QELExpBigIntegerTS(unsigned int lo, unsigned int hi, QELExpSign_t s);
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

  /// value ~ m x 2^e from the top two words at most; the lower words are ignored.
  /// For a value in normal form |m| lies in [2^-32, 1].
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

#endif  // QELEXP_INCLUDE_QELEXPBIGINTEGERTS_H
