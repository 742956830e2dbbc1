// vision_get_image: asks for one operator's live image and returns it as a PNG
// data URL (and, with --image-content, as an image content item too).
#pragma once

#include <opencv2/core/persistence.hpp>

#include "server/json_output.h"
#include "server/server_context.h"

namespace tools {

server::ToolResult getImage(server::ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
