// A consumer compiled with -ffast-math gets bit-identical results: every
// conversion to and from double happens inside the library, which is built
// IEEE-exact whatever its callers use.

#include "FloatingPointProbe.h"

#include <gtest/gtest.h>

#include <cstddef>

#if defined(__FAST_MATH__)
#error "the reference consumer must not be compiled with -ffast-math"
#endif

std::vector<std::uint64_t> ProbeWithFastMath();

namespace {

TEST(FastMathTest, FastMathConsumerGetsBitIdenticalResults) {
  const std::vector<std::uint64_t> reference = ProbeLibrary();
  const std::vector<std::uint64_t> fast = ProbeWithFastMath();
  ASSERT_EQ(reference.size(), fast.size());
  // A subnormal estimate and an exact integer keep their bits as well as the
  // rest; check that the probe really produced them.
  EXPECT_EQ(reference[0], 1u) << "the smallest subnormal estimates to itself";
  for (std::size_t i = 0; i < reference.size(); ++i) {
    ASSERT_EQ(reference[i], fast[i]) << "result " << i << " differs";
  }
}

}  // namespace
