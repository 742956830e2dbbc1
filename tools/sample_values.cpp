/*
 * Turns a request for a time series into one answer: JSON points, a one-line summary and a chart
 * image. The arguments become a SamplePlan, the filter is read into it and may refuse the call,
 * and sampleValues then produces a SampleRun from which all three outputs are built. The run's
 * flags are checked before its data is used, so a cancelled, busy or unconnected run reaches no
 * formatter. plainHandler adapts this path to the handler signature of the tool table.
 */
#include "tools/sample_values.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

#include "bridge/json_escape.h"
#include "platform/platform.h"
#include "tools/arguments.h"
#include "tools/exact_number.h"
#include "tools/image_item.h"
#include "tools/trend_chart.h"
#include "tools/value_filter.h"

namespace tools {
namespace {

constexpr char kBusyText[] =
    "同一视觉程序目录上的另一个 varnix 正在使用与 Lumetra 的连接，2 秒内未轮到本次调用；"
    "未采样。请稍后重试。";

constexpr ToolHints kReadOnly{true, false, true, false, false};

// Must stay in step with seriesJson, which writes these keys by hand. "value" admits null because
// an invalid point has no number to give.
const char* const kSampleSeriesSchema =
    R"({"type":"object","properties":{"seconds":{"type":"integer"},"everyMs":{"type":"integer"},)"
    R"("planned":{"type":"integer"},"taken":{"type":"integer"},"missed":{"type":"integer"},)"
    R"("truncated":{"type":"boolean"},)"
    R"("series":{"type":"array","items":{"type":"object","properties":{)"
    R"("key":{"type":"string"},"label":{"type":"string"},)"
    R"("points":{"type":"array","items":{"type":"object","properties":{)"
    R"("ms":{"type":"integer"},"value":{"type":["number","null"]},"valid":{"type":"boolean"}},)"
    R"("required":["ms","value","valid"]}}},"required":["key","label","points"]}}},)"
    R"("required":["seconds","everyMs","planned","taken","missed","truncated","series"]})";

// Passes empty hooks. The table's signature has no room for "no answer", so an empty optional
// becomes an error text here.
ToolResult plainHandler(ServerContext& context, const cv::FileNode& arguments) {
  std::optional<ToolResult> result = sampleValuesTool(context, arguments, SampleHooks{});
  return result ? std::move(*result) : textResult("采样已取消。", true);
}

// Compares as double before the cast, because converting something like 1e300 to int32_t is
// undefined. Within the range the fraction is dropped: 2.9 gives 2.
int32_t clampedWhole(const cv::FileNode& node, int32_t fallback, int32_t low, int32_t high) {
  const double value = readNumber(node, fallback);
  if (value >= high) return high;
  if (value <= low) return low;
  return static_cast<int32_t>(value);
}

// Numbers here go through exactNumberText whatever the exact_numbers option says; that option
// reaches just the summary line. Keys and labels pass through jsonString, so quotes in them cannot
// break the document.
std::string seriesJson(const SampleRun& run, const SamplePlan& plan) {
  std::string json =
      "{\"seconds\":" + std::to_string(plan.seconds) +
      ",\"everyMs\":" + std::to_string(plan.every_ms) +
      ",\"planned\":" + std::to_string(run.planned) + ",\"taken\":" + std::to_string(run.taken) +
      ",\"missed\":" + std::to_string(run.missed) +
      ",\"truncated\":" + (run.matching > run.series.size() ? "true" : "false") + ",\"series\":[";
  for (size_t s = 0; s < run.series.size(); ++s) {
    const SampleSeries& series = run.series[s];
    if (s > 0) json += ",";
    json += "{\"key\":" + bridge::jsonString(series.key) +
            ",\"label\":" + bridge::jsonString(series.label) + ",\"points\":[";
    for (size_t i = 0; i < series.points.size(); ++i) {
      const SamplePoint& point = series.points[i];
      if (i > 0) json += ",";
      // An invalid point keeps its time and gets null, so the gap stays visible at its place in
      // the series.
      json += "{\"ms\":" + std::to_string(point.ms) +
              ",\"value\":" + (point.valid ? exactNumberText(point.value) : "null") +
              ",\"valid\":" + (point.valid ? "true" : "false") + "}";
    }
    json += "]}";
  }
  return json + "]}";
}

// Statistics cover valid points alone: 2, an invalid one and 4 give min=2 max=4 mean=3 last=4,
// followed by a count of 1 invalid sample.
std::string summaryLine(const SampleRun& run, const SamplePlan& plan, bool exact) {
  std::string text = "采样 " + std::to_string(run.taken) + " 次（" + std::to_string(plan.seconds) +
                     " 秒，每 " + std::to_string(plan.every_ms) + " ms";
  if (run.missed > 0) text += "，" + std::to_string(run.missed) + " 次未连接";
  text += "）";
  for (const SampleSeries& series : run.series) {
    // The infinities let the first valid value replace both bounds. They are not printed, since a
    // series without valid points leaves the loop turn early.
    double low = INFINITY, high = -INFINITY, sum = 0, last = 0;
    int32_t valid = 0;
    for (const SamplePoint& point : series.points) {
      if (!point.valid) continue;
      low = std::min(low, point.value);
      high = std::max(high, point.value);
      sum += point.value;
      last = point.value;
      ++valid;
    }
    text += "；" + series.key + ": ";
    // Also keeps the mean below from dividing by zero.
    if (valid == 0) {
      text += "无有效样本";
      continue;
    }
    text += "min=" + numberForText(low, exact) + " max=" + numberForText(high, exact) +
            " mean=" + numberForText(sum / valid, exact) + " last=" + numberForText(last, exact);
    if (valid < static_cast<int32_t>(series.points.size())) {
      text += " 无效 " + std::to_string(series.points.size() - static_cast<size_t>(valid)) + " 次";
    }
  }
  // With 11 matching variables and 8 sampled, the line reports 3 left out.
  if (run.matching > run.series.size()) {
    text += "；另有 " + std::to_string(run.matching - run.series.size()) + " 项匹配未采样（最多 " +
            std::to_string(kMaxSampledSeries) + " 项）";
  }
  return text + "。";
}

// The chart as the image item of --image-content: scaled and encoded the same way.
bool attachChart(const SampleRun& run, const ServerOptions& options, ToolResult* result) {
  // The chart is three-channel BGR, while PreviewFrame is filled with four bytes per pixel, hence
  // the conversion before encoding.
  const cv::Mat chart = drawTrendChart(run);
  bridge::PreviewFrame frame;
  frame.width = chart.cols;
  frame.height = chart.rows;
  frame.pixels.resize(static_cast<size_t>(chart.cols) * chart.rows * 4);
  // A header over frame.pixels, not a copy, so the vector must have its final size first. cvtColor
  // keeps this buffer because size and type already match; with another type it would allocate its
  // own and leave the frame unfilled.
  cv::Mat bgra(chart.rows, chart.cols, CV_8UC4, frame.pixels.data());
  cv::cvtColor(chart, bgra, cv::COLOR_BGR2BGRA);
  ImageItem item;
  // The result is touched after both encoding steps succeed, so a failure leaves it without a
  // half-set image.
  if (!encodeImageItem(frame, options.image_max_edge, options.image_format, &item)) return false;
  std::string base64;
  if (!platform::appendBase64(item.bytes.data(), item.bytes.size(), &base64)) return false;
  result->image_base64 = std::move(base64);
  result->image_mime_type = item.mime_type;
  return true;
}

}  // namespace

// The bounds in the input schema tell the client what to send; the handler does not depend on
// them, since readSamplePlan clamps what arrives.
const Tool kSampleValuesTool = {
    "vision_sample_values",
    "在一段时间内（seconds 秒，默认 10，最多 30）每隔 every_ms 毫秒（默认 200）采样匹配 "
    "key_contains 的数值变量（最多 8 项），返回各项的时间序列、最小/最大/平均/最新值一行摘要和一张"
    "折线图；无效样本显示为断开。只读。",
    R"({"type":"object","properties":{"key_contains":{"type":"string"},)"
    R"("seconds":{"type":"number","minimum":1,"maximum":30},)"
    R"("every_ms":{"type":"number","minimum":100}}})",
    kReadOnly,
    plainHandler,
    "数值趋势",
    kSampleSeriesSchema};

SamplePlan readSamplePlan(const cv::FileNode& arguments) {
  SamplePlan plan;
  // Seconds must be settled first, as they cap the interval: 2 seconds with every_ms 5000 gives
  // 2000. At the minimum of 1 second the cap is 1000, still above kMinSampleEveryMs.
  plan.seconds =
      clampedWhole(member(arguments, "seconds"), kDefaultSampleSeconds, 1, kMaxSampleSeconds);
  plan.every_ms = clampedWhole(member(arguments, "every_ms"), kDefaultSampleEveryMs,
                               kMinSampleEveryMs, plan.seconds * 1000);
  return plan;
}

std::optional<ToolResult> sampleValuesTool(ServerContext& context, const cv::FileNode& arguments,
                                           const SampleHooks& hooks) {
  SamplePlan plan = readSamplePlan(arguments);
  // A refused filter ends the call before any sampling time is spent.
  if (std::optional<ToolResult> refused = readValueFilter(arguments, &plan.filter)) {
    return refused;
  }

  const SampleRun run = sampleValues(context.link, plan, hooks);
  // Cancellation comes first because it overrides any other answer. Busy and unconnected runs are
  // told apart next, so that an empty series list afterwards means nothing matched, which is not
  // an error.
  if (run.cancelled) return std::nullopt;
  if (run.busy_at_start) return textResult(kBusyText, true);
  if (!run.connected_at_start) return notConnectedResult(context.link);
  if (run.series.empty()) return textResult("没有匹配的数值变量。\n");

  ToolResult result = structuredResult(summaryLine(run, plan, context.options.exact_numbers),
                                       seriesJson(run, plan));
  // A chart that cannot be encoded costs a note in the text; the series and summary are still
  // returned as a success.
  if (!attachChart(run, context.options, &result)) result.text += "\n折线图编码失败。";
  return result;
}

}  // namespace tools
