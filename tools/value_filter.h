// What the value tools share: the key filter, the limit argument, the steps before
// a read and the way numbers are written in texts.
#pragma once

#include <cstdint>
#include <opencv2/core/persistence.hpp>
#include <optional>
#include <string>

#include "bridge/snapshot.h"
#include "tools/server_context.h"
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

// "key_contains" of `arguments` into *filter (empty when absent); or the answer
// that refuses a filter the request could not carry whole (too long for the JSON
// reader, or one it cannot carry as it is).
std::optional<ToolResult> readValueFilter(const cv::FileNode& arguments, std::string* filter);

// What a value reader reads by.
struct ValueQuery {
  std::string filter;  // "key_contains"; empty matches every value
  int32_t limit = kDefaultValueLimit;
};

// The prelude of vision_read_values and vision_read_snapshot: refreshes the link,
// then takes "key_contains" and "limit" into *query. Nothing when the read may
// go ahead on the link's fresh snapshot; else the answer that refuses it (not
// connected, or a filter the reader could not give whole).
std::optional<ToolResult> beginValueRead(ServerContext& context, const cv::FileNode& arguments,
                                         ValueQuery* query);

// General notation with 6 significant digits, as a default C++ stream writes it.
std::string formatNumber(double value);

}  // namespace tools
