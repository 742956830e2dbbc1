// The large snapshots the benchmarks publish and parse.
#include "bench_snapshots.h"

#include <random>
#include <string>

#include "sim/pictures.h"
#include "support/peer.h"

namespace bench {
namespace {

struct Field {
  const char* key;
  const char* label;
};

// The order matters: valuesSnapshot picks an entry by i % kFieldCount and treats index 8 (thresh)
// as the writable one and index 9 (result) as text. Moving or adding an entry means changing those
// tests, and the 2000 in its key arithmetic, too.
constexpr Field kFields[] = {{"area", "面积"},  {"cx", "中心X"},    {"cy", "中心Y"},
                             {"angle", "角度"}, {"score", "得分"},  {"count", "数量"},
                             {"width", "宽度"}, {"height", "高度"}, {"thresh", "阈值"},
                             {"result", "结果"}};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

// Sensor noise of the benchmark frames, so that PNG sizes and times are those of
// a camera image rather than of a clean drawing.
constexpr double kCameraNoise = 2;

// Size and cycle go both to the frame and to the drawing request, so the pixels agree with what
// the frame declares.
bridge::PreviewFrame simulatedFrame(int32_t flow, int32_t width, int32_t height) {
  bridge::PreviewFrame frame;
  frame.flow = flow;
  frame.width = width;
  frame.height = height;
  frame.cycle = 4711;
  sim::PictureRequest picture;
  picture.flow = flow;
  picture.width = width;
  picture.height = height;
  picture.picture = sim::Picture::part;
  picture.noise = kCameraNoise;
  picture.readings.cycle = frame.cycle;
  frame.pixels = sim::drawPicture(picture);
  return frame;
}

}  // namespace

bridge::Snapshot valuesSnapshot() { return valuesSnapshot(bridge::kMaxValues); }

bridge::Snapshot valuesSnapshot(size_t count) {
  bridge::Snapshot snapshot = test_support::demoSnapshot(0, 0);
  // The demo's own values and sources are dropped first, so that exactly `count` values and 64
  // sources remain.
  snapshot.values.clear();
  snapshot.sources.clear();
  for (int32_t i = 0; i < 64; ++i) {
    snapshot.sources.push_back({1 + i / 8, i % 8, "算子" + std::to_string(i)});
  }
  // 10 flows of 200 operators with 10 values each.
  for (int i = 0; i < static_cast<int>(count); ++i) {
    const Field& field = kFields[i % kFieldCount];
    bridge::LiveValue value;
    // For example, i = 4173 gives flow 1 + 2 = 3, operator 417 % 200 = 17 and field 3, hence
    // "F3.N17.angle". One flow spans 2000 values: 200 operators times 10 fields.
    value.key = "F" + std::to_string(1 + i / 2000) + ".N" + std::to_string(i / kFieldCount % 200) +
                "." + field.key;
    value.label = field.label;
    value.value = (i % 4000) * 0.25;
    value.valid = true;
    value.writable = i % kFieldCount == 8;
    if (i % kFieldCount == 9) {
      value.value_kind = bridge::kTextValue;
      value.text = "OK";
    }
    snapshot.values.push_back(std::move(value));
  }
  for (uint64_t id = 1; id <= 16; ++id) snapshot.replies.push_back({id, true, "已执行"});
  return snapshot;
}

bridge::Snapshot framesSnapshot() {
  bridge::Snapshot snapshot = test_support::demoSnapshot(0, 0);
  snapshot.frames.push_back(simulatedFrame(1, 2048, 2048));
  // At 4 bytes a pixel this adds 7,864,320 bytes to the first frame's 16,777,216, which leaves
  // 524,288 bytes below 24 MiB for the rest of the packet.
  snapshot.frames.push_back(simulatedFrame(2, 2048, 960));
  return snapshot;
}

bridge::Snapshot oneFrameSnapshot(bool noise) {
  bridge::Snapshot snapshot = test_support::demoSnapshot(0, 0);
  snapshot.frames.push_back(simulatedFrame(1, 2048, 2048));
  if (noise) {
    // The fixed seed repeats the same colours in every run, so results stay comparable. Each draw
    // overwrites one pixel: three bytes come from its low 24 bits, and the fourth is 255.
    std::mt19937 generator(42);
    std::vector<uint8_t>& pixels = snapshot.frames.back().pixels;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      const uint32_t colour = generator();
      pixels[i] = static_cast<uint8_t>(colour);
      pixels[i + 1] = static_cast<uint8_t>(colour >> 8);
      pixels[i + 2] = static_cast<uint8_t>(colour >> 16);
      pixels[i + 3] = 255;
    }
  }
  return snapshot;
}

}  // namespace bench
