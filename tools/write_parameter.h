// vision_write_parameter: writes one numeric parameter that the vision
// application marks writable, behind the same two guards as the flow tools.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult writeParameter(ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
