/*
 * Lists the snapshot's values that pass the filter as text lines, in snapshot order and up to the
 * limit; beginValueRead has to run first, as it fills in the query or supplies the refusal.
 */
#include "tools/read_values.h"

#include <optional>
#include <string>

#include "tools/exact_number.h"
#include "tools/value_filter.h"

namespace tools {

ToolResult readValues(ServerContext& context, const cv::FileNode& arguments) {
  ValueQuery query;
  if (std::optional<ToolResult> refusal = beginValueRead(context, arguments, &query)) {
    return *refusal;
  }

  std::string text;
  int32_t listed = 0;
  for (const bridge::LiveValue& value : context.link.snapshot.values) {
    if (!valueMatches(value, query.filter)) continue;
    // Tested only once a further match turns up, so with a limit of 3 and exactly three matches
    // the notice does not appear.
    if (listed == query.limit) {
      text += "已达到返回上限 " + std::to_string(query.limit) + "。\n";
      break;
    }
    ++listed;
    text += value.key + " = ";
    // Kinds other than text and JSON are printed from the numeric field, unknown ones included.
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
