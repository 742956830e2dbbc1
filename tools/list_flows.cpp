#include "tools/list_flows.h"

#include <string>

namespace tools {

server::ToolResult listFlows(server::ServerContext& context) {
  bridge::VisionLink& link = context.link;
  if (!link.refresh({}, 450)) return server::notConnectedResult(link.status_text);

  std::string text = "工程：" + link.snapshot.project + "\n";
  for (const bridge::ImageSource& source : link.snapshot.sources) {
    text += "流程 " + std::to_string(source.flow) + " / 算子 " + std::to_string(source.node) +
            "：" + source.name + "\n";
  }
  return server::textResult(std::move(text));
}

}  // namespace tools
