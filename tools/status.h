// vision_status: a six-line report of the bridge's state, also when disconnected.
#pragma once

#include "server/json_output.h"
#include "server/server_context.h"

namespace tools {

server::ToolResult visionStatus(server::ServerContext& context);

}  // namespace tools
