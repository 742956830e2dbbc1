// vision_read_values: the live values as text lines, filtered by a key fragment.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult readValues(ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
