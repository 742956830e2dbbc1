// Reading the server's request packet as a careful peer does: every key checked,
// so that a fault on the server's side shows up instead of passing unnoticed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/request.h"

namespace sim {

struct ReceivedRequest {
  uint64_t session = 0;
  uint64_t stamp = 0;
  std::vector<bridge::ViewRequest> views;
  std::vector<bridge::PendingCommand> commands;
};

// On success fills *request and returns true. Otherwise returns false with the
// first problem in *problem: a framing or protocol error, a missing or mistyped
// key, more than 16 views or 64 commands, a session of 0, a command id given
// twice, or payload bytes after the directory. Never throws.
bool readRequest(const std::vector<uint8_t>& packet, ReceivedRequest* request,
                 std::string* problem);

}  // namespace sim
