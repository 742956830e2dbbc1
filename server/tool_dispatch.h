// Routes a tool call by name to its handler in the tool table.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <ostream>
#include <string>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace server {

// The handler's result, or the unrecognised-tool error result. `arguments` may be
// absent.
tools::ToolResult dispatchTool(tools::ServerContext& context, const std::string& name,
                               const cv::FileNode& arguments);

// Answers a tool call with `result`, unless the host cancelled it, then gives the
// storage of its Base64 tail (an image's PNG, written into the link's read buffer)
// back to the link for the next frame.
void writeToolAnswer(tools::ServerContext& context, std::ostream& out, const std::string& id,
                     tools::ToolResult result, const std::string& more_members = std::string());

}  // namespace server
