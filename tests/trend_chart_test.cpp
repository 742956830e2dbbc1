#include "tools/trend_chart.h"

#include <gtest/gtest.h>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>

#include "tools/image_item.h"
#include "tools/sample_values.h"

namespace {

using tools::kTrendColours;
using tools::SamplePoint;
using tools::SampleRun;
using tools::SampleSeries;

// Pixels of exactly `colour` inside the plot area, in columns [from_x, to_x).
int colourPixels(const cv::Mat& chart, const cv::Vec3b& colour, int from_x = 0,
                 int to_x = INT32_MAX) {
  const tools::PlotArea area = tools::trendPlotArea();
  int count = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = std::max(area.left, from_x); x <= area.right && x < to_x; ++x) {
      if (chart.at<cv::Vec3b>(y, x) == colour) ++count;
    }
  }
  return count;
}

// The mean row of `colour` inside the plot area in columns [from_x, to_x).
double meanRow(const cv::Mat& chart, const cv::Vec3b& colour, int from_x, int to_x) {
  const tools::PlotArea area = tools::trendPlotArea();
  double sum = 0;
  int count = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = from_x; x < to_x; ++x) {
      if (chart.at<cv::Vec3b>(y, x) == colour) {
        sum += y;
        ++count;
      }
    }
  }
  return count == 0 ? -1 : sum / count;
}

SampleSeries series(std::string key, std::vector<SamplePoint> points) {
  return {std::move(key), "L", std::move(points)};
}

// n points every 200 ms with value f(i); valid where v(i).
template <typename F, typename V>
std::vector<SamplePoint> points(int n, F f, V v) {
  std::vector<SamplePoint> list;
  for (int i = 0; i < n; ++i) list.push_back({int64_t{i} * 200, f(i), v(i)});
  return list;
}

TEST(TrendChart, ColoursAreDistinctAndNotGrey) {
  std::set<std::tuple<int, int, int>> seen;
  for (const cv::Vec3b& c : kTrendColours) {
    seen.insert({c[0], c[1], c[2]});
    EXPECT_FALSE(c[0] == c[1] && c[1] == c[2]);  // the grid, the axes and the text are grey
  }
  EXPECT_EQ(seen.size(), kTrendColours.size());
}

