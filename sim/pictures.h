// The live images the simulator publishes, drawn with OpenCV's drawing functions
// for what each source stands for (see Picture in sim/scene.h). Every picture
// moves with the cycle count, carries a small "F{flow} N{node} #{cycle}" stamp in
// its top-left corner, and keeps the top-left pixel at (cycle * 8 mod 256, 0,
// flow * 80 + node * 24 mod 256, 255) so that consecutive cycles differ in the
// first bytes.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "sim/readings.h"
#include "sim/scene.h"

namespace sim {

// The colour (blue, green, red) of the blobs' pixels in the blobs picture; no
// other pixel of that picture has it.
const cv::Scalar kBlobFill(255, 0, 255);

struct PictureRequest {
  int32_t flow = 0;
  int32_t node = 0;
  int32_t width = 0;
  int32_t height = 0;
  Picture picture = Picture::card;
  double noise = 0;       // standard deviation of the sensor noise, grey levels
  FlowReadings readings;  // of the flow; its cycle is the picture's
};

// Width x height pixels, 4 bytes each in blue, green, red, alpha order, rows from
// the top. Sizes outside 1 to 2048 give an empty buffer. The sensor noise is the
// same for the same flow, node and cycle, and lies on the camera's view only,
// under the drawn overlays.
std::vector<uint8_t> drawPicture(const PictureRequest& request);

}  // namespace sim
