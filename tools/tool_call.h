// One tool call as the server runs it: in this server's turn with the link, and,
// for a control tool under --audit-log, with its record on the disk before the
// answer goes out.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "tools/server_context.h"
#include "tools/tool_result.h"
#include "tools/tool_table.h"

namespace tools {

// Runs `tool`'s handler once the server lock of the directory is held, waiting
// at most bridge::kServerTurnWaitMs for it (a control tool kControlTurnWaitMs),
// and gives it back on every way out. When another server keeps it that long,
// answers so without running the handler.
ToolResult callTool(ServerContext& context, const Tool& tool, const cv::FileNode& arguments);

}  // namespace tools
