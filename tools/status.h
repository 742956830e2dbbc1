// vision_status: a six-line report of the bridge's state, also when disconnected.
#pragma once

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult visionStatus(ServerContext& context);

}  // namespace tools
