/*
 * Puts a control call's act before a person through the host's form and turns what comes back into
 * leave to go on or a finished refusal. seekApproval first settles whether anyone is asked, gives
 * up the turn on the link while the form is open, then takes the turn again and refreshes the link
 * before the call may proceed. Whichever way it ends, the approval result goes into the audit
 * record if the call has one. The other functions build the form's message and the answers for
 * calls the host cancelled.
 */
#include "tools/human_approval.h"

#include "platform/platform.h"
#include "tools/control_record.h"
#include "tools/timing.h"

namespace tools {
namespace {

constexpr char kNotAskableText[] =
    "本服务以 --human-approval required 启动：每次现场操作都须由人批准，但当前主机不支持询问用户"
    "（MCP elicitation）；命令未发送。";
constexpr char kDeclinedText[] =
    "现场操作未获批准：批准表单被拒绝，或提交时未勾选批准；命令未发送。";
constexpr char kFormCancelledText[] = "现场操作未获批准：批准表单被取消；命令未发送。";
// The 120 seconds are kApprovalWaitMs (120000 ms) written out by hand, so the two must change
// together.
constexpr char kTimedOutText[] = "现场操作未获批准：120 秒内没有回答批准表单；命令未发送。";
constexpr char kFailedText[] = "现场操作未获批准：主机对批准表单回答了错误；命令未发送。";
constexpr char kTurnLostText[] =
    "已获批准，但同一视觉程序目录上的另一个 varnix 正在使用与 Lumetra 的连接，未能轮到本次调用；"
    "命令未发送。请重新调用。";
constexpr char kProjectSwitchedText[] =
    "批准期间 Lumetra 的工程已切换，批准的操作不适用于现在的工程；命令未发送。请重新调用。";

// Results without a case of their own get the wording for a failed form, approved among them, so
// the caller has to rule that out first.
const char* refusalText(ApprovalResult result) {
  switch (result) {
    case ApprovalResult::declined:
      return kDeclinedText;
    case ApprovalResult::cancelled:
      return kFormCancelledText;
    case ApprovalResult::timed_out:
      return kTimedOutText;
    case ApprovalResult::not_askable:
      return kNotAskableText;
    default:
      return kFailedText;
  }
}

void noteApproval(ServerContext& context, ApprovalResult result) {
  if (ControlRecord* record = controlRecord(context)) record->approval = result;
}

}  // namespace

const char* notAskableText() { return kNotAskableText; }

std::string approvalMessage(const ActDescription& act, const std::string& project,
                            const std::string& vision_directory) {
  return "是否批准现场操作：" + act.chinese + "（" + act.tool + "）？工程：" + project +
         "；视觉程序目录：" + vision_directory +
         "。批准后命令才会发送给 Lumetra。\nApprove this act on the line: " + act.english + " (" +
         act.tool + ")? Project: " + project + "; vision directory: " + vision_directory +
         ". The command is sent to Lumetra only once approved.";
}

ToolResult cancelledByHostResult(bool command_sent) {
  ToolResult result = textResult(command_sent ? "主机已取消本次调用；命令已撤回，之后不会执行。"
                                              : "主机已取消本次调用；命令未发送。",
                                 true);
  result.cancelled_by_host = true;
  return result;
}

ToolResult hostCancelled(ServerContext& context, const CommandOutcome& outcome) {
  if (ControlRecord* record = controlRecord(context)) record->cancelled_by_host = true;
  // Without a reply the command counts as withdrawn. With one, the error flag follows the
  // application's answer: an accepted act is no error, although the call was cancelled.
  if (!outcome.reply) return cancelledByHostResult(true);
  // The application answered before the withdrawal reached it: the record says so.
  ToolResult result =
      textResult(std::string("主机已取消本次调用，但 Lumetra 在撤回前已") +
                     (outcome.reply->accepted ? "确认执行：" : "拒绝：") + outcome.reply->message,
                 !outcome.reply->accepted);
  result.cancelled_by_host = true;
  return result;
}

Approval seekApproval(ServerContext& context, const ActDescription& act) {
  Approval approval;
  const HumanApproval mode = context.options.human_approval;
  // Under preferred, a host that cannot ask leaves the act to the model's own confirmation; under
  // required, the same host leads to the refusal below.
  if (mode == HumanApproval::off ||
      (mode == HumanApproval::preferred && !context.host.can_ask_person)) {
    noteApproval(context, ApprovalResult::model_confirm_only);
    return approval;
  }
  if (!context.host.can_ask_person || !context.host.ask_approval) {
    noteApproval(context, ApprovalResult::not_askable);
    approval.refusal = textResult(kNotAskableText, true);
    return approval;
  }

  bridge::VisionLink& link = context.link;
  // Copied before the form opens, because the refresh after the answer may change the snapshot.
  // With 7 here and 8 afterwards the act is refused, even if the project's name is the same.
  const uint64_t epoch = link.snapshot.epoch;
  approval.asked = true;
  // Other servers on the directory are not held up while a person reads the form.
  const bool had_turn = link.server_lock.held;
  if (had_turn) link.server_lock.release();
  const ApprovalResult result = context.host.ask_approval(
      approvalMessage(act, link.snapshot.project,
                      platform::pathToUtf8(context.options.vision_directory)),
      kApprovalWaitMs);
  // Read before the turn wait and the refresh, so the time those take counts as time after the
  // answer.
  approval.answered_us = link.clock.monotonic_microseconds();
  // Tested before the person's answer is looked at: a cancelled call stays refused even if the
  // form came back approved.
  if (context.host.cancelled()) {
    noteApproval(context, ApprovalResult::cancelled);
    if (ControlRecord* record = controlRecord(context)) record->cancelled_by_host = true;
    approval.refusal = cancelledByHostResult(false);
    return approval;
  }
  noteApproval(context, result);
  if (result != ApprovalResult::approved) {
    approval.refusal = textResult(refusalText(result), true);
    return approval;
  }
  // A call that came in without the turn goes on without it.
  if (had_turn) {
    const bridge::TurnWait turn = link.server_lock.take(link.clock, kControlTurnWaitMs);
    if (turn == bridge::TurnWait::busy || turn == bridge::TurnWait::unavailable) {
      approval.refusal = textResult(kTurnLostText, true);
      return approval;
    }
  }
  // The person approved the act on the project they were shown: the link is
  // heard afresh, and a project switched meanwhile refuses it.
  if (!link.refresh({}, kRefreshDeadlineMs)) {
    approval.refusal = notConnectedResult(link);
  } else if (link.snapshot.epoch != epoch) {
    approval.refusal = textResult(kProjectSwitchedText, true);
  }
  return approval;
}

}  // namespace tools
