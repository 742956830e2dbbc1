// vision_read_snapshot: the live state as one JSON document for other software.
#pragma once

#include <opencv2/core/persistence.hpp>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

ToolResult readSnapshot(ServerContext& context, const cv::FileNode& arguments);

// The JSON Schema of the document that readSnapshot returns as its structured
// result (the "outputSchema" hosts see with --tool-hints), written compact.
extern const char* const kSnapshotDocumentSchema;
// The same with --exact-numbers: "epochText" and "snapshotStampText", and the
// values written exactly.
extern const char* const kExactSnapshotDocumentSchema;

}  // namespace tools
