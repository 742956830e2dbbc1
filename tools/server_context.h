// The one object every tool handler receives: the options, the link and the
// audit trail of control calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/vision_link.h"
#include "tools/approval_tokens.h"
#include "tools/audit_log.h"
#include "tools/host_channel.h"
#include "tools/server_options.h"

namespace tools {

struct ServerContext {
  ServerOptions options;
  bridge::VisionLink link;
  AuditLog audit_log;
  // The record of the control call now running, for its handler to fill in;
  // null outside control calls.
  ControlRecord* control_record = nullptr;
  // When the tool call now running came in, on the link's monotonic clock: its
  // time limits count from here, the wait for this server's turn included.
  int64_t call_started_us = 0;
  // The host on the other end of the request loop.
  HostChannel host;
  // The signed states of approvals asked for in the current MCP revision.
  ApprovalTokens approval_tokens;
  // The request line now served, as the client sent it, kept under --audit-log
  // only: the record shows the arguments as received (tools/received_arguments.h).
  std::string request_line;
  // The strings taken out of that line before the reader read it
  // (server::ParsedRequest::taken_out), kept with it.
  std::vector<std::string> taken_out;
  // True once an answer could not be written to the client: nobody is left to
  // hear what an act did, so no act is sent. Unset: answers always arrive.
  std::function<bool()> answers_lost;

  ServerContext(ServerOptions server_options, bridge::Clock clock = bridge::systemClock())
      : options(std::move(server_options)), link(options.vision_directory, std::move(clock)) {
    audit_log.path = options.audit_log;
    audit_log.server = makeServerIdentity(audit_log.utc_milliseconds());
  }
};

}  // namespace tools
