/*
 * Refreshes the link once and reports its snapshot as name=value lines. A failed refresh still
 * gives the whole report, marked as an error, with whatever the link's snapshot holds.
 */
#include "tools/status.h"

#include <string>

#include "tools/timing.h"

namespace tools {

ToolResult visionStatus(ServerContext& context) {
  bridge::VisionLink& link = context.link;
  const bool connected = link.refresh({}, kRefreshDeadlineMs);
  const bridge::Snapshot& snapshot = link.snapshot;

  size_t flows = 0;
  for (const bridge::ImageSource& source : snapshot.sources) {
    // Sources with nodes 0, 3 and 5 add one flow, not three.
    if (source.node == 0) ++flows;
  }
  std::string text;
  text += std::string("connected=") + (connected ? "true" : "false") + "\n";
  text +=
      std::string("control_enabled=") + (context.options.control_enabled ? "true" : "false") + "\n";
  text += "project=" + (snapshot.project.empty() ? std::string("(none)") : snapshot.project) + "\n";
  text += "flows=" + std::to_string(flows) + "\n";
  text += "epoch=" + std::to_string(snapshot.epoch) + "\n";
  text += "status=" + link.status_text;
  return textResult(std::move(text), !connected);
}

}  // namespace tools
