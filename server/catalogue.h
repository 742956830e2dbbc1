// The tools as the client sees them in "tools/list", serialised from the tool
// table.
#pragma once

#include <string>

namespace server {

// {"tools":[...]}: for each row of tools::kTools, in order, its name,
// description and input schema, as one compact JSON object.
std::string toolCatalogue();

// The catalogue with --tool-hints: each tool also carries its "title",
// "annotations" (MCP's read-only, destructive, idempotent and open-world hints)
// and, where it has one, its "outputSchema". The control tools are listed only
// when `control_enabled`: a host need not offer what would only be refused.
std::string hintedToolCatalogue(bool control_enabled);

}  // namespace server
