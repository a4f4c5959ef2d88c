// The order in which a timed loop visits the cases of a pool.
#ifndef QELEXP_BENCH_CASEORDER_H
#define QELEXP_BENCH_CASEORDER_H

#include <cstddef>
#include <cstdint>

namespace QELExpBench {

/// Case indices drawn from a 64-bit linear congruential sequence, so that the
/// timed loop never repeats a pattern a branch predictor could learn. Cycling
/// through a pool of 4096 cases in a fixed order lets a modern predictor learn
/// every sign of an implementation with few branches per call: Shewchuk's
/// adaptive orient2d took 2.3 ns per call on random inputs cycled that way and
/// 14.5 ns on the same inputs from a pool of 65536 on the same machine, which
/// no caller outside a benchmark sees. A step is a multiply and an add, off the
/// dependency chain of the call it feeds, and the same for every
/// implementation.
class CaseOrder {
 public:
  explicit CaseOrder(std::size_t count) : count_(count) {}

  std::size_t Next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(((state_ >> 32) * count_) >> 32);
  }

 private:
  std::uint64_t count_;
  std::uint64_t state_ = 0x853c49e6748fea9bu;
};

}  // namespace QELExpBench

#endif  // QELEXP_BENCH_CASEORDER_H
