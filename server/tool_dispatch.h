// Routes a tool call by name to its handler.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

#include "server/json_output.h"
#include "tools/server_context.h"

namespace server {

// The handler's result, or the unrecognised-tool error result. `arguments` may be
// absent.
tools::ToolResult dispatchTool(tools::ServerContext& context, const std::string& name,
                               const cv::FileNode& arguments);

}  // namespace server
