// The second stage of the predicates on constructed points from the inside:
// its double-word products and sums against GMP, with and without fused
// multiply-adds, and both of its builds on near-degenerate queries against the
// exact path, whichever of them this processor would choose. Linked with the
// test archives, which reach the library's internals.
#include "predicates/ConstructedDispatch.h"

#include "ConstructedQueries.h"
#include "PredicateCalls.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace C = QELExpPredicates::Detail::Constructed;
using ConstructedQueries::Coordinates;
using ConstructedQueries::Generator;
using ConstructedQueries::Recipe;

mpq_class Exact(C::Words w) { return mpq_class(w.hi) + mpq_class(w.lo); }

// u = 2^-53.
const mpq_class kU2 = [] {
  mpq_class u2(1);
  mpq_div_2exp(u2.get_mpq_t(), u2.get_mpq_t(), 106);
  return u2;
}();

C::Words RandomWords(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1, 1);
  const double hi = std::ldexp(unit(rng), std::uniform_int_distribution<int>(-300, 300)(rng));
  // A low part below half an ulp of the high one.
  const double lo = std::ldexp(unit(rng) * 0.5, std::ilogb(hi) - 53);
  return C::FastTwoSum(hi, lo);
}

TEST(ConstructedSecondStage, DoubleWordOperationsMeetTheirErrorBounds) {
  // Products exact as hi + lo, with and without fused multiply-adds; sums
  // within 3 u^2 and products within 7 u^2 of the exact results, relative.
  std::mt19937_64 rng(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  std::uniform_real_distribution<double> unit(-1, 1);
  const bool fused = C::FusedMultiplyAddWorks();
  for (int i = 0; i < 20000; ++i) {
    const double a = std::ldexp(unit(rng), std::uniform_int_distribution<int>(-400, 400)(rng));
    const double b = std::ldexp(unit(rng), std::uniform_int_distribution<int>(-400, 400)(rng));
    const mpq_class product = mpq_class(a) * mpq_class(b);
    ASSERT_EQ(Exact(C::TwoProduct<false>(a, b)), product) << a << " " << b;
    if (fused) {
      ASSERT_EQ(Exact(C::TwoProduct<true>(a, b)), product) << a << " " << b;
    }
    const C::Words x = RandomWords(rng), y = RandomWords(rng);
    const mpq_class sum = Exact(x) + Exact(y);
    if (sum != 0) {
      ASSERT_LE(abs(Exact(C::Add(x, y)) - sum), 3 * kU2 * abs(sum));
    }
    const mpq_class xy = Exact(x) * Exact(y);
    ASSERT_LE(abs(Exact(C::Multiply<false>(x, y)) - xy), 7 * kU2 * abs(xy));
    if (fused) {
      ASSERT_LE(abs(Exact(C::Multiply<true>(x, y)) - xy), 7 * kU2 * abs(xy));
    }
  }
}

template <class P>
void ExpectStagesAgreeWithTheExactPath(const std::vector<Recipe>& recipes, int& decided, int& total) {
  std::vector<C::Stored<P::kDimension>> points(recipes.size());
  C::Points<P> p[P::kArity];
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    ASSERT_EQ(ConstructedQueries::MakeC(recipes[i], &points[i]), 0);
    p[i] = &points[i];
  }
  const int exact = C::ExactSign<P>(p);
  for (const bool fused : {false, true}) {
    if (fused && !C::FusedMultiplyAddWorks()) continue;
    for (const bool noted : {false, true}) {
      const int s = fused ? C::SecondStage<P, true>(p, noted) : C::SecondStage<P, false>(p, noted);
      // Exact zeros stay undecided (a value 0 beside a permanent that is
      // not), and with `noted` a leaf below the stage's threshold, such as
      // the ulp between a moved input and its copy, leaves it undecided too.
      total += exact != 0 && !noted;
      if (s == QELExpPredicates::Detail::kUndecided) continue;
      decided += exact != 0 && !noted;
      EXPECT_EQ(s, exact) << ConstructedQueries::Describe(recipes) << (fused ? " fused" : "");
    }
  }
}

TEST(ConstructedSecondStage, BothBuildsAgreeWithTheExactPathOnNearlyDegenerateQueries) {
  // Points of one line or plane, one input moved by a few ulps: the filter
  // cannot decide them; the second stage decides nearly all that are not
  // zero (a moved input may leave the points degenerate), never wrongly.
  PredicateCalls::ArenaHold hold;
  Generator g(static_cast<std::uint64_t>(testing::UnitTest::GetInstance()->random_seed()));
  int decided = 0, total = 0;
  for (int i = 0; i < 200; ++i) {
    const Coordinates a = g.RandomPoint(2), b = g.RandomPoint(2);
    std::vector<Recipe> flat = {g.OnLineThrough(2, a, b), g.OnLineThrough(2, a, b), g.OnLineThrough(2, a, b)};
    g.NudgeOne(flat);
    if (ConstructedQueries::AllConstructible(flat)) ExpectStagesAgreeWithTheExactPath<C::Orient2dPredicate>(flat, decided, total);
    const std::array<Coordinates, 3> plane = {g.RandomPoint(3), g.RandomPoint(3), g.RandomPoint(3)};
    std::vector<Recipe> space = {g.OnPlaneThrough(plane), g.OnPlaneThrough(plane), g.OnPlaneThrough(plane),
                                 g.OnPlaneThrough(plane)};
    g.NudgeOne(space);
    if (ConstructedQueries::AllConstructible(space)) {
      ExpectStagesAgreeWithTheExactPath<C::Orient3dPredicate>(space, decided, total);
    }
    std::vector<Recipe> sphere = g.Degenerate(ConstructedQueries::Predicate::kInSphere);
    g.NudgeOne(sphere);
    if (ConstructedQueries::AllConstructible(sphere)) {
      ExpectStagesAgreeWithTheExactPath<C::InSpherePredicate>(sphere, decided, total);
    }
    if (i % 32 == 0) hold.Refresh();
  }
  // A point moved along its circle or sphere changes the determinant only in
  // second order, below even this stage's bound: a few of those are left.
  EXPECT_GE(decided, total * 95 / 100) << decided << " of " << total;
}

}  // namespace
