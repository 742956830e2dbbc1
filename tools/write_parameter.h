// vision_write_parameter: writes one numeric parameter that the vision
// application marks writable, behind the same two guards as the flow tools.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "server/json_output.h"
#include "server/server_context.h"

namespace tools {

server::ToolResult writeParameter(server::ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
