// The exact sum of a stream of doubles in flat memory, and its correctly
// rounded value.
#ifndef QELEXP_EXAMPLES_QELEXP_EXACTSUM_H
#define QELEXP_EXAMPLES_QELEXP_EXACTSUM_H

#include <QELExpFloatRingExtensionTS.h>

#include <optional>

namespace Qelexp {

/// The running total is a dyadic number in the thread's arena, which only
/// grows. Every `compactEvery` terms the total is peeled into a short list of
/// pieces m x 2^e (m a double of at most 53 bits, e an int) whose exact sum it
/// is; every number is dropped, the arena is reset, and the total is rebuilt
/// from the pieces. Pieces need not lie in the double range, so a total
/// beyond it is compacted like any other.
///
/// Holds a reference on the thread's arena for its lifetime; the thread must
/// not use numbers of its own from that arena meanwhile, since compaction
/// resets it.
class ExactSum {
 public:
  explicit ExactSum(int compactEvery = 1024);
  ~ExactSum();
  ExactSum(const ExactSum&) = delete;
  ExactSum& operator=(const ExactSum&) = delete;

  /// Adds a finite double.
  void Add(double x);
  /// -1, 0 or +1: the sign of the exact sum.
  int Sign() const;
  /// The double nearest to the exact sum, ties to even: an infinity only when
  /// the sum rounds beyond the largest double, and a zero carries the sum's
  /// sign (+0 for an exact zero).
  double Rounded() const;
  /// Pieces the last compaction left, for the tests of its bound.
  int LastPieces() const { return lastPieces_; }

 private:
  void Compact();

  std::optional<QELExpFloatRingExtensionTS> total_;
  int compactEvery_;
  int pending_ = 0;
  int lastPieces_ = 0;
};

}  // namespace Qelexp

#endif  // QELEXP_EXAMPLES_QELEXP_EXACTSUM_H
