/*
 * Paints a SampleRun into one BGR image. valueRange picks the vertical scale from the valid
 * points, trendPlotArea fixes the pixel frame, and two lambdas in drawTrendChart turn milliseconds
 * and values into pixels for the grid and the lines alike. Painting goes grid, frame, lines,
 * legend, and later strokes cover earlier ones, so the data stays visible over the grid. A series
 * is tied to its legend entry by its index alone, which gives both the same colour.
 */
#include "tools/trend_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>

namespace tools {
namespace {

const cv::Scalar kBackground(255, 255, 255);
const cv::Scalar kGrid(225, 225, 225);
const cv::Scalar kAxis(60, 60, 60);
const cv::Scalar kText(30, 30, 30);
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr int kLegendRows = 4;

// Wraps round after the last colour, so an index past the table repeats a colour instead of
// reading outside it.
cv::Scalar colourOf(size_t series) {
  const cv::Vec3b& c = kTrendColours[series % kTrendColours.size()];
  return cv::Scalar(c[0], c[1], c[2]);
}

// The Hershey fonts have only ASCII: other characters show as "?", one per
// character, and long keys end in "...".
std::string legendText(const std::string& key) {
  std::string text;
  size_t characters = 0;
  for (size_t i = 0; i < key.size() && characters < 48; ++i) {
    const unsigned char byte = static_cast<unsigned char>(key[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a UTF-8 continuation byte
    text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    ++characters;
  }
  if (characters == 48) text += "...";
  return text;
}

// Four significant digits, with an exponent once the value is large or tiny: 123456 becomes
// "1.235e+05".
std::string tickText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

// Rounded tick spacing (1, 2 or 5 times a power of ten) for about `count` ticks.
double tickStep(double span, int count) {
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0}) {
    // With span 11 and count 8, raw is 1.375 and power is 1: factor 1 is too small, so the step is
    // 2. A raw of 7 fits none of the three and gets 10.
    if (factor * power >= raw) return factor * power;
  }
  return 10 * power;
}

// The vertical scale. high must lie above low: yOf divides by the difference and tickStep takes a
// logarithm of it.
struct Range {
  double low = 0;
  double high = 0;
};

Range valueRange(const SampleRun& run) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const SampleSeries& series : run.series) {
    for (const SamplePoint& point : series.points) {
      if (!point.valid) continue;
      low = std::min(low, point.value);
      high = std::max(high, point.value);
    }
  }
  // Without a valid point low is still +infinity and high -infinity, so an arbitrary non-empty
  // scale stands in and the grid can still be drawn.
  if (!(low <= high)) return {0, 1};
  // Equal values would leave a zero span, so a flat line gets room on both sides: a constant 5 is
  // drawn between 4.95 and 5.05, a constant 0 between -1e-9 and 1e-9.
  if (high - low < 1e-12 * std::max(1.0, std::fabs(high))) {
    const double pad = std::max(1e-9, std::fabs(high) * 0.01);
    return {low - pad, high + pad};
  }
  const double pad = (high - low) * 0.05;
  return {low - pad, high + pad};
}

}  // namespace

// The length follows kMaxSampledSeries; raising that without adding rows here leaves the new
// entries black.
const std::array<cv::Vec3b, kMaxSampledSeries> kTrendColours = {{
    {180, 119, 31},   // blue
    {14, 127, 255},   // orange
    {44, 160, 44},    // green
    {40, 39, 214},    // red
    {189, 103, 148},  // purple
    {75, 86, 140},    // brown
    {194, 119, 227},  // pink
    {34, 189, 188},   // olive
}};

// The bottom is 675 - 60 - 4 * 24 = 519. Below it come the tick labels, the axis title and four
// legend rows, the last with its baseline at 653.
PlotArea trendPlotArea() {
  return {110, 30, kTrendChartWidth - 30, kTrendChartHeight - 60 - kLegendRows * 24};
}

