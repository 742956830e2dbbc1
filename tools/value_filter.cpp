/*
 * Turns the arguments of a value read into a checked ValueQuery and refreshes the link before the
 * read. beginValueRead runs the steps in order, and an empty optional from it or from
 * readValueFilter means "go on", while a filled one is the finished answer for the client. The
 * limit is clamped, never refused.
 */
#include "tools/value_filter.h"

#include <locale>
#include <sstream>

#include "bridge/reader_text/reader_text.h"
#include "tools/arguments.h"
#include "tools/timing.h"

namespace tools {

namespace {

ToolResult tooLongFilterResult() {
  return textResult("参数 key_contains 无效：文本超过 " +
                        std::to_string(bridge::reader_text::kMaxReaderString) + " 字节。",
                    true);
}

ToolResult uncarriedFilterResult() {
  return textResult(
      "参数 key_contains 无效：文本含 U+0000，或以 U+0001 或 $base64$ 开头，无法原样读取。", true);
}

}  // namespace

int32_t readValueLimit(const cv::FileNode& arguments) {
  const double limit = readNumber(member(arguments, "limit"), kDefaultValueLimit);
  // Clamping before the conversion keeps huge values defined: they end at 1000.
  if (limit >= kMaxValueLimit) return kMaxValueLimit;
  // Zero, negative numbers and fractions below 1 all become 1; above that the cast drops the
  // fraction, so 2.9 gives 2.
  if (limit < 1) return 1;
  return static_cast<int32_t>(limit);
}

bool valueMatches(const bridge::LiveValue& value, const std::string& filter) {
  return filter.empty() || value.key.find(filter) != std::string::npos ||
         value.label.find(filter) != std::string::npos;
}

std::optional<ToolResult> readValueFilter(const cv::FileNode& arguments, std::string* filter) {
  StringValue text = readText(member(arguments, "key_contains"));
  // Too long to read is not "no filter": that would take every value.
  switch (text.problem) {
    case StringProblem::too_long:
      return tooLongFilterResult();
    case StringProblem::uncarried:
      return uncarriedFilterResult();
    case StringProblem::none:
      break;
  }
  *filter = std::move(text.text);
  // *filter is written only on this accepting path; a refusal leaves it as it was.
  return std::nullopt;
}

std::optional<ToolResult> beginValueRead(ServerContext& context, const cv::FileNode& arguments,
                                         ValueQuery* query) {
  bridge::VisionLink& link = context.link;
  // The refresh comes first, so without a connection the client hears of that even if its filter
  // is unusable too.
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link);

  if (std::optional<ToolResult> refused = readValueFilter(arguments, &query->filter)) {
    return refused;
  }
  query->limit = readValueLimit(arguments);
  return std::nullopt;
}

std::string formatNumber(double value) {
  std::ostringstream text;
  // The classic locale keeps "." as the decimal point and adds no digit grouping, whatever the
  // global locale is; 1234567 is written "1.23457e+06".
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

}  // namespace tools
