// The request-line invariants, shared by the harness with a disconnected link and
// the one with an in-process vision application.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/server_context.h"

namespace fuzz {

// Serves every line of `data` through the request loop, one at a time, and checks
// what came out: nothing for an empty line or a notification; otherwise at most one
// line, which is a valid UTF-8 JSON-RPC response; exactly one, with the request's
// own id, for a request object that has an id.
void checkRequestLines(tools::ServerContext& context, const uint8_t* data, size_t size);

}  // namespace fuzz
