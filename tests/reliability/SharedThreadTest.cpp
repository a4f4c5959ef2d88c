// Threads of the program calling into the shared libraries at once, as a host
// does: each thread's arena lives behind the library's boundary (a DLL's on
// Windows) and is its own. The values are checked against integer arithmetic
// of the compiler, which needs no GMP, so this runs on every platform.
#include <QELExpArenaGuard.h>
#include <QELExpFloatRingExtensionTS.h>
#include <QELExpPredicates.h>
#include <QELExpSThreadAllocatorLifeCycle.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ring = QELExpFloatRingExtensionTS;
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UnsignedWide;

constexpr int kThreads = 4;
constexpr int kRounds = 300;

// v exactly, for |v| < 2^106: the high and low halves are integers of at most
// 53 bits, each a double without rounding.
Ring RingOf(Wide v) {
  const bool negative = v < 0;
  const auto magnitude = static_cast<UnsignedWide>(negative ? -v : v);
  const auto high = static_cast<std::uint64_t>(magnitude >> 53);
  const auto low = static_cast<std::uint64_t>(magnitude & ((std::uint64_t{1} << 53) - 1));
  Ring r = Ring(static_cast<double>(high)) * Ring(0x1p53) + Ring(static_cast<double>(low));
  if (negative) r.FlipSign();
  return r;
}

// One thread's work, returning what went wrong: x y - z w for integers of up
// to 52 bits against the same in 128-bit integers, and the orientation of
// integer points (whose determinant 64-bit integers hold) against its sign,
// with nested references and a number kept across the inner brackets.
std::string Compute(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::int64_t> big(-(std::int64_t{1} << 52), std::int64_t{1} << 52);
  std::uniform_int_distribution<std::int64_t> small(-(1 << 25), 1 << 25);
  const QELExpArenaGuard outer;
  const Ring kept = Ring(3.0) * Ring(0x1p-1074);
  for (int round = 0; round < kRounds; ++round) {
    const QELExpArenaGuard inner;
    const std::int64_t x = big(rng), y = big(rng), z = big(rng), w = big(rng);
    const Ring exact = Ring(static_cast<double>(x)) * Ring(static_cast<double>(y)) -
                       Ring(static_cast<double>(z)) * Ring(static_cast<double>(w));
    const Wide expected = Wide{x} * y - Wide{z} * w;
    if (exact.compare(RingOf(expected)) != 0) {
      return "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": x y - z w wrong";
    }
    double p[3][2];
    for (auto& point : p)
      for (double& c : point) c = static_cast<double>(small(rng));
    // Every third query degenerate: the third point on the line of the others.
    if (round % 3 == 0) {
      p[2][0] = 2 * p[1][0] - p[0][0];
      p[2][1] = 2 * p[1][1] - p[0][1];
    }
    const auto ax = static_cast<std::int64_t>(p[0][0] - p[2][0]), ay = static_cast<std::int64_t>(p[0][1] - p[2][1]);
    const auto bx = static_cast<std::int64_t>(p[1][0] - p[2][0]), by = static_cast<std::int64_t>(p[1][1] - p[2][1]);
    const std::int64_t determinant = ax * by - ay * bx;
    const int sign = (determinant > 0) - (determinant < 0);
    if (QELExpPredicates::Orient2dExact(p[0], p[1], p[2]) != sign ||
        QELExpPredicates::Orient2d(p[0], p[1], p[2]) != sign) {
      return "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": orientation wrong";
    }
  }
  // The inner brackets left the outer reference, and the number made under
  // it, alone.
  if (kept.compare(Ring(0x1p-1074) + Ring(0x1p-1073)) != 0) return "the kept number changed";
  return {};
}

TEST(SharedThreadTest, ThreadsComputeThroughTheLibraryEachInItsOwnArena) {
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  const auto seed = static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed());
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&failures, seed, t] {
      failures[static_cast<std::size_t>(t)] = Compute(seed + static_cast<std::uint64_t>(t));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
}

TEST(SharedThreadTest, AResetOnOneThreadLeavesTheNumbersOfAnotherAlone) {
  // This thread holds a number under a reference; another thread fills its
  // own arena, resets it and ends; the number here reads as before.
  const QELExpArenaGuard hold;
  Ring mine = Ring(0x1.8p60) * Ring(0x1p-30);
  std::thread other([] {
    QELExpSThreadAllocatorLifeCycle_AddRef();
    Ring theirs = Ring(1.0);
    for (int i = 0; i < 1000; ++i) theirs = theirs * Ring(1.5);
    QELExpSThreadAllocatorLifeCycle_Reset();
    QELExpSThreadAllocatorLifeCycle_Release();
  });
  other.join();
  EXPECT_EQ(mine.compare(Ring(0x1.8p30)), 0);
  mine += Ring(1.0);
  EXPECT_EQ(mine.compare(Ring(0x1.8p30) + Ring(1.0)), 0);
}

}  // namespace
