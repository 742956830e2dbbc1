// The tools as the client sees them in "tools/list", serialised from the tool
// table.
#pragma once

#include <string>

#include "tools/server_options.h"

namespace server {

// {"tools":[...]}: for each row of tools::kTools, in order, its name,
// description and input schema, as one compact JSON object.
std::string toolCatalogue();

// The catalogue with --tool-hints: each tool also carries its "title",
// "annotations" (MCP's read-only, destructive, idempotent and open-world hints)
// and, where it has one, its "outputSchema". The control tools are listed only
// when `control_enabled`: a host need not offer what would only be refused.
std::string hintedToolCatalogue(bool control_enabled);

// The catalogue for these options: hinted with --tool-hints, with the exact
// snapshot schema under --exact-numbers, and vision_sample_values after
// vision_read_values under --trends. Without them: toolCatalogue().
std::string toolCatalogue(const tools::ServerOptions& options);

}  // namespace server
