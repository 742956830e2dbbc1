// What a control handler tells the audit trail (tools/audit_log.h) about its call.
#pragma once

#include "tools/server_context.h"
#include "tools/submit_command.h"

namespace tools {

// The record of the control call now running, or null (no --audit-log).
inline ControlRecord* controlRecord(ServerContext& context) { return context.control_record; }

// Notes the command's id, its project and how it ended. A command refused at
// admission stays "refused" with the answer's text.
void recordOutcome(ServerContext& context, const CommandOutcome& outcome);

}  // namespace tools
