// Drawing of the synthetic frames, with a 3 x 5 pixel font for the few characters
// a label needs (no image-processing library involved).
#include "sim/frames.h"

#include <algorithm>
#include <string>

#include "bridge/packet.h"

namespace sim {
namespace {

// Rows of a glyph from the top, bit 2 the left column.
struct Glyph {
  char character;
  uint8_t rows[5];
};

constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'F', {7, 4, 6, 4, 4}}, {'N', {6, 5, 5, 5, 5}},
    {'-', {0, 0, 7, 0, 0}}, {'#', {5, 7, 5, 7, 5}}, {' ', {0, 0, 0, 0, 0}},
};

const Glyph* findGlyph(char character) {
  for (const Glyph& glyph : kFont) {
    if (glyph.character == character) return &glyph;
  }
  return nullptr;
}

struct Canvas {
  std::vector<uint8_t>& pixels;
  int32_t width;
  int32_t height;

  void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r) {
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    for (int32_t row = y0; row < y1; ++row) {
      uint8_t* p = pixels.data() + (static_cast<size_t>(row) * width + x0) * 4;
      for (int32_t col = x0; col < x1; ++col, p += 4) {
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
      }
    }
  }

  // White text on a black box at (x, y), each font pixel `scale` pixels wide.
  void text(int32_t x, int32_t y, const std::string& line, int32_t scale) {
    const int32_t advance = 4 * scale;
    fill(x, y, static_cast<int32_t>(line.size()) * advance + scale, 7 * scale, 0, 0, 0);
    for (size_t i = 0; i < line.size(); ++i) {
      const Glyph* glyph = findGlyph(line[i]);
      if (glyph == nullptr) continue;
      const int32_t left = x + scale + static_cast<int32_t>(i) * advance;
      for (int32_t row = 0; row < 5; ++row) {
        for (int32_t col = 0; col < 3; ++col) {
          if (glyph->rows[row] & (4 >> col)) {
            fill(left + col * scale, y + (row + 1) * scale, scale, scale, 255, 255, 255);
          }
        }
      }
    }
  }
};

}  // namespace

std::vector<uint8_t> renderFrame(int32_t flow, int32_t node, int32_t width, int32_t height,
                                 uint64_t cycle) {
  if (width < 1 || width > bridge::kMaxFrameSide || height < 1 || height > bridge::kMaxFrameSide) {
    return {};
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  Canvas canvas{pixels, width, height};
  const uint8_t shift = static_cast<uint8_t>(cycle * 8);
  const uint8_t red = static_cast<uint8_t>(flow * 80 + node * 24);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = pixels.data() + static_cast<size_t>(y) * width * 4;
    const uint8_t green = static_cast<uint8_t>(y * 255 / height);
    for (int32_t x = 0; x < width; ++x, p += 4) {
      p[0] = static_cast<uint8_t>(x * 255 / width + shift);
      p[1] = green, p[2] = red, p[3] = 255;
    }
  }
  // A bar that sweeps across the image, one sixteenth of the width per cycle.
  const int32_t bar = std::max(width / 16, 1);
  const int32_t bar_x = static_cast<int32_t>((cycle % 16) * static_cast<uint64_t>(width) / 16);
  canvas.fill(bar_x, 0, bar, height, 255, 255, 255);
  const int32_t scale = std::max(std::min(width, height) / 60, 1);
  const int32_t margin = std::max(scale, 1);
  canvas.text(margin, margin, "F" + std::to_string(flow) + " N" + std::to_string(node), scale);
  canvas.text(margin, margin + 8 * scale, "#" + std::to_string(cycle), scale);
  // The top-left pixel always shows the gradient, never the bar: a reader can tell
  // cycles apart from the first bytes alone.
  canvas.fill(0, 0, 1, 1, shift, 0, red);
  return pixels;
}

}  // namespace sim
