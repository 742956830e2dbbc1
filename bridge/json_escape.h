// The one rule for putting text into a JSON string, shared by the server's
// responses, the snapshot document and the simulator's packets.
#pragma once

#include <string>

namespace bridge {

// The contents of a JSON string literal for UTF-8 `text`, without the quotes.
// Control bytes are escaped; every other byte, non-ASCII included, is copied.
std::string escapeJsonString(const std::string& text);

// `text` escaped and between double quotes.
std::string jsonString(const std::string& text);

}  // namespace bridge
