// The simulator's live frames.
#include <gtest/gtest.h>

#include "sim/frames.h"

namespace {

TEST(SimFrames, TopLeftPixelFollowsTheCycle) {
  for (uint64_t cycle : {0u, 1u, 16u, 33u}) {
    SCOPED_TRACE(cycle);
    const std::vector<uint8_t> pixels = sim::renderFrame(2, 1, 32, 24, cycle);
    ASSERT_EQ(pixels.size(), 32u * 24 * 4);
    // The cast keeps only the low byte, so cycle 33 gives 264 and the expected value is 8; the
    // byte repeats every 32 cycles.
    EXPECT_EQ(pixels[0], static_cast<uint8_t>(cycle * 8));
    EXPECT_EQ(pixels[3], 255);
  }
  EXPECT_EQ(sim::renderFrame(1, 0, 1, 1, 5).size(), 4u);
  // A zero side gives an empty buffer, not an error.
  EXPECT_TRUE(sim::renderFrame(1, 0, 0, 10, 5).empty());
  EXPECT_TRUE(sim::renderFrame(1, 0, 2049, 10, 5).empty());
}

}  // namespace
