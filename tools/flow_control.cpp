/*
 * Handles the run once, start and stop actions on one flow or all enabled flows. flowControl
 * passes a call through its guards in a fixed order: control enabled, confirmation, a valid flow,
 * a connected link, approval, and last the audit intent. Only then does it submit the command and
 * turn the outcome into the answer; a guard that fails returns at once with nothing sent.
 */
#include "tools/flow_control.h"

#include <cmath>
#include <string>

#include "tools/arguments.h"
#include "tools/control_record.h"
#include "tools/human_approval.h"
#include "tools/outcome_text.h"
#include "tools/submit_command.h"
#include "tools/timing.h"

namespace tools {
namespace {

// The wait is spelled out in the text, so it has to be changed together with the limit.
constexpr char kUnconfirmedText[] = "视觉命令未在 900ms 内获得确认；不能把排队视为已执行。";
constexpr char kWithdrawnText[] = "命令已撤回，之后不会执行。";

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

// The act as the approval form names it.
ActDescription flowAct(bridge::CommandAction action, int32_t flow) {
  // Flow 0 is spelled out as every enabled flow, so that the person approving sees how far the act
  // reaches.
  const std::string chinese_flow = flow == 0 ? "全部已使能流程" : "流程 " + std::to_string(flow);
  const std::string english_flow =
      flow == 0 ? "every enabled flow" : "flow " + std::to_string(flow);
  switch (action) {
    case bridge::CommandAction::run_once:
      return {"vision_run_once", "单次运行 " + chinese_flow, "run " + english_flow + " once"};
    case bridge::CommandAction::start:
      return {"vision_start", "连续启动 " + chinese_flow,
              "start " + english_flow + " running continuously"};
    default:
      return {"vision_stop", "停止 " + chinese_flow, "stop " + english_flow};
  }
}

}  // namespace

bool readFlow(const cv::FileNode& arguments, int32_t* flow) {
  // A flow given as null is no flow, and least of all flow 0, every enabled flow.
  if (memberIsNull(arguments, "flow")) return false;
  const cv::FileNode node = member(arguments, "flow");
  // Null was turned away above, so this default is for a flow that was left out.
  if (node.empty() || node.isNone()) {
    *flow = 0;
    return true;
  }
  // A flow is a number: true and false are no flow, and least of all flow 0.
  if (tools::isJsonBoolean(node) || (!node.isInt() && !node.isReal())) return false;
  const double value = static_cast<double>(node);
  // Written as !(value >= 0) so that NaN is refused too. 0.5 is refused because the cast would
  // make it 0, while 1.9 passes and becomes 1; 2147483648 would overflow the cast.
  if (!(value >= 0) || value >= 2147483648.0 || (value > 0 && value < 1)) return false;
  *flow = static_cast<int32_t>(value);
  return true;
}

std::string flowRefusal(const cv::FileNode& arguments) {
  const cv::FileNode node = member(arguments, "flow");
  std::string shown;
  // Maps and sequences are only hinted at, which keeps the refusal short whatever they contain.
  if (node.isMap()) {
    shown = "{…}";
  } else if (node.isSeq()) {
    shown = "[…]";
  } else if (tools::isJsonBoolean(node)) {
    shown = tools::readBool(node) ? "true" : "false";
  } else if (node.isReal() && !std::isfinite(static_cast<double>(node))) {
    shown = static_cast<double>(node) < 0 ? "-∞" : "∞";
  } else {
    shown = echoId(node);
  }
  return "参数 flow 无效：" + shown +
         "。flow 必须是 0（全部已使能流程）或 1 到 2147483647 的流程号；命令未发送。";
}

ToolResult flowControl(ServerContext& context, bridge::CommandAction action,
                       const cv::FileNode& arguments) {
  int64_t started = context.call_started_us;
  if (!context.options.control_enabled) {
    return textResult("控制接口默认关闭。请由现场工程师使用 --enable-control 明确启动 MCP 服务。",
                      true);
  }
  if (!readBool(member(arguments, "confirm"))) {
    return textResult("此操作会改变现场运行状态。请重新调用并传入 confirm=true。", true);
  }
  int32_t flow = 0;
  if (!readFlow(arguments, &flow)) return textResult(flowRefusal(arguments), true);
  // Noted as soon as it is known, so that a refusal further down is still recorded with its flow.
  if (ControlRecord* record = controlRecord(context)) record->flow = flow;
  bridge::VisionLink& link = context.link;
  // Comes before the approval, so nobody is asked about a command that has no application to go
  // to.
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link);

  const Approval approval = seekApproval(context, flowAct(action, flow));
  if (approval.refusal) return *approval.refusal;
  // The time a person took to approve is not the application's.
  if (approval.asked) started = approval.answered_us;

  std::string refusal;
  // Last before submitCommand: the intent line names the id the queue will give next, so no other
  // command may be queued in between.
  if (!mayQueueCommand(context, &refusal)) return textResult(refusal, true);
  // The deadline is in microseconds, hence the factor 1000, and runs from the call's start or, if
  // a person was asked, from the answer.
  const CommandOutcome outcome =
      submitCommand(link, action, flow, std::string(), 0, started + kControlCallLimitMs * 1000,
                    [&context] { return context.host.cancelled(); });
  const std::string label = actionLabel(action);
  return outcomeResult(context, outcome,
                       {kUnconfirmedText, kWithdrawnText, label + "命令被 Lumetra 拒绝：",
                        label + "已由 Lumetra 确认；流程=" + std::to_string(flow) +
                            "。确认不等于 PLC/IO 物理反馈。"});
}

}  // namespace tools
