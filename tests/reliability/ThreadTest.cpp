// Threads computing at once, each in its own arena, and a number handed from
// one thread to another and grown there. Run under ThreadSanitizer in CI: the
// arena has no locks, so any shared state between threads would be a race.

#include "oracle/GmpOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using QELExpDetail::BigIntegerAccess;
using QELExpDetail::CurrentArena;
using QELExpDetail::kBlockWords;
using QELExpDetail::RingAccess;
using Big = QELExpBigIntegerTS;
using Ring = QELExpFloatRingExtensionTS;
using Field = QELExpFloatFieldExtensionTS;

constexpr int kThreads = 4;
constexpr int kRounds = 200;

bool ArenaIdle() {
  const auto& a = CurrentArena();
  return a._blockCount == 0 && a._blockTable == nullptr && a._currentBlock == nullptr && a._usedWords == 0;
}

// Whether the words lie in the calling thread's current block.
bool InCurrentBlock(const unsigned int* p) {
  const auto& a = CurrentArena();
  return a._currentBlock != nullptr && p >= a._currentBlock && p < a._currentBlock + kBlockWords;
}

std::string Trace(std::uint64_t seed, int round) {
  return "seed " + std::to_string(seed) + " round " + std::to_string(round);
}

// One thread's work: products, sums and fraction sums against GMP, with
// nested references and explicit resets between rounds. Returns the number of
// mismatches so that the caller reports them on the main thread.
int Compute(std::uint64_t seed) {
  Oracle::WordSource source(seed);
  auto& rng = source.Engine();
  int mismatches = 0;
  QELExpSThreadAllocatorLifeCycle_AddRef();
  for (int round = 0; round < kRounds; ++round) {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      const std::size_t n = 1 + rng() % 40, m = 1 + rng() % 40;
      const Ring a = Oracle::MakeRing(source.Words(n), QELExpSignPositive, static_cast<int>(rng() % 200) - 100);
      const Ring b = Oracle::MakeRing(source.Words(m), QELExpSignNegative, static_cast<int>(rng() % 200) - 100);
      const mpq_class va = Oracle::Value(a), vb = Oracle::Value(b);
      Ring p = a * b;
      p += a;
      p -= b * b;
      const mpq_class want = va * vb + va - vb * vb;
      if (Oracle::Value(p) != want) {
        ++mismatches;
        ADD_FAILURE() << Trace(seed, round) << ": dyadic";
      }
      const double x = std::ldexp(static_cast<double>(rng() % 1000 + 1), static_cast<int>(rng() % 200) - 100);
      const double y = -static_cast<double>(rng() % 997 + 1) / 8.0;
      const Field f = Field(x) - Field(y) + Field(x);
      if (Oracle::Value(f) != mpq_class(x) * 2 - mpq_class(y)) {
        ++mismatches;
        ADD_FAILURE() << Trace(seed, round) << ": fraction";
      }
    }
    QELExpSThreadAllocatorLifeCycle_Release();
    // The outer reference is still held: nothing was freed.
    if (ArenaIdle()) {
      ++mismatches;
      ADD_FAILURE() << Trace(seed, round) << ": an inner Release freed the arena";
    }
    if (round % 10 == 9) QELExpSThreadAllocatorLifeCycle_Reset();
  }
  QELExpSThreadAllocatorLifeCycle_Release();
  if (!ArenaIdle() || CurrentArena()._refCount != 0) {
    ++mismatches;
    ADD_FAILURE() << "seed " << seed << ": the final Release left the arena in use";
  }
  return mismatches;
}

TEST(ThreadTest, ThreadsComputeAtOnceInTheirOwnArenas) {
  const auto base = static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed());
  std::vector<std::future<int>> results;
  for (int t = 0; t < kThreads; ++t) {
    results.push_back(std::async(std::launch::async, Compute, base * 31 + static_cast<std::uint64_t>(t)));
  }
  for (auto& r : results) EXPECT_EQ(r.get(), 0);
}

// A number made on one thread is grown on another: its old words stay in the
// first arena, its new words come from the second. The first thread resets
// only after the second is done with the number.
TEST(ThreadTest, NumberHandedToAnotherThreadGrowsInThatThreadsArena) {
  Oracle::WordSource source(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  const std::vector<unsigned int> words = source.Words(25);
  const mpq_class start = Oracle::Value(Oracle::MakeRing(words, QELExpSignNegative, -7));

  std::promise<Ring> handOver;
  std::promise<void> grown;
  std::future<Ring> received = handOver.get_future();
  std::future<void> done = grown.get_future();

  std::thread maker([&] {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    Ring x = Oracle::MakeRing(words, QELExpSignNegative, -7);
    EXPECT_TRUE(InCurrentBlock(BigIntegerAccess::Digits(RingAccess::Mantissa(x)).data()));
    handOver.set_value(std::move(x));
    done.wait();
    QELExpSThreadAllocatorLifeCycle_Release();
    EXPECT_TRUE(ArenaIdle());
  });

  std::thread grower([&] {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    {
      Ring x = received.get();
      const unsigned int* before = BigIntegerAccess::Digits(RingAccess::Mantissa(x)).data();
      EXPECT_FALSE(InCurrentBlock(before));
      const Ring factor(3.0e10);
      x *= factor;
      x *= x;
      x += Ring(-1.0);
      EXPECT_TRUE(InCurrentBlock(BigIntegerAccess::Digits(RingAccess::Mantissa(x)).data()));
      const mpq_class f = Oracle::Value(factor);
      EXPECT_EQ(Oracle::Value(x), start * f * start * f - 1);
    }
    grown.set_value();
    QELExpSThreadAllocatorLifeCycle_Release();
    EXPECT_TRUE(ArenaIdle());
  });

  maker.join();
  grower.join();
}

}  // namespace
