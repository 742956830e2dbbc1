// The nine tools as the client sees them in "tools/list".
#pragma once

#include <string>

namespace server {

// The catalogue in its stored, readable layout (line feeds between tools).
extern const char* const kToolCatalogue;

// Drops whitespace outside string literals; every other byte is kept.
std::string compactJson(const std::string& json);

}  // namespace server
