// vision_list_flows: the project and every live-image source, one per line.
#pragma once

#include "server/json_output.h"
#include "server/server_context.h"

namespace tools {

server::ToolResult listFlows(server::ServerContext& context);

}  // namespace tools
