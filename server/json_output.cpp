#include "server/json_output.h"

#include <sstream>

#include "bridge/json_escape.h"

namespace server {

void writeResult(std::ostream& out, const std::string& id, const std::string& result) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"result\":" << result << "}\n";
  out.flush();
}

bool answersLost(const std::ostream& out) { return out.fail(); }

void writeError(std::ostream& out, const std::string& id, int code, const std::string& message) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"error\":{\"code\":" << code
      << ",\"message\":" << bridge::jsonString(message) << "}}\n";
  out.flush();
}

void writeError(std::ostream& out, const std::string& id, int code, const std::string& message,
                const std::string& data) {
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"error\":{\"code\":" << code
      << ",\"message\":" << bridge::jsonString(message) << ",\"data\":" << data << "}}\n";
  out.flush();
}

namespace {

void writeJsonString(std::ostream& out, const std::string& text) {
  out.put('"');
  bridge::escapeJsonPieces(text, [&out](const char* piece, size_t size) {
    out.write(piece, static_cast<std::streamsize>(size));
  });
  out.put('"');
}

}  // namespace

void writeToolResultJson(std::ostream& out, const tools::ToolResult& result,
                         const std::string& more_members) {
  out << "{\"content\":[{\"type\":\"text\",\"text\":";
  writeJsonString(out, result.text);
  out << '}';
  if (result.image_base64) {
    out << ",{\"type\":\"image\",\"data\":\"" << *result.image_base64 << "\",\"mimeType\":";
    writeJsonString(out, result.image_mime_type);
    out << '}';
  }
  out << ']';
  if (result.structured) {
    out << ",\"structuredContent\":" << *result.structured;
  } else if (result.isError) {
    out << ",\"isError\":true";
  }
  if (!more_members.empty()) out << ',' << more_members;
  out << '}';
}

void writeToolResult(std::ostream& out, const std::string& id, const tools::ToolResult& result,
                     const std::string& more_members) {
  // Written as it is escaped: an image result carries megabytes, not copied again.
  out << "{\"jsonrpc\":\"2.0\",\"id\":" << id << ",\"result\":";
  writeToolResultJson(out, result, more_members);
  out << "}\n";
  out.flush();
}

std::string serialise(const tools::ToolResult& result) {
  std::ostringstream json;
  writeToolResultJson(json, result);
  return json.str();
}

}  // namespace server
