#include "tools/value_filter.h"

#include <locale>
#include <sstream>

#include "bridge/json_long_strings.h"
#include "tools/arguments.h"
#include "tools/timing.h"

namespace tools {

int32_t readValueLimit(const cv::FileNode& arguments) {
  const double limit = readNumber(member(arguments, "limit"), kDefaultValueLimit);
  // Clamping before the conversion keeps huge values defined: they end at 1000.
  if (limit >= kMaxValueLimit) return kMaxValueLimit;
  if (limit < 1) return 1;
  return static_cast<int32_t>(limit);
}

bool valueMatches(const bridge::LiveValue& value, const std::string& filter) {
  return filter.empty() || value.key.find(filter) != std::string::npos ||
         value.label.find(filter) != std::string::npos;
}

ToolResult tooLongFilterResult() {
  return textResult(
      "参数 key_contains 无效：文本超过 " + std::to_string(bridge::kMaxReaderString) + " 字节。",
      true);
}

ToolResult uncarriedFilterResult() {
  return textResult(
      "参数 key_contains 无效：文本含 U+0000，或以 U+0001 或 $base64$ 开头，无法原样读取。", true);
}

std::optional<ToolResult> beginValueRead(ServerContext& context, const cv::FileNode& arguments,
                                         ValueQuery* query) {
  bridge::VisionLink& link = context.link;
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link);

  const std::string filter = readString(member(arguments, "key_contains"));
  // Too long to read is not "no filter": that would list every value.
  if (isTooLong(filter)) return tooLongFilterResult();
  if (isUncarried(filter)) return uncarriedFilterResult();
  query->filter = filter;
  query->limit = readValueLimit(arguments);
  return std::nullopt;
}

std::string formatNumber(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

}  // namespace tools
