#include "tools/write_parameter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tools/arguments.h"
#include "tools/submit_command.h"
#include "tools/timing.h"

namespace tools {
namespace {

// "%f": fixed point, six decimals, never an exponent. The program never changes
// the C locale, so the decimal point is ".".
std::string fixedText(double value) {
  const int length = std::snprintf(nullptr, 0, "%f", value);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  const int written = std::snprintf(buffer.data(), buffer.size(), "%f", value);
  return std::string(buffer.data(), written > 0 ? static_cast<size_t>(written) : 0);
}

}  // namespace

ToolResult writeParameter(ServerContext& context, const cv::FileNode& arguments) {
  if (!context.options.control_enabled) {
    return textResult("参数写入默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。",
                      true);
  }
  if (!readBool(member(arguments, "confirm"))) {
    return textResult("参数写入会改变工程的现场行为。请重新调用并传入 confirm=true。", true);
  }
  const std::string key = readString(member(arguments, "key"));
  const double value =
      readNumber(member(arguments, "value"), std::numeric_limits<double>::quiet_NaN());
  if (key.empty() || !std::isfinite(value)) {
    return textResult("参数 key 或 value 无效。", true);
  }

  bridge::VisionLink& link = context.link;
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link.status_text);

  const bridge::LiveValue* found = nullptr;
  for (const bridge::LiveValue& live : link.snapshot.values) {
    if (live.key == key) {
      found = &live;
      break;
    }
  }
  if (found == nullptr || !found->writable) {
    return textResult("该参数不存在或不允许通过 HMI/MCP 写入：" + key, true);
  }

  const auto reply = submitCommand(link, bridge::CommandAction::write_parameter, 0, key, value);
  if (!reply) {
    return textResult(
        "参数写入未在 900ms 内获得确认；不能把排队视为已生效。状态：" + link.status_text, true);
  }
  if (!reply->accepted) {
    return textResult("参数写入被 Lumetra 拒绝：" + reply->message, true);
  }
  return textResult("参数写入已由 Lumetra 确认：" + key + " = " + fixedText(value) +
                    "。请读取 vision_read_values 确认后续数值。");
}

}  // namespace tools
