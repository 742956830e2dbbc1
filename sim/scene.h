// The simulated vision project: its flows, their operators and its live values,
// together with the state that moves while the simulator runs. Scenes come from
// the built-in demo or from a JSON scene file (see sim/README.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/snapshot.h"

namespace sim {

// The longest text the simulator publishes. The JSON reader on the other side
// (OpenCV's) refuses strings of 4096 bytes or more, one byte short of the packet
// format's own limit.
constexpr size_t kMaxSimText = bridge::kMaxTextBytes - 1;

// Frames of a source without a size of its own.
constexpr int32_t kDefaultFrameWidth = 320;
constexpr int32_t kDefaultFrameHeight = 240;

// Stands for the cycle count of the value's flow in published texts.
constexpr const char* kCyclePlaceholder = "{cycle}";

// The longest code a flow's label carries once {cycle} has expanded: a Code 128
// of this length still fits a 320-pixel-wide picture at one pixel per module.
constexpr size_t kMaxCodeLength = 24;

// The strongest sensor noise a scene may ask for (standard deviation in grey levels).
constexpr double kMaxNoise = 64;

// What a source's live image shows (see sim/pictures.h).
enum class Picture {
  card,     // a test card: gradient, moving bar, flow/node/cycle in block letters
  part,     // the camera's view of a part on a conveyor
  blobs,    // the same part with its blobs filled, outlined and numbered
  result,   // the verdict in a banner with the cycle number
  label,    // the camera's view of a box label with the flow's barcode
  barcode,  // the code reader's view: the barcode found and its text
};

// A number that the simulator measures in the flow's pictures instead of counting.
enum class Measure {
  none,
  blob_count,  // blobs found on the flow's part
  blob_area,   // their total area in pixels
};

struct SceneOperator {
  int32_t node = 1;  // >= 1; node 0 is the flow itself
  std::string name;
  int32_t width = kDefaultFrameWidth;
  int32_t height = kDefaultFrameHeight;
  Picture picture = Picture::card;
};

struct SceneFlow {
  int32_t flow = 1;  // >= 1; flow 0 addresses every enabled flow
  std::string name;
  bool enabled = true;
  bool running = false;                // a running flow completes one cycle per published snapshot
  int32_t width = kDefaultFrameWidth;  // frames of node 0
  int32_t height = kDefaultFrameHeight;
  Picture picture = Picture::card;       // of node 0
  std::string code = kCyclePlaceholder;  // printed on its label; {cycle} expands
  std::vector<SceneOperator> operators;
  uint64_t cycle = 0;  // cycles completed so far
};

struct SceneValue {
  std::string key;  // unique, not empty
  std::string label;
  int32_t flow = 0;  // the flow whose cycles move it; 0 for none
  int32_t value_kind = bridge::kNumberValue;
  double value = 0;       // current content of a number
  double step = 0;        // added to a number at every cycle of its flow
  double drift = 0;       // added to a number per second of the tick, running or not
  bool writable = false;  // numbers only
  bool valid = true;
  Measure measure = Measure::none;  // numbers only; replaces value and step
  std::string text;  // content of a text or json value; placeholders expand (sim/readings.h)
};

struct Scene {
  std::string project;
  std::vector<SceneFlow> flows;  // flow numbers unique
  std::vector<SceneValue> values;
  double noise = 0;  // sensor noise of the camera pictures, 0 to kMaxNoise
};

// The built-in scene: project "Demo", a part inspection and a code reading flow
// whose pictures agree with their values, and the writable parameters
// "threshold" and "exposure".
Scene demoScene();

// Reads and checks a scene file. On success replaces *scene and returns true; on
// failure leaves *scene alone and puts a one-line reason into *problem.
bool loadSceneFile(const std::filesystem::path& file, Scene* scene, std::string* problem);

// Checks limits and references of a scene; returns the first problem, or empty text.
std::string checkScene(const Scene& scene);

SceneFlow* findFlow(Scene& scene, int32_t flow);
const SceneFlow* findFlow(const Scene& scene, int32_t flow);
SceneValue* findValue(Scene& scene, const std::string& key);

// The size of the frames of (flow, node); false when the scene has no such source.
bool sourceSize(const Scene& scene, int32_t flow, int32_t node, int32_t* width, int32_t* height);

// What the live image of (flow, node) shows; card when the scene has no such source.
Picture sourcePicture(const Scene& scene, int32_t flow, int32_t node);

// Completes one cycle of `flow`: its counter and the numbers it moves advance.
void runCycle(Scene& scene, SceneFlow& flow);

// `text` with every kCyclePlaceholder replaced by `cycle` in decimal.
std::string expandCycle(const std::string& text, uint64_t cycle);

}  // namespace sim
