// vision_run_once, vision_start and vision_stop: one handler behind two guards
// (--enable-control, confirm=true) that reports only an acknowledged command.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "bridge/request.h"
#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult flowControl(ServerContext& context, bridge::CommandAction action,
                       const cv::FileNode& arguments);

// The "flow" argument: truncated when it is at least 1 and below 2^31, else 0.
int32_t readFlow(const cv::FileNode& arguments);

}  // namespace tools
