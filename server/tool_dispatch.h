// Routes a tool call by name to its handler in the tool table.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace server {

// The handler's result, or the unrecognised-tool error result. `arguments` may be
// absent.
tools::ToolResult dispatchTool(tools::ServerContext& context, const std::string& name,
                               const cv::FileNode& arguments);

}  // namespace server