cv::Mat drawTrendChart(const SampleRun& run) {
  cv::Mat chart(kTrendChartHeight, kTrendChartWidth, CV_8UC3, kBackground);
  const PlotArea area = trendPlotArea();
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;

  int64_t last_ms = 0;
  for (const SampleSeries& series : run.series) {
    // Points are appended in time order, so the last one is the latest.
    if (!series.points.empty()) last_ms = std::max(last_ms, series.points.back().ms);
  }
  // At least one second, since a run with a single sample at 0 ms would otherwise make xOf divide
  // by zero.
  const double seconds = std::max(1.0, static_cast<double>(last_ms) / 1000.0);
  const Range range = valueRange(run);
  auto xOf = [&](double ms) {
    return area.left + static_cast<int>(std::lround(ms / 1000.0 / seconds * width));
  };
  // Image rows grow downwards, so the value is subtracted from the bottom: low lands on row 519,
  // high on row 30.
  auto yOf = [&](double value) {
    return area.bottom -
           static_cast<int>(std::lround((value - range.low) / (range.high - range.low) * height));
  };

  // Grid and tick labels.
  const double time_step = tickStep(seconds, 8);
  // The small tolerance keeps the last tick when adding up a step such as 0.2 overshoots the end
  // by a rounding error.
  for (double t = 0; t <= seconds + 1e-9; t += time_step) {
    const int x = xOf(t * 1000.0);
    cv::line(chart, {x, area.top}, {x, area.bottom}, kGrid, 1);
    cv::putText(chart, tickText(t), {x - 10, area.bottom + 22}, kFont, 0.5, kText, 1, cv::LINE_AA);
  }
  const double value_step = tickStep(range.high - range.low, 8);
  // Starts at the first multiple of the step inside the range: for 9.5 to 20.5 the step is 2 and
  // the ticks run 10, 12, up to 20.
  for (double v = std::ceil(range.low / value_step) * value_step; v <= range.high;
       v += value_step) {
    const int y = yOf(v);
    cv::line(chart, {area.left, y}, {area.right, y}, kGrid, 1);
    // A tick at zero from an accumulated step is written "0", not "1e-17".
    const double shown = std::fabs(v) < value_step * 1e-6 ? 0.0 : v;
    cv::putText(chart, tickText(shown), {8, y + 5}, kFont, 0.5, kText, 1, cv::LINE_AA);
  }
  cv::rectangle(chart, {area.left, area.top}, {area.right, area.bottom}, kAxis, 1);
  cv::putText(chart, "time (s)", {area.right - 80, area.bottom + 44}, kFont, 0.55, kText, 1,
              cv::LINE_AA);
  cv::putText(chart, "value", {8, area.top - 10}, kFont, 0.55, kText, 1, cv::LINE_AA);

  // The lines, unsmoothed so that each keeps its exact colour; a gap wherever a
  // sample is invalid, a dot for a sample alone between gaps.
  for (size_t s = 0; s < run.series.size(); ++s) {
    const std::vector<SamplePoint>& points = run.series[s].points;
    const cv::Scalar colour = colourOf(s);
    for (size_t i = 0; i < points.size(); ++i) {
      if (!points[i].valid) continue;
      const cv::Point here(xOf(static_cast<double>(points[i].ms)), yOf(points[i].value));
      const bool joined_before = i > 0 && points[i - 1].valid;
      const bool joined_after = i + 1 < points.size() && points[i + 1].valid;
      // Each segment is drawn from its earlier point, so the last point of a joined stretch needs
      // nothing more.
      if (joined_after) {
        const cv::Point next(xOf(static_cast<double>(points[i + 1].ms)), yOf(points[i + 1].value));
        cv::line(chart, here, next, colour, 2, cv::LINE_8);
      } else if (!joined_before) {
        cv::circle(chart, here, 3, colour, cv::FILLED, cv::LINE_8);
      }
    }
  }

  // The legend under the chart, four keys to a column.
  for (size_t s = 0; s < run.series.size(); ++s) {
    // Eight series fill two columns, at x 110 and 640; a third column would start at the right
    // edge of the plot.
    const int column = static_cast<int>(s) / kLegendRows;
    const int row = static_cast<int>(s) % kLegendRows;
    const int x = area.left + column * (width / 2);
    const int y = area.bottom + 62 + row * 24;
    cv::rectangle(chart, {x, y - 12}, {x + 28, y - 4}, colourOf(s), cv::FILLED);
    cv::putText(chart, legendText(run.series[s].key), {x + 36, y}, kFont, 0.5, kText, 1,
                cv::LINE_AA);
  }
  return chart;
}

}  // namespace tools