TEST(TrendChart, OneColourPerKeyAndALineWhereSamplesExist) {
  SampleRun run;
  auto always = [](int) { return true; };
  auto never = [](int) { return false; };
  run.series.push_back(series("rising", points(
                                            51, [](int i) { return i * 1.0; }, always)));
  run.series.push_back(series("falling", points(
                                             51, [](int i) { return 50.0 - i; }, always)));
  run.series.push_back(series("never.valid", points(
                                                 51, [](int) { return 0.0; }, never)));
  // Valid only in the first and the last fifth: nothing drawn between.
  run.series.push_back(
      series("gap", points(
                        51, [](int) { return 25.0; }, [](int i) { return i <= 10 || i >= 40; })));
  run.series.push_back(series("温度", points(
                                          51, [](int) { return 10.0; }, always)));

  const cv::Mat chart = tools::drawTrendChart(run);
  EXPECT_EQ(chart.cols, tools::kTrendChartWidth);
  EXPECT_EQ(chart.rows, tools::kTrendChartHeight);
  EXPECT_EQ(chart.type(), CV_8UC3);

  EXPECT_GT(colourPixels(chart, kTrendColours[0]), 500);
  EXPECT_GT(colourPixels(chart, kTrendColours[1]), 500);
  EXPECT_EQ(colourPixels(chart, kTrendColours[2]), 0);  // no sample, no line
  EXPECT_GT(colourPixels(chart, kTrendColours[4]), 500);
  // Colours of series that do not exist are nowhere, the legend included.
  for (size_t s = 5; s < kTrendColours.size(); ++s) {
    SCOPED_TRACE(s);
    int anywhere = 0;
    for (int y = 0; y < chart.rows; ++y) {
      for (int x = 0; x < chart.cols; ++x)
        anywhere += chart.at<cv::Vec3b>(y, x) == kTrendColours[s];
    }
    EXPECT_EQ(anywhere, 0);
  }

  // Time runs left to right over the plot area: 0 to 10 s.
  const tools::PlotArea area = tools::trendPlotArea();
  const int width = area.right - area.left;
  const int first_quarter = area.left + width / 4;
  const int last_quarter = area.right - width / 4;
  // Rows grow downwards: a rising line sits higher on the right.
  EXPECT_GT(meanRow(chart, kTrendColours[0], area.left, first_quarter),
            meanRow(chart, kTrendColours[0], last_quarter, area.right) + 100);
  EXPECT_LT(meanRow(chart, kTrendColours[1], area.left, first_quarter),
            meanRow(chart, kTrendColours[1], last_quarter, area.right) - 100);
  // The gap from 2 s to 8 s (with a pixel of the line ends either side).
  const int gap_from = area.left + width * 2 / 10 + 3;
  const int gap_to = area.left + width * 8 / 10 - 3;
  EXPECT_GT(colourPixels(chart, kTrendColours[3], area.left, gap_from), 50);
  EXPECT_EQ(colourPixels(chart, kTrendColours[3], gap_from, gap_to), 0);
  EXPECT_GT(colourPixels(chart, kTrendColours[3], gap_to, area.right + 1), 50);

  // The legend under the plot has a swatch for every key, also one without samples.
  for (size_t s = 0; s < run.series.size(); ++s) {
    SCOPED_TRACE(s);
    int legend = 0;
    for (int y = area.bottom + 2; y < chart.rows; ++y) {
      for (int x = 0; x < chart.cols; ++x) legend += chart.at<cv::Vec3b>(y, x) == kTrendColours[s];
    }
    EXPECT_GT(legend, 100);
  }
}

TEST(TrendChart, AFlatLineAndASingleSampleAreDrawn) {
  SampleRun run;
  run.series.push_back(series("flat", {{0, 7, true}, {200, 7, true}}));
  run.series.push_back(series("alone", {{0, 0, false}, {200, 3, true}, {400, 0, false}}));
  const cv::Mat chart = tools::drawTrendChart(run);
  EXPECT_GT(colourPixels(chart, kTrendColours[0]), 100);
  EXPECT_GT(colourPixels(chart, kTrendColours[1]), 10);  // a dot
}

// The chart as the tool hands it over decodes back to the same picture: PNG
// is lossless, so every colour survives; JPEG keeps the size.
TEST(TrendChart, EncodedAsTheImageItem) {
  SampleRun run;
  run.series.push_back(series("a", {{0, 1, true}, {1000, 2, true}}));
  const cv::Mat chart = tools::drawTrendChart(run);
  struct Case {
    tools::ImageFormat format;
    int32_t max_edge;
    int width;
    int height;
  } cases[] = {
      {tools::ImageFormat::png, 1568, 1200, 675},
      {tools::ImageFormat::jpeg, 1568, 1200, 675},
      {tools::ImageFormat::png, 600, 600, 338},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    bridge::PreviewFrame frame;
    frame.width = chart.cols;
    frame.height = chart.rows;
    frame.pixels.resize(static_cast<size_t>(chart.cols) * chart.rows * 4);
    cv::Mat bgra(chart.rows, chart.cols, CV_8UC4, frame.pixels.data());
    cv::cvtColor(chart, bgra, cv::COLOR_BGR2BGRA);
    tools::ImageItem item;
    ASSERT_TRUE(tools::encodeImageItem(frame, c.max_edge, c.format, &item));
    const cv::Mat decoded = cv::imdecode(item.bytes, cv::IMREAD_COLOR);
    EXPECT_EQ(decoded.cols, c.width);
    EXPECT_EQ(decoded.rows, c.height);
    if (c.format == tools::ImageFormat::png && c.max_edge == 1568) {
      EXPECT_EQ(cv::norm(decoded, chart, cv::NORM_INF), 0);
    }
  }
}

}  // namespace
