// Requests of the current MCP revision: no handshake, each request judged on its
// own _meta (protocol version and client capabilities), every result marked with
// its resultType. Requests without such _meta keep the handshake revisions' path.
#pragma once

#include <ostream>
#include <string>

#include "server/json_input.h"
#include "tools/server_context.h"

namespace server {

// The server's name and version as both eras report them: {"name":…,"version":…}.
std::string serverInfoJson();

// The instructions both eras hand to the model.
extern const char* const kServerInstructions;

// Whether the request is one of the current revision: its params._meta carries
// the protocol version or the client capabilities, or its method exists only in
// that revision (server/discover with a _meta). Callers route "initialize" before asking.
bool isCurrentRevisionRequest(const ParsedRequest& request, const std::string& method);

// Answers a request that carries an id under the current revision: one response
// line on `out`. A request whose _meta lacks a required member is refused with
// -32602, one naming another version with -32022, a method the revision does not
// have with -32601.
void handleCurrentRevisionRequest(tools::ServerContext& context, const ParsedRequest& request,
                                  const std::string& method, std::ostream& out);

}  // namespace server
