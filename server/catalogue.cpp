#include "server/catalogue.h"

#include "bridge/json_escape.h"
#include "tools/tool_table.h"

namespace server {

std::string toolCatalogue() {
  std::string json = "{\"tools\":[";
  for (size_t i = 0; i < tools::kToolCount; ++i) {
    const tools::Tool& tool = tools::kTools[i];
    if (i > 0) json += ",";
    json += "{\"name\":" + bridge::jsonString(tool.name) +
            ",\"description\":" + bridge::jsonString(tool.description) +
            ",\"inputSchema\":" + tool.input_schema + "}";
  }
  json += "]}";
  return json;
}

}  // namespace server
