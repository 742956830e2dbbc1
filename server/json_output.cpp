#include "server/json_output.h"

#include "bridge/json_escape.h"

namespace server {

void writeResult(std::ostream& out, const std::string& id, const std::string& result) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"result\":" << result << "}\n";
  out.flush();
}

void writeError(std::ostream& out, const std::string& id, int code, const std::string& message) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"error\":{\"code\":" << code
      << ",\"message\":" << bridge::jsonString(message) << "}}\n";
  out.flush();
}

std::string serialise(const tools::ToolResult& result) {
  std::string json =
      "{\"content\":[{\"type\":\"text\",\"text\":" + bridge::jsonString(result.text) + "}";
  if (result.image_base64) {
    json += ",{\"type\":\"image\",\"data\":\"" + *result.image_base64 +
            "\",\"mimeType\":" + bridge::jsonString(result.image_mime_type) + "}";
  }
  json += "]";
  if (result.structured) {
    json += ",\"structuredContent\":" + *result.structured;
  } else if (result.isError) {
    json += ",\"isError\":true";
  }
  json += "}";
  return json;
}

}  // namespace server
