// What the value tools share: the key filter, the limit argument and the way
// numbers are written in texts.
#pragma once

#include <cstdint>
#include <opencv2/core/persistence.hpp>
#include <string>

#include "bridge/snapshot.h"
#include "tools/tool_result.h"

namespace tools {

constexpr int32_t kDefaultValueLimit = 200;
constexpr int32_t kMaxValueLimit = 1000;

// "limit" of `arguments`: a number truncated toward zero and clamped to 1..1000;
// 200 when absent or unusable.
int32_t readValueLimit(const cv::FileNode& arguments);

// An empty filter matches everything; otherwise the key or else the label must
// contain it, byte for byte.
bool valueMatches(const bridge::LiveValue& value, const std::string& filter);

// The refusal of a "key_contains" too long for the JSON reader.
ToolResult tooLongFilterResult();

// The refusal of a "key_contains" that the JSON reader cannot carry as it is.
ToolResult uncarriedFilterResult();

// General notation with 6 significant digits, as a default C++ stream writes it.
std::string formatNumber(double value);

}  // namespace tools
