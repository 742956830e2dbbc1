/*
 * Refreshes the link and renders its snapshot as text, the project first and then the image
 * sources; a failed refresh gives the not-connected result instead.
 */
#include "tools/list_flows.h"

#include <string>

#include "tools/timing.h"

namespace tools {

ToolResult listFlows(ServerContext& context) {
  bridge::VisionLink& link = context.link;
  if (!link.refresh({}, kRefreshDeadlineMs)) return notConnectedResult(link);

  std::string text = "工程：" + link.snapshot.project + "\n";
  for (const bridge::ImageSource& source : link.snapshot.sources) {
    text += "流程 " + std::to_string(source.flow) + " / 算子 " + std::to_string(source.node) +
            "：" + source.name + "\n";
  }
  return textResult(std::move(text));
}

}  // namespace tools
