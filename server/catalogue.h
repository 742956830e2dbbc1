// The tools as the client sees them in "tools/list", serialised from the tool
// table.
#pragma once

#include <string>

namespace server {

// {"tools":[...]}: for each row of tools::kTools, in order, its name,
// description and input schema, as one compact JSON object.
std::string toolCatalogue();

}  // namespace server
