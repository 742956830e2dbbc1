#include "tools/write_parameter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "bridge/request.h"
#include "tools/arguments.h"
#include "tools/control_record.h"
#include "tools/exact_number.h"
#include "tools/human_approval.h"
#include "tools/outcome_text.h"
#include "tools/submit_command.h"
#include "tools/timing.h"

namespace tools {
namespace {

constexpr char kUnconfirmedText[] = "参数写入未在 900ms 内获得确认；不能把排队视为已生效。";
constexpr char kWithdrawnText[] = "写入已撤回，之后不会生效。";
constexpr char kUncarriableKeyText[] =
    "参数 key 无法经请求通道原样传给 Lumetra（含单引号、控制字符或无效 UTF-8，首尾均为双引号，"
    "或长度达到 4096 字节）；写入未发送。";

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
  int64_t started = context.call_started_us;
  if (!context.options.control_enabled) {
    return textResult("参数写入默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。",
                      true);
  }
  if (!readBool(member(arguments, "confirm"))) {
    return textResult("参数写入会改变工程的现场行为。请重新调用并传入 confirm=true。", true);
  }
  const StringValue read_key = readText(member(arguments, "key"));
  // A key that the JSON reader cannot carry is no key that the application
  // publishes: it reads as no key.
  const std::string& key = read_key.text;
  const double value =
      readNumber(member(arguments, "value"), std::numeric_limits<double>::quiet_NaN());
  if (ControlRecord* record = controlRecord(context)) {
    if (!key.empty()) record->key = key;
    if (std::isfinite(value)) record->value = value;
  }
  if (key.empty() || !std::isfinite(value)) {
    return textResult("参数 key 或 value 无效。", true);
  }
  // Refused before it is queued: a key the request cannot carry would stop every
  // later request from being written.
  if (!bridge::requestCarriesText(key)) return textResult(kUncarriableKeyText, true);

  bridge::VisionLink& link = context.link;
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link);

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

  const Approval approval =
      seekApproval(context, {"vision_write_parameter", "写入参数 " + key + " = " + fixedText(value),
                             "write the parameter " + key + " = " + fixedText(value)});
  if (approval.refusal) return *approval.refusal;
  // The time a person took to approve is not the application's.
  if (approval.asked) started = approval.answered_us;

  std::string refusal;
  if (!mayQueueCommand(context, &refusal)) return textResult(refusal, true);
  const CommandOutcome outcome = submitCommand(link, bridge::CommandAction::write_parameter, 0, key,
                                               value, started + kControlCallLimitMs * 1000,
                                               [&context] { return context.host.cancelled(); });
  return outcomeResult(
      context, outcome,
      {kUnconfirmedText, kWithdrawnText, "参数写入被 Lumetra 拒绝：",
       "参数写入已由 Lumetra 确认：" + key + " = " +
           (context.options.exact_numbers ? exactNumberText(value) : fixedText(value)) +
           "。请读取 vision_read_values 确认后续数值。"});
}

}  // namespace tools
