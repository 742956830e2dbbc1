#include "tools/tool_call.h"

#include <exception>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tools/received_arguments.h"
#include "tools/submit_command.h"

namespace tools {
namespace {

constexpr char kBusyText[] =
    "同一视觉程序目录上的另一个 varnix 正在使用与 Lumetra 的连接，2 秒内未轮到本次调用；"
    "本次调用未执行，命令未发送。请稍后重试。";
constexpr char kControlBusyText[] =
    "同一视觉程序目录上的另一个 varnix 正在使用与 Lumetra 的连接，0.5 秒内未轮到本次调用；"
    "本次调用未执行，命令未发送。请稍后重试。";
constexpr char kAuditLostText[] = "审计日志写入失败，本次控制调用未被记录：";

ToolResult callInTurn(ServerContext& context, const Tool& tool, const cv::FileNode& arguments) {
  if (!tool.hints.control) {
    // A read takes its turn when its first request falls due: one that answers
    // from the snapshot it has (an unchanged one between two requests) needs none.
    const bridge::TurnOnWrite turn(context.link, bridge::kServerTurnWaitMs);
    try {
      return tool.handler(context, arguments);
    } catch (const bridge::TurnNotGiven&) {
      return textResult(kBusyText, true);
    }
  }
  // A control call keeps its 1.5 s bound: it waits for its turn only as long as
  // leaves its command the whole wait for an acknowledgement.
  const bridge::ServerTurn turn(context.link.server_lock, context.link.clock, kControlTurnWaitMs);
  if (turn.wait == bridge::TurnWait::busy) return textResult(kControlBusyText, true);
  // Without turns another server's request may replace this one's while it waits
  // for the acknowledgement: no act goes out so.
  if (turn.wait == bridge::TurnWait::unavailable) {
    return textResult(context.link.server_lock.refusalText(), true);
  }
  return tool.handler(context, arguments);
}

// Clears the context's record pointer on every way out.
struct RecordScope {
  ServerContext& context;
  RecordScope(ServerContext& c, ControlRecord* record) : context(c) {
    context.control_record = record;
  }
  ~RecordScope() { context.control_record = nullptr; }
};

}  // namespace

ToolResult callTool(ServerContext& context, const Tool& tool, const cv::FileNode& arguments) {
  context.call_started_us = context.link.clock.monotonic_microseconds();
  if (!tool.hints.control || !context.audit_log.enabled()) {
    return callInTurn(context, tool, arguments);
  }
  AuditLog& audit = context.audit_log;
  const std::string path = platform::pathToUtf8(audit.path);
  // Nothing is sent that cannot be recorded.
  if (!audit.open()) return textResult(audit.problem, true);
  audit.close();

  ControlRecord record;
  record.started_utc_ms = audit.utc_milliseconds();
  record.tool = tool.name;
  const std::optional<std::string> received = argumentsAsReceived(context.request_line);
  record.arguments_json = received ? *received : nodeJson(arguments, context.taken_out);
  record.call = ++audit.calls;
  const int64_t started_us = context.link.clock.monotonic_microseconds();
  auto finish = [&] {
    record.duration_ms = (context.link.clock.monotonic_microseconds() - started_us) / 1000;
    return audit.append(outcomeLineBody(record, audit.server));
  };

  ToolResult result;
  try {
    RecordScope scope(context, &record);
    result = callInTurn(context, tool, arguments);
  } catch (const std::exception& error) {
    record.outcome = ControlOutcome::failed;
    record.message = error.what();
    finish();
    throw;
  }
  if (!record.outcome) {
    record.outcome = ControlOutcome::refused;
    record.message = result.text;
  } else if (record.message.empty() && *record.outcome == ControlOutcome::unconfirmed) {
    record.message = result.text;
  }
  if (!finish()) {
    result.text += "\n" + std::string(kAuditLostText) + path;
    result.isError = true;
  }
  return result;
}

}  // namespace tools
