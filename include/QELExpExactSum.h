// QELExpExactSum: the exact sum of any number of doubles or dyadic numbers in
// flat memory, its sign and its correctly rounded double.
#ifndef QELEXP_INCLUDE_QELEXPEXACTSUM_H
#define QELEXP_INCLUDE_QELEXPEXACTSUM_H

#include "QELExpArenaGuard.h"
#include "QELExpFloatRingExtensionTS.h"
#include "QELExpSThreadAllocatorLifeCycle.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

/// The sum is kept as a short list of pieces m x 2^e (m a double, e an int)
/// and a dyadic number in the calling thread's arena that holds the terms
/// added since the last compaction. Every `compactEvery` additions the whole
/// sum is peeled into new pieces whose exact sum it is, and every word the sum
/// obtained is given back to the arena (a rewind to the mark it took when it
/// began). Its memory therefore stays flat however many terms are added,
/// whether or not the thread holds a reference on its arena, and the sum needs
/// none.
///
/// Numbers the thread makes between two additions are left alone: when the
/// sum finds that the arena handed out words since its last addition, it takes
/// a new mark there instead of rewinding past them (the words it had until
/// then stay in the arena until it is reset). The sum belongs to the thread
/// that made it; a Reset or the final Release of that thread's arena while it
/// lives invalidates it, as it does every number.
///
/// Not copyable and not movable.
class QELExpExactSum {
 public:
  /// `compactEvery`: additions between two compactions (at least 1). Fewer
  /// means less memory and more time; 1024 keeps a sum of doubles within a
  /// few hundred kilobytes.
  explicit QELExpExactSum(int compactEvery = 1024);
  /// Gives back every word of the sum, unless the thread obtained words after
  /// its last addition.
  ~QELExpExactSum();
  QELExpExactSum(const QELExpExactSum&) = delete;
  QELExpExactSum& operator=(const QELExpExactSum&) = delete;

  /// Adds a finite double exactly. Throws std::domain_error for an infinity
  /// or a NaN, and passes on the arena's std::bad_alloc; the sum is unchanged
  /// after either.
  void Add(double x);
  /// Adds a dyadic number exactly. Throws std::domain_error for a number
  /// without a value (default-constructed), and passes on the arena's and the
  /// arithmetic's exceptions; the sum is unchanged after any of them.
  void Add(const QELExpFloatRingExtensionTS& x);

  /// The exact sum as a new number of the calling thread's arena.
  QELExpFloatRingExtensionTS Value() const;
  /// -1, 0 or +1: the sign of the exact sum. Gives back the words it uses.
  int Sign() const;
  /// The double nearest to the exact sum, ties to even, whatever the caller's
  /// rounding mode: an infinity only when the sum rounds beyond the largest
  /// double; a zero carries the sum's sign (+0 for an exact zero). Gives back
  /// the words it uses.
  double Rounded() const;
  /// Pieces the last compaction left: at most 70 for a sum of fewer than
  /// 2^64 doubles.
  int LastPieces() const noexcept { return static_cast<int>(mantissas_.size()); }

 private:
  template <class Term>
  void AddTerm(const Term& x);
  void Compact() noexcept;

  QELExpArenaMark base_{};  // before the first word of the sum
  QELExpArenaMark end_{};   // after its last word
  std::vector<double> mantissas_{}, spareMantissas_{};
  std::vector<int> exponents_{}, spareExponents_{};
  std::optional<QELExpFloatRingExtensionTS> recent_{};  // the terms since the last compaction
  int compactEvery_ = 1024;
  int pending_ = 0;
};

// ---------------------------------------------------------------------------------
// Inline definitions
// ---------------------------------------------------------------------------------

namespace QELExpDetail {
namespace ExactSum {

using Ring = QELExpFloatRingExtensionTS;

inline bool SameMark(QELExpArenaMark a, QELExpArenaMark b) noexcept { return a._position == b._position; }

inline bool IsZero(double x) noexcept { return std::fpclassify(x) == FP_ZERO; }

// 2^e exactly for any int e, by squaring 2^(+-512): a handful of one-word
// products, since a product of powers of two is clean.
inline Ring PowerOfTwo(int e) {
  const std::uint64_t magnitude =
      e < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(e)) : static_cast<std::uint64_t>(e);
  const int rest = static_cast<int>(magnitude % 512);
  Ring r(std::ldexp(1.0, e < 0 ? -rest : rest));  // a normal power of two: exact in every mode
  Ring square(e < 0 ? 0x1p-512 : 0x1p512);
  for (std::uint64_t q = magnitude / 512; q != 0; q >>= 1) {
    if ((q & 1) != 0) r = r * square;
    if (q > 1) square = square * square;
  }
  return r;
}

// m x 2^e, exactly.
inline Ring Piece(double m, int e) { return Ring(m) * PowerOfTwo(e); }

// Halfway from the largest double to 2^1024, the first value that rounds to
// infinity; negated when `negative`.
inline Ring OverflowThreshold(bool negative) {
  return negative ? Ring(-DBL_MAX) + Ring(-0x1p970) : Ring(DBL_MAX) + Ring(0x1p970);
}

inline Ring Midpoint(double a, double b) { return (Ring(a) + Ring(b)) * Ring(0.5); }

// Of two neighbouring doubles, the one whose significand is even.
inline double Even(double a, double b) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  return (bits & 1) == 0 ? a : b;
}

}  // namespace ExactSum
}  // namespace QELExpDetail

inline QELExpExactSum::QELExpExactSum(int compactEvery)
    : base_(QELExpSThreadAllocatorLifeCycle_Mark()),
      end_(base_),
      compactEvery_(compactEvery < 1 ? 1 : compactEvery) {
  recent_.emplace(0.0);  // a zero has no words
}

