// How a control tool answers once its command was submitted: the same sentences
// for every way a command can end, in the words of the tool that sent it.
#pragma once

#include <string>

#include "tools/server_context.h"
#include "tools/submit_command.h"
#include "tools/tool_result.h"

namespace tools {

// A tool's words for its command's outcome.
struct OutcomeWords {
  const char* unconfirmed;   // no acknowledgement within 900 ms; queuing is not acting
  const char* withdrawn;     // the unanswered command was withdrawn and will not act
  std::string refused;       // comes before the application's reason for refusing
  std::string acknowledged;  // the whole answer to an acknowledged command
};

// Notes the outcome in the call's audit record and answers it: an error unless
// the application acknowledged the command, with the link's status where no
// reply came, and a clause for an acknowledgement that came after 900 ms.
ToolResult outcomeResult(ServerContext& context, const CommandOutcome& outcome,
                         const OutcomeWords& words);

}  // namespace tools
