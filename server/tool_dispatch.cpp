#include "server/tool_dispatch.h"

#include "tools/flow_control.h"
#include "tools/get_image.h"
#include "tools/list_flows.h"
#include "tools/read_snapshot.h"
#include "tools/read_values.h"
#include "tools/status.h"
#include "tools/write_parameter.h"

namespace server {

tools::ToolResult dispatchTool(tools::ServerContext& context, const std::string& name,
                               const cv::FileNode& arguments) {
  using bridge::CommandAction;
  if (name == "vision_status") return tools::visionStatus(context);
  if (name == "vision_list_flows") return tools::listFlows(context);
  if (name == "vision_read_values") return tools::readValues(context, arguments);
  if (name == "vision_read_snapshot") return tools::readSnapshot(context, arguments);
  if (name == "vision_get_image") return tools::getImage(context, arguments);
  if (name == "vision_run_once")
    return tools::flowControl(context, CommandAction::run_once, arguments);
  if (name == "vision_start") return tools::flowControl(context, CommandAction::start, arguments);
  if (name == "vision_stop") return tools::flowControl(context, CommandAction::stop, arguments);
  if (name == "vision_write_parameter") return tools::writeParameter(context, arguments);
  return tools::textResult("未知工具：" + name, true);
}

}  // namespace server
