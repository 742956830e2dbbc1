// The one object every tool handler receives: the options and the link.
#pragma once

#include "bridge/vision_link.h"
#include "tools/server_options.h"

namespace tools {

struct ServerContext {
  ServerOptions options;
  bridge::VisionLink link;

  ServerContext(ServerOptions server_options, bridge::Clock clock = bridge::systemClock())
      : options(std::move(server_options)), link(options.vision_directory, std::move(clock)) {}
};

}  // namespace tools
