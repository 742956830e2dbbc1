// A "tools/call" of vision_sample_values as the server answers it: progress
// notifications while it samples, when the request gave a progress token.
#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "server/json_input.h"
#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace server {

// Whether this call is one for callSampleValues (only with --trends).
bool isSampleCall(const tools::ServerContext& context, const std::string& tool_name);

// Samples for `request`, writing one "notifications/progress" line to `out`
// after each sample when params._meta.progressToken is a string or a number.
// `cancelled` is asked between samples (empty: never); a cancelled call has no
// result.
std::optional<tools::ToolResult> callSampleValues(tools::ServerContext& context,
                                                  const ParsedRequest& request, std::ostream& out,
                                                  std::function<bool()> cancelled = {});

}  // namespace server
