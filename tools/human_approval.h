// --human-approval: a person, asked through the host, approves each act before its
// command is queued. Runs after every other check of a control call.
#pragma once

#include <optional>
#include <string>

#include "tools/server_context.h"
#include "tools/submit_command.h"
#include "tools/tool_result.h"

namespace tools {

// The act as the person reads it, in Chinese and in English: what it does, to
// which flow or parameter ("连续启动 流程 2" / "start flow 2 continuously").
struct ActDescription {
  std::string tool;  // "vision_start"
  std::string chinese;
  std::string english;
};

struct Approval {
  std::optional<ToolResult> refusal;  // set: nothing may be queued; answer this
  bool asked = false;                 // a person was asked: the call's time starts again
  int64_t answered_us = 0;            // when the answer came, on the link's monotonic clock
};

// Asks for approval where the options and the host call for it, and notes the
// result in the call's audit record. Without --human-approval it asks nothing
// and refuses nothing.
Approval seekApproval(ServerContext& context, const ActDescription& act);

// Why a control call is refused under --human-approval required when the host
// cannot ask a person.
const char* notAskableText();

// The form's message: the act, the project and the vision directory, in Chinese
// and then in English.
std::string approvalMessage(const ActDescription& act, const std::string& project,
                            const std::string& vision_directory);

// The answer to a call that the host cancelled: never written, it tells the audit
// record what became of the command.
ToolResult cancelledByHostResult(bool command_sent);

// The result of a call whose command the host cancelled during the wait for its
// acknowledgement; notes the cancellation in the audit record.
ToolResult hostCancelled(ServerContext& context, const CommandOutcome& outcome);

}  // namespace tools
