// vision_get_image: asks for one operator's live image, waits for it, and returns
// it as a PNG data URL (with --image-content: as an image content item instead).
#pragma once

#include <opencv2/core/persistence.hpp>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult getImage(ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
