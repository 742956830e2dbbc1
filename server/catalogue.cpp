/*
 * Serialises the tool table to JSON by joining strings. The two shorter entry points only fill in
 * options; the overload taking ServerOptions first selects the rows, then writes each as a plain
 * or a hinted entry. Both kinds begin with the same members, and table order is kept.
 */
#include "server/catalogue.h"

#include <vector>

#include "bridge/json_escape.h"
#include "tools/read_snapshot.h"
#include "tools/sample_values.h"
#include "tools/tool_table.h"

namespace server {
namespace {

const char* jsonBool(bool flag) { return flag ? "true" : "false"; }

// Leaves the object open so that hintedEntry can append members; whoever calls this adds the
// closing brace. The input schema is inserted unescaped, so the table must hold valid JSON.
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

std::string hintedEntry(const tools::Tool& tool, bool exact_numbers) {
  const char* output_schema = tool.output_schema;
  // Compares addresses, not text: a row holding its own copy of the snapshot schema would keep it.
  if (exact_numbers && output_schema == tools::kSnapshotDocumentSchema)
    output_schema = tools::kExactSnapshotDocumentSchema;
  std::string json = plainEntry(tool) + ",\"title\":" + bridge::jsonString(tool.title);
  // Without a schema the member is left out, not written as null.
  if (output_schema != nullptr) json += std::string(",\"outputSchema\":") + output_schema;
  return json + ",\"annotations\":" + annotations(tool) + "}";
}

}  // namespace

std::string toolCatalogue() { return toolCatalogue(tools::ServerOptions{}); }

std::string hintedToolCatalogue(bool control_enabled) {
  tools::ServerOptions options;
  options.tool_hints = true;
  options.control_enabled = control_enabled;
  return toolCatalogue(options);
}

std::string toolCatalogue(const tools::ServerOptions& options) {
  std::vector<const tools::Tool*> listed;
  for (size_t i = 0; i < tools::kToolCount; ++i) {
    const tools::Tool& tool = tools::kTools[i];
    // With hints a host need not offer what would only be refused.
    if (options.tool_hints && tool.hints.control && !options.control_enabled) continue;
    listed.push_back(&tool);
    // The trend tool reads values: it follows vision_read_values.
    if (options.trends && std::string(tool.name) == "vision_read_values")
      listed.push_back(&tools::kSampleValuesTool);
  }
  std::string json = "{\"tools\":[";
  // Selecting first keeps the commas right: with the first row skipped, the second becomes index 0
  // and gets none.
  for (size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) json += ",";
    json += options.tool_hints ? hintedEntry(*listed[i], options.exact_numbers)
                               : plainEntry(*listed[i]) + "}";
  }
  json += "]}";
  return json;
}

}  // namespace server
