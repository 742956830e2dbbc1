// vision_read_values: the live values as text lines, filtered by a key fragment.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "server/json_output.h"
#include "server/server_context.h"

namespace tools {

server::ToolResult readValues(server::ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
