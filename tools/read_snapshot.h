// vision_read_snapshot: the live state as one JSON document for other software.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult readSnapshot(ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
