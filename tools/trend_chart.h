// The picture of sampled values: one coloured line per key over time, with
// axes, a legend, and gaps where a sample was invalid or missing.
#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core/mat.hpp>

#include "tools/value_sampler.h"

namespace tools {

constexpr int kTrendChartWidth = 1200;
constexpr int kTrendChartHeight = 675;

// The line colours in series order (B, G, R), distinct from each other, from the
// background, the grid and the text.
extern const std::array<cv::Vec3b, kMaxSampledSeries> kTrendColours;

// The area inside the axes where the lines are drawn, in chart pixels.
struct PlotArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
PlotArea trendPlotArea();

// A kTrendChartWidth × kTrendChartHeight BGR picture of the run's series.
cv::Mat drawTrendChart(const SampleRun& run);

}  // namespace tools
