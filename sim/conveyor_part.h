// The part that flow pictures show: a light plate with dark holes riding a
// conveyor, placed and shaped by the cycle count, and the blobs measured on it.
// Everything is drawn in a 640 x 480 reference frame scaled to the picture, so
// every size shows the same scene.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace sim {

// Holes in every part; a part showing another count is judged NG.
constexpr int32_t kPartBlobs = 3;

struct Blob {
  int32_t area = 0;  // pixels
  cv::Rect box;
  cv::Point2d centre;
};

struct BlobMeasurement {
  cv::Mat mask;             // 8-bit, 255 on the blobs' pixels
  std::vector<Blob> blobs;  // left to right
  int64_t total_area = 0;
};

// Draws the conveyor and the part of `cycle` into an 8-bit grey image.
void drawConveyorPart(cv::Mat& grey, uint64_t cycle);

// The holes of the part of `cycle` in a picture of the given size, found as the
// 8-connected components of the pixels drawConveyorPart paints as holes.
BlobMeasurement measureBlobs(int32_t width, int32_t height, uint64_t cycle);

// "OK" when the measurement found kPartBlobs blobs, else "NG".
const char* verdictOf(int32_t blob_count);

}  // namespace sim
