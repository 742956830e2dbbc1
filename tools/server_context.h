// The one object every tool handler receives: the options, the link and the
// audit trail of control calls.
#pragma once

#include "bridge/vision_link.h"
#include "tools/audit_log.h"
#include "tools/server_options.h"

namespace tools {

struct ServerContext {
  ServerOptions options;
  bridge::VisionLink link;
  AuditLog audit_log;
  // The record of the control call now running, for its handler to fill in;
  // null outside control calls.
  ControlRecord* control_record = nullptr;

  ServerContext(ServerOptions server_options, bridge::Clock clock = bridge::systemClock())
      : options(std::move(server_options)), link(options.vision_directory, std::move(clock)) {
    audit_log.path = options.audit_log;
  }
};

}  // namespace tools
