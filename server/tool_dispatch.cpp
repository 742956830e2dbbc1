/*
 * Finds the handler for a tool name and writes the finished answer. dispatchTool sends the
 * sampling tool straight to its handler and other names through the table and callTool;
 * writeToolAnswer prints the result and then recycles its buffer.
 */
#include "server/tool_dispatch.h"

#include <utility>

#include "server/json_output.h"
#include "tools/sample_values.h"
#include "tools/tool_call.h"
#include "tools/tool_table.h"

namespace server {

tools::ToolResult dispatchTool(tools::ServerContext& context, const std::string& name,
                               const cv::FileNode& arguments) {
  // Takes the server lock per sample itself, never for the whole call.
  if (context.options.trends && name == tools::kSampleValuesTool.name) {
    return tools::kSampleValuesTool.handler(context, arguments);
  }
  const tools::Tool* tool = tools::findTool(name);
  if (tool == nullptr) return tools::textResult("未知工具：" + name, true);
  return tools::callTool(context, *tool, arguments);
}

void writeToolAnswer(tools::ServerContext& context, std::ostream& out, const std::string& id,
                     tools::ToolResult result, const std::string& more_members) {
  // Write first, then move the tail out. A cancelled call prints nothing but still returns its
  // buffer.
  if (!result.cancelled_by_host) writeToolResult(out, id, result, more_members);
  context.link.returnReadBuffer(std::move(result.text_base64_tail));
}

}  // namespace server