inline QELExpExactSum::~QELExpExactSum() {
  recent_.reset();
  if (QELExpDetail::ExactSum::SameMark(QELExpSThreadAllocatorLifeCycle_Mark(), end_)) {
    QELExpSThreadAllocatorLifeCycle_Rewind(base_);
  }
}

inline void QELExpExactSum::Add(double x) {
  if (!std::isfinite(x)) throw std::domain_error("QELExpExactSum: an infinity or a NaN has no exact sum");
  AddTerm(x);
}

inline void QELExpExactSum::Add(const QELExpFloatRingExtensionTS& x) {
  if (x.Sign() == QELExpSignUndefined) throw std::domain_error("QELExpExactSum: the number has no value");
  AddTerm(x);
}

template <class Term>
inline void QELExpExactSum::AddTerm(const Term& x) {
  // Words handed out since the last addition may belong to live numbers:
  // from now on, rewind no further back than here. Checked before a double
  // is converted, whose words are the sum's own.
  const QELExpArenaMark now = QELExpSThreadAllocatorLifeCycle_Mark();
  if (!QELExpDetail::ExactSum::SameMark(now, end_)) base_ = now;
  try {
    // The whole sum, then moved in: unchanged on a failure.
    *recent_ += QELExpFloatRingExtensionTS(x);
  } catch (...) {
    end_ = QELExpSThreadAllocatorLifeCycle_Mark();  // what the failed sum obtained is the sum's own
    throw;
  }
  if (++pending_ >= compactEvery_) Compact();
  end_ = QELExpSThreadAllocatorLifeCycle_Mark();
}

inline QELExpFloatRingExtensionTS QELExpExactSum::Value() const {
  QELExpFloatRingExtensionTS total = *recent_;
  for (std::size_t i = 0; i < mantissas_.size(); ++i) {
    total += QELExpDetail::ExactSum::Piece(mantissas_[i], exponents_[i]);
  }
  return total;
}

inline int QELExpExactSum::Sign() const {
  if (mantissas_.empty()) {
    const int s = recent_->Sign();
    return (s > 0) - (s < 0);
  }
  const QELExpArenaScope scope;
  const int s = Value().Sign();
  return (s > 0) - (s < 0);
}

// A piece is the top 64 bits of what is left, rounded to 53: what remains is
// below the second word's weight times 2^11, so every piece takes at least the
// top word, and a total of n words leaves at most n pieces. Fails only where
// the arithmetic or the arena does, and then leaves everything as it was: a
// compaction only saves memory, and the next one tries again.
inline void QELExpExactSum::Compact() noexcept {
  using QELExpDetail::ExactSum::Piece;
  pending_ = 0;
  std::vector<double>& m = spareMantissas_;
  std::vector<int>& e = spareExponents_;
  m.clear();
  e.clear();
  try {
    QELExpFloatRingExtensionTS rest = Value();
    // size() is unsigned long long, std::size_t the same type on 64-bit
    // Windows and as wide elsewhere: no cast, which would be a useless one there.
    const std::size_t limit = rest.size() + 2;
    while (!rest.IsZero()) {
      if (m.size() == limit) return;
      double mantissa = 0;
      int exponent = 0;
      rest.ConvertToDouble(mantissa, exponent);
      if (QELExpDetail::ExactSum::IsZero(mantissa)) return;  // zero top words: left for the next one
      m.push_back(mantissa);
      e.push_back(exponent);
      rest -= Piece(mantissa, exponent);
    }
  } catch (const std::exception&) {
    return;
  }
  recent_.reset();
  QELExpSThreadAllocatorLifeCycle_Rewind(base_);
  recent_.emplace(0.0);
  mantissas_.swap(m);
  exponents_.swap(e);
}

// The estimate of the sum and of what it leaves lands within an ulp or two
// of it; exact comparisons with the midpoints between neighbouring doubles
// then settle the rounding, ties to even.
inline double QELExpExactSum::Rounded() const {
  using namespace QELExpDetail::ExactSum;
  const QELExpArenaScope scope;
  const Ring s = Value();
  if (s.IsZero()) return 0.0;
  const bool negative = s.IsNegative();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const int beyond = s.compare(OverflowThreshold(negative));
  if (negative ? beyond <= 0 : beyond >= 0) return negative ? -kInf : kInf;
  const double largest = negative ? -DBL_MAX : DBL_MAX;

  double m = 0;
  int e = 0;
  s.ConvertToDouble(m, e);
  double d = std::ldexp(m, e);
  if (std::isinf(d)) d = largest;
  {
    const Ring rest = s - Ring(d);
    rest.ConvertToDouble(m, e);
  }
  d += std::ldexp(m, e);
  if (std::isinf(d)) d = largest;

  for (;;) {
    const double up = std::nextafter(d, kInf), down = std::nextafter(d, -kInf);
    const int aboveUpper = s.compare(std::isinf(up) ? OverflowThreshold(false) : Midpoint(d, up));
    if (aboveUpper > 0) {
      d = up;
      continue;
    }
    const int belowLower = s.compare(std::isinf(down) ? OverflowThreshold(true) : Midpoint(down, d));
    if (belowLower < 0) {
      d = down;
      continue;
    }
    if (aboveUpper == 0) d = Even(d, up);
    if (belowLower == 0) d = Even(down, d);
    break;
  }
  if (IsZero(d)) return negative ? -0.0 : 0.0;
  return d;
}

#endif  // QELEXP_INCLUDE_QELEXPEXACTSUM_H
