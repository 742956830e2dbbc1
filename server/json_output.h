// JSON written by hand: the two JSON-RPC envelopes and the serialised ToolResult.
#pragma once

#include <ostream>
#include <string>

#include "tools/tool_result.h"

namespace server {

// One response line: {"jsonrpc":"2.0","id":ID,"result":RESULT}, then a line feed
// and a flush. `id` and `result` are JSON text inserted verbatim.
void writeResult(std::ostream& out, const std::string& id, const std::string& result);

// One response line: {"jsonrpc":"2.0","id":ID,"error":{"code":C,"message":"M"}}.
void writeError(std::ostream& out, const std::string& id, int code, const std::string& message);
// The same with the error's "data", JSON text inserted verbatim.
void writeError(std::ostream& out, const std::string& id, int code, const std::string& message,
                const std::string& data);

// The result's JSON object: "content", then "structuredContent" or "isError"
// (writeToolResult adds `more_members`, JSON members without the leading comma,
// when not empty).
std::string serialise(const tools::ToolResult& result);

// Whether a line written to `out` has failed. The stream keeps its failure: once
// set, no later line is written, so a client that missed one answer never sees a
// later one as if nothing were lost.
bool answersLost(const std::ostream& out);

// One response line with `result` as the result, written as writeResult writes it.
void writeToolResult(std::ostream& out, const std::string& id, const tools::ToolResult& result,
                     const std::string& more_members = std::string());

}  // namespace server
