// The test card picture: a gradient and a bar that move with the cycle count, and
// the source's flow, node and cycle drawn in a tiny built-in font.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// A width x height image, 4 bytes per pixel in blue, green, red, alpha order, rows
// from the top. The top-left pixel's blue byte is (cycle * 8) mod 256, so
// consecutive cycles never give the same first bytes. Sizes outside 1 to 2048
// give an empty buffer.
std::vector<uint8_t> renderFrame(int32_t flow, int32_t node, int32_t width, int32_t height,
                                 uint64_t cycle);

}  // namespace sim
