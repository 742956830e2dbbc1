// Serves JSON-RPC lines from `in` until it ends: one response line per request.
#pragma once

#include <istream>
#include <ostream>

#include "server/server_context.h"

namespace server {

void serveRequests(ServerContext& context, std::istream& in, std::ostream& out);

}  // namespace server
