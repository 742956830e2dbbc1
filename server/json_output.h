// JSON written by hand: string escaping, the two JSON-RPC envelopes, and the
// ToolResult every tool handler returns.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace server {

// The contents of a JSON string literal for UTF-8 `text`, without the quotes.
// Control bytes are escaped; valid UTF-8 is copied byte for byte, and each
// ill-formed sequence becomes U+FFFD, so every response line is UTF-8.
std::string escapeJsonString(const std::string& text);

// `text` escaped and between double quotes.
std::string jsonString(const std::string& text);

// One response line: {"jsonrpc":"2.0","id":ID,"result":RESULT}, then a line feed
// and a flush. `id` and `result` are JSON text inserted verbatim.
void writeResult(std::ostream& out, const std::string& id, const std::string& result);

// One response line: {"jsonrpc":"2.0","id":ID,"error":{"code":C,"message":"M"}}.
void writeError(std::ostream& out, const std::string& id, int code, const std::string& message);

struct ToolResult {
  std::string text;
  bool isError = false;
  std::optional<std::string> structured;    // JSON text, never with isError
  std::optional<std::string> image_base64;  // PNG for an image content item after the text
};

ToolResult textResult(std::string text, bool is_error = false);
ToolResult structuredResult(std::string text, std::string structured_json);

// The result's JSON object: "content", then "structuredContent" or "isError".
std::string serialise(const ToolResult& result);

// The error result for a link that is not connected, ending with `status_text`.
ToolResult notConnectedResult(const std::string& status_text);

}  // namespace server
