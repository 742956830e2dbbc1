// vision_sample_values (with --trends): matching values sampled over some
// seconds, returned as series, a one-line summary and a line chart.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <optional>

#include "tools/server_context.h"
#include "tools/tool_result.h"
#include "tools/tool_table.h"
#include "tools/value_sampler.h"

namespace tools {

constexpr int32_t kDefaultSampleSeconds = 10;
constexpr int32_t kMaxSampleSeconds = 30;
constexpr int32_t kDefaultSampleEveryMs = 200;
// The vision application publishes a snapshot about every 100 ms: sampling
// faster only repeats values.
constexpr int32_t kMinSampleEveryMs = 100;

// Its row for "tools/list" and dispatch; its handler samples without progress
// and is never cancelled. It takes the server lock itself, once per sample.
extern const Tool kSampleValuesTool;

// The plan that `arguments` ask for: "seconds" truncated and clamped to 1..30,
// "every_ms" to kMinSampleEveryMs..the whole time. Absent or not a number: the
// defaults. (The filter is taken with readValueFilter, which may refuse it.)
SamplePlan readSamplePlan(const cv::FileNode& arguments);

// Samples and answers; nothing (std::nullopt) when `hooks` cancelled it: a
// cancelled request gets no answer.
std::optional<ToolResult> sampleValuesTool(ServerContext& context, const cv::FileNode& arguments,
                                           const SampleHooks& hooks);

}  // namespace tools
