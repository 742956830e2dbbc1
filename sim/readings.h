// What a flow's pictures show at its current cycle, and the placeholders that put
// it into the texts of its values: {cycle}, {blob_count}, {blob_area}, {verdict}
// and {code}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/scene.h"

namespace sim {

struct FlowReadings {
  uint64_t cycle = 0;
  int32_t blob_count = 0;  // on the flow's part, in its blob picture
  int64_t blob_area = 0;   // pixels
  std::string verdict;     // "OK" or "NG"
  std::string code;        // the text of the flow's barcode
};

// The size the flow's blobs are measured at: that of its first source showing
// the blobs picture (node 0 first, then the operators in order), else node 0's.
void blobPictureSize(const SceneFlow& flow, int32_t* width, int32_t* height);

// The text of the flow's barcode at `cycle`.
std::string flowCode(const SceneFlow& flow, uint64_t cycle);

// The readings of the flow at its current cycle; the blobs are measured only when
// `measure` is true (a blob count of 0 and an NG verdict otherwise).
FlowReadings takeReadings(const SceneFlow& flow, bool measure);

// Readings whose texts are as long as they can ever be, for size checks.
FlowReadings widestReadings(const SceneFlow& flow);

// Whether `text` holds a placeholder that needs the blobs measured.
bool needsMeasurement(const std::string& text);

// `text` with each placeholder replaced by its reading.
std::string expandReadings(const std::string& text, const FlowReadings& readings);

// How many bytes `text` can grow by when its placeholders expand.
size_t placeholderGrowth(const std::string& text);

}  // namespace sim
