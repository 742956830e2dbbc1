// Answers one parsed request by its method.
#pragma once

#include <ostream>

#include "server/json_input.h"
#include "server/server_context.h"

namespace server {

// Writes at most one response line to `out`; "notifications/initialized" gets none.
void handleRequest(ServerContext& context, const ParsedRequest& request, std::ostream& out);

}  // namespace server
