// vision_list_flows: the project and every live-image source, one per line.
#pragma once

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult listFlows(ServerContext& context);

}  // namespace tools
