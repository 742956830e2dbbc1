#include "tools/flow_control.h"

#include <string>

#include "tools/arguments.h"
#include "tools/submit_command.h"
#include "tools/timing.h"

namespace tools {
namespace {

const char* actionLabel(bridge::CommandAction action) {
  switch (action) {
    case bridge::CommandAction::run_once:
      return "单次运行";
    case bridge::CommandAction::start:
      return "连续启动";
    case bridge::CommandAction::stop:
      return "停止";
    default:
      return "";
  }
}

}  // namespace

int32_t readFlow(const cv::FileNode& arguments) {
  const double flow = readNumber(member(arguments, "flow"), 0);
  if (flow >= 1 && flow < 2147483648.0) return static_cast<int32_t>(flow);
  return 0;
}

ToolResult flowControl(ServerContext& context, bridge::CommandAction action,
                       const cv::FileNode& arguments) {
  if (!context.options.control_enabled) {
    return textResult("控制接口默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。",
                      true);
  }
  if (!readBool(member(arguments, "confirm"))) {
    return textResult("此操作会改变现场运行状态。请重新调用并传入 confirm=true。", true);
  }
  bridge::VisionLink& link = context.link;
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link.status_text);

  const int32_t flow = readFlow(arguments);
  const auto reply = submitCommand(link, action, flow, std::string(), 0);
  const std::string label = actionLabel(action);
  if (!reply) {
    return textResult(
        "视觉命令未在 900ms 内获得确认；不能把排队视为已执行。状态：" + link.status_text, true);
  }
  if (!reply->accepted) {
    return textResult(label + "命令被 Lumetra 拒绝：" + reply->message, true);
  }
  return textResult(label + "已由 Lumetra 确认；流程=" + std::to_string(flow) +
                    "。确认不等于 PLC/IO 物理反馈。");
}

}  // namespace tools
