// Serves JSON-RPC lines from the input until it ends: one response line per request.
// While a control call waits (for a person's approval, for its acknowledgement)
// the input is still read: "ping" is answered at once, a cancellation of the call
// is honoured, and every other request is kept and served after it, in order.
#pragma once

#include <istream>
#include <ostream>

#include "server/input_lines.h"
#include "server/json_input.h"
#include "server/mcp_methods.h"
#include "tools/server_context.h"

namespace server {

// Answers one parsed request. Whatever it throws, the loop answers as a JSON-RPC
// internal error (-32603) with the request's id, and goes on serving; running out
// of memory on a line is answered the same way, with "内存不足，无法处理此请求".
using RequestHandler = void (*)(tools::ServerContext&, const ParsedRequest&, std::ostream&);

void serveRequests(tools::ServerContext& context, InputSource input, std::ostream& out,
                   RequestHandler handler = handleRequest);

// The same with the stream's bytes as the input.
void serveRequests(tools::ServerContext& context, std::istream& in, std::ostream& out,
                   RequestHandler handler = handleRequest);

}  // namespace server
