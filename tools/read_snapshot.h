// vision_read_snapshot: the live state as one JSON document for other software.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "server/json_output.h"
#include "server/server_context.h"

namespace tools {

server::ToolResult readSnapshot(server::ServerContext& context, const cv::FileNode& arguments);

}  // namespace tools
