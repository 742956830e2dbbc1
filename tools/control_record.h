// What a control handler tells the audit trail (tools/audit_log.h) about its call.
#pragma once

#include <string>

#include "tools/server_context.h"
#include "tools/submit_command.h"

namespace tools {

// The record of the control call now running, or null (no --audit-log).
inline ControlRecord* controlRecord(ServerContext& context) { return context.control_record; }

// Notes the command's id, its project and how it ended. A command refused at
// admission stays "refused" with the answer's text.
void recordOutcome(ServerContext& context, const CommandOutcome& outcome);

// Whether the command about to be queued may go: no answer to the client has
// been lost, and, under --audit-log, the call's intent line is on the disk. Call
// it last before submitCommand. False with the answer's text in *refusal.
bool mayQueueCommand(ServerContext& context, std::string* refusal);

}  // namespace tools
