// Several threads calling every predicate, single and batched, C++ and C, at
// once. Run under ThreadSanitizer in CI: each call may use only its own
// thread's arena and counts, so anything shared would show up as a race.
#include "PredicateCalls.h"
#include "oracle/PerturbedOracle.h"
#include "oracle/PredicateOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using PredicateCalls::Points;
using PredicateCalls::Shape;

constexpr int kThreads = 8;
constexpr int kRounds = 15;

struct Case {
  const Shape* shape;
  Points points;
  int sign;
};

// Exactly degenerate configurations and near ones a few ulps away, so that
// every call reaches the exact path in some rounds; their signs come from GMP
// on the main thread.
std::vector<Case> Cases() {
  const Points base[] = {{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}},
                         {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}},
                         {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                         {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
  std::vector<Case> cases;
  for (int s = 0; s < 4; ++s) {
    const Shape& shape = PredicateCalls::kShapes[s];
    for (const double nudge : {0.0, 0x1p-52, -0x1p-51, 0.25}) {
      Points v = base[s];
      v.back()[0] += nudge;
      const bool lifted = s >= 2;
      cases.push_back({&shape, v, PredicateOracle::Sign(v, shape.dimension, lifted)});
    }
  }
  return cases;
}

TEST(PredicatesThreadTest, EveryThreadGetsTheOraclesSigns) {
  const std::vector<Case> cases = Cases();
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cases, &failure = failures[static_cast<std::size_t>(t)], t] {
      QELExpPredicates::ResetStageCounts();
      unsigned long long expectedExact = 0;
      for (int round = 0; round < kRounds; ++round) {
        for (const Case& c : cases) {
          const Shape& s = *c.shape;
          // Upward rounding on odd threads: the environment is per thread too.
          const PredicateCalls::Environment& e = PredicateCalls::kEnvironments[t % 2];
          int got[6] = {};
          const unsigned long long before = QELExpPredicates::GetStageCounts().exact;
          PredicateCalls::InEnvironment(e, [&] {
            got[0] = PredicateCalls::Filtered(s.predicate, c.points);
            got[1] = PredicateCalls::Exact(s.predicate, c.points);
            got[2] = PredicateCalls::CFiltered(s.predicate, c.points);
            got[3] = PredicateCalls::CExact(s.predicate, c.points);
            got[4] = PredicateCalls::CxxBatchOfOne(s, c.points);
            got[5] = PredicateCalls::CBatchSignOfOne(s, c.points);
          });
          // The four filtered calls (single and batched, C++ and C) go the same way.
          const unsigned long long past = QELExpPredicates::GetStageCounts().exact - before;
          if (past != 0 && past != 4 && failure.empty()) failure = "stage counts mixed up between calls";
          expectedExact += past;
          for (const int g : got) {
            if (g != c.sign && failure.empty()) {
              failure = std::string(s.name) + " gave " + std::to_string(g) + " for " + std::to_string(c.sign);
            }
          }
        }
      }
      if (QELExpPredicates::GetStageCounts().exact != expectedExact && failure.empty()) {
        failure = "another thread's calls were counted";
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
}

TEST(PredicatesThreadTest, PerturbedTiesGetTheDefinitionsSignsOnEveryThread) {
  // Ties of every depth: first-order ones, and collinear, coplanar ones at a
  // scale where the lift minors take the exact path, whose words and
  // references belong to the calling thread.
  const double s = 0x1p300;
  const Points ties[] = {{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}},
                         {{0, 3, 0}, {2, 3, 0}, {-1, 3, 0}},
                         {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}},
                         {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {3, 7, 5}},
                         {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                         {{0, 0, 0}, {s, 2 * s, 0}, {2 * s, 4 * s, 0}, {-3 * s, -6 * s, 0}},
                         {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                         {{0, 0, 0}, {s, 0, s}, {0, s, s}, {s, s, 2 * s}, {2 * s, s, 3 * s}}};
  std::vector<Case> cases;
  for (int k = 0; k < 8; ++k) {
    const Shape& shape = PredicateCalls::kShapes[k / 2];
    cases.push_back({&shape, ties[k], PerturbedOracle::Sign(ties[k], shape.dimension, k >= 4)});
  }
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&cases, &failure = failures[static_cast<std::size_t>(t)], t] {
      for (int round = 0; round < kRounds; ++round) {
        for (const Case& c : cases) {
          const Shape& shape = *c.shape;
          const std::vector<double> packed = PredicateCalls::Pack(shape, c.points);
          std::vector<std::uint32_t> indices(c.points.size());
          std::iota(indices.begin(), indices.end(), 0u);
          signed char batch = 99;
          int got[3] = {};
          PredicateCalls::InEnvironment(PredicateCalls::kEnvironments[t % 2], [&] {
            got[0] = PredicateCalls::Perturbed(shape.predicate, c.points);
            got[1] = PredicateCalls::CPerturbed(shape.predicate, c.points);
            PredicateCalls::CxxPerturbedBatch(shape.predicate, packed, indices, std::span<signed char>(&batch, 1));
          });
          got[2] = batch;
          for (const int g : got) {
            if ((g != c.sign || g == 0) && failure.empty()) {
              failure = std::string(shape.name) + " gave " + std::to_string(g) + " for " + std::to_string(c.sign);
            }
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
}

}  // namespace
