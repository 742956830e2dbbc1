// What every tool handler returns, and the three ways of building it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/vision_link.h"

namespace tools {

struct ToolResult {
  std::string text;
  // Bytes whose Base64 ends `text` as it is written (vision_get_image's PNG, the
  // data of its data URL): encoded as the answer goes out, so that the megabytes
  // of Base64 are never held beside the picture. Empty for other results.
  std::vector<uint8_t> text_base64_tail;
  bool isError = false;
  std::optional<std::string> structured;    // JSON text, never with isError
  std::optional<std::string> image_base64;  // an image content item after the text
  std::string image_mime_type;              // of image_base64: "image/jpeg" or "image/png"
  // The host cancelled the call: it gets no answer (`text` says what became of it,
  // for the audit record).
  bool cancelled_by_host = false;
};

ToolResult textResult(std::string text, bool is_error = false);

// `text` as the answer carries it: with the Base64 of text_base64_tail.
std::string wholeText(const ToolResult& result);
ToolResult structuredResult(std::string text, std::string structured_json);

// The error result for a link that is not connected, ending with `status_text`.
ToolResult notConnectedResult(const std::string& status_text);
// The same with the link's status, and the clause of otherServerClause.
ToolResult notConnectedResult(const bridge::VisionLink& link);

// When the last snapshot shows the application answering another session: a
// clause saying that another varnix is attached to this directory. Else empty.
std::string otherServerClause(const bridge::VisionLink& link);

}  // namespace tools
