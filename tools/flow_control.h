// vision_run_once, vision_start and vision_stop: one handler behind two guards
// (--enable-control, confirm=true) that reports only an acknowledged command.
#pragma once

#include <opencv2/core/persistence.hpp>
#include <string>

#include "bridge/request.h"
#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult flowControl(ServerContext& context, bridge::CommandAction action,
                       const cv::FileNode& arguments);

// The "flow" argument into *flow: 0 when it is missing, else the number truncated
// toward zero. False, with *flow untouched, for a flow that is present but not a
// number, negative, 2^31 or more, or strictly between 0 and 1: such a value must
// never turn into 0, which the vision application reads as every enabled flow.
bool readFlow(const cv::FileNode& arguments, int32_t* flow);

// The refusal text for a "flow" that readFlow does not accept; names its value.
std::string flowRefusal(const cv::FileNode& arguments);

}  // namespace tools
