#include "server/catalogue.h"

#include "bridge/json_escape.h"
#include "tools/tool_table.h"

namespace server {
namespace {

const char* jsonBool(bool flag) { return flag ? "true" : "false"; }

std::string plainEntry(const tools::Tool& tool) {
  return "{\"name\":" + bridge::jsonString(tool.name) +
         ",\"description\":" + bridge::jsonString(tool.description) +
         ",\"inputSchema\":" + tool.input_schema;
}

std::string annotations(const tools::Tool& tool) {
  const tools::ToolHints& hints = tool.hints;
  return std::string("{\"title\":") + bridge::jsonString(tool.title) +
         ",\"readOnlyHint\":" + jsonBool(hints.read_only) +
         ",\"destructiveHint\":" + jsonBool(hints.destructive) +
         ",\"idempotentHint\":" + jsonBool(hints.idempotent) +
         ",\"openWorldHint\":" + jsonBool(hints.open_world) + "}";
}

}  // namespace

std::string toolCatalogue() {
  std::string json = "{\"tools\":[";
  for (size_t i = 0; i < tools::kToolCount; ++i) {
    if (i > 0) json += ",";
    json += plainEntry(tools::kTools[i]) + "}";
  }
  json += "]}";
  return json;
}

std::string hintedToolCatalogue(bool control_enabled) {
  std::string json = "{\"tools\":[";
  bool first = true;
  for (size_t i = 0; i < tools::kToolCount; ++i) {
    const tools::Tool& tool = tools::kTools[i];
    if (tool.hints.control && !control_enabled) continue;
    if (!first) json += ",";
    first = false;
    json += plainEntry(tool) + ",\"title\":" + bridge::jsonString(tool.title);
    if (tool.output_schema != nullptr)
      json += std::string(",\"outputSchema\":") + tool.output_schema;
    json += ",\"annotations\":" + annotations(tool) + "}";
  }
  json += "]}";
  return json;
}

}  // namespace server
