#include "server/tool_dispatch.h"

#include "tools/tool_call.h"
#include "tools/tool_table.h"

namespace server {

tools::ToolResult dispatchTool(tools::ServerContext& context, const std::string& name,
                               const cv::FileNode& arguments) {
  const tools::Tool* tool = tools::findTool(name);
  if (tool == nullptr) return tools::textResult("未知工具：" + name, true);
  return tools::callTool(context, *tool, arguments);
}

}  // namespace server
