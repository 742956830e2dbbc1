// Routes a tool call by name to its handler.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

#include "server/json_output.h"
#include "server/server_context.h"

namespace server {

// The handler's result, or the unrecognised-tool error result. `arguments` may be
// absent.
ToolResult dispatchTool(ServerContext& context, const std::string& name,
                        const cv::FileNode& arguments);

}  // namespace server
