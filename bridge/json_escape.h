// The one rule for putting text into a JSON string, shared by the server's
// responses, the snapshot document and the simulator's packets.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace bridge {

// The contents of a JSON string literal for UTF-8 `text`, without the quotes.
// Control bytes are escaped; valid UTF-8 is copied byte for byte, and each
// ill-formed sequence becomes U+FFFD, so every response line is UTF-8.
std::string escapeJsonString(const std::string& text);
void appendEscapedJson(const std::string& text, std::string* out);

// The same, handed to `write` piece by piece (long plain runs in one piece), for
// text too long to be copied once more.
using EscapedPieceSink = std::function<void(const char* piece, size_t size)>;
void escapeJsonPieces(const std::string& text, const EscapedPieceSink& write);

// `text` escaped and between double quotes.
std::string jsonString(const std::string& text);
void appendJsonString(const std::string& text, std::string* out);

}  // namespace bridge
