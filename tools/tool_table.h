// Every tool in one table: its name, its description and input schema as
// "tools/list" shows them, the hints a host may show (with --tool-hints: its
// title, annotations and output schema), and its handler. A new tool is one new
// row in tool_table.cpp.
#pragma once

#include <cstddef>
#include <opencv2/core/persistence.hpp>
#include <string>

#include "tools/server_context.h"
#include "tools/tool_result.h"

namespace tools {

// How a tool acts, for hosts that show or sort tools by it (MCP's tool
// annotations).
struct ToolHints {
  bool read_only = false;    // changes nothing in the vision application
  bool destructive = false;  // may change or stop what runs (only when not read_only)
  bool idempotent = false;   // a repeated call with the same arguments changes nothing more
  bool open_world = false;   // reaches beyond this PC's vision application
  bool control = false;      // acts only with --enable-control
};

// `arguments` may be an absent node.
using ToolHandler = ToolResult (*)(ServerContext& context, const cv::FileNode& arguments);

struct Tool {
  const char* name;
  const char* description;
  const char* input_schema;  // JSON object text, written compact
  ToolHints hints;
  ToolHandler handler;
  const char* title;          // a short name a host may show in place of `name`
  const char* output_schema;  // JSON object text its structured result satisfies, or nullptr
};

// The tools in the order "tools/list" shows them.
extern const Tool kTools[];
extern const size_t kToolCount;

// The row named `name` exactly, or nullptr.
const Tool* findTool(const std::string& name);

}  // namespace tools
