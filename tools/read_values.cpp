#include "tools/read_values.h"

#include <string>

#include "tools/arguments.h"
#include "tools/exact_number.h"
#include "tools/timing.h"
#include "tools/value_filter.h"

namespace tools {

ToolResult readValues(ServerContext& context, const cv::FileNode& arguments) {
  bridge::VisionLink& link = context.link;
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link);

  const std::string filter = readString(member(arguments, "key_contains"));
  // Too long to read is not "no filter": that would list every value.
  if (isTooLong(filter)) return tooLongFilterResult();
  if (isUncarried(filter)) return uncarriedFilterResult();
  const int32_t limit = readValueLimit(arguments);

  std::string text;
  int32_t listed = 0;
  for (const bridge::LiveValue& value : link.snapshot.values) {
    if (!valueMatches(value, filter)) continue;
    if (listed == limit) {
      text += "已达到返回上限 " + std::to_string(limit) + "。\n";
      break;
    }
    ++listed;
    text += value.key + " = ";
    const bool textual =
        value.value_kind == bridge::kTextValue || value.value_kind == bridge::kJsonValue;
    text += textual ? value.text : numberForText(value.value, context.options.exact_numbers);
    text += " | " + value.label + " | " + (value.valid ? "有效" : "无效");
    if (value.writable) text += " | 可写";
    text += "\n";
  }
  if (listed == 0) text = "没有匹配的实时变量。\n";
  return textResult(std::move(text));
}

}  // namespace tools
