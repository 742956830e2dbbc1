// The one rule for putting text into a JSON string, shared by the server's
// responses, the snapshot document and the simulator's packets.
#pragma once

#include <string>

namespace bridge {

// The contents of a JSON string literal for UTF-8 `text`, without the quotes.
// Control bytes are escaped; valid UTF-8 is copied byte for byte, and each
// ill-formed sequence becomes U+FFFD, so every response line is UTF-8.
std::string escapeJsonString(const std::string& text);

// `text` escaped and between double quotes.
std::string jsonString(const std::string& text);

}  // namespace bridge
