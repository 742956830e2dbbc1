// Answers one parsed request by its method.
#pragma once

#include <ostream>

#include "server/json_input.h"
#include "tools/server_context.h"

namespace server {

// Writes at most one response line to `out`; "notifications/initialized" gets none.
void handleRequest(tools::ServerContext& context, const ParsedRequest& request, std::ostream& out);

}  // namespace server
