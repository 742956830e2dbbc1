#include "server/json_output.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "bridge/json_escape.h"
#include "platform/platform.h"

namespace server {

void writeResult(std::ostream& out, const std::string& id, const std::string& result) {
  // One write into the stream: each of its writes takes the stream's lock.
  static constexpr char kHead[] = "{\"jsonrpc\":\"2.0\",\"id\":";
  static constexpr char kResult[] = ",\"result\":";
  std::string line;
  line.reserve(sizeof kHead + sizeof kResult + id.size() + result.size() + 2);
  line.append(kHead).append(id).append(kResult).append(result).append("}\n");
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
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

// Whole groups of three bytes encode alone: the texts of blocks of this many
// bytes join into the text of all of them.
constexpr size_t kBase64BlockBytes = 48 * 1024;

// Texts up to this size are escaped into a buffer of their own and written at once.
constexpr size_t kEscapedAtOnceBytes = 64 * 1024;

// `text` as a JSON string, ending with the Base64 of `tail` (which needs no
// escaping), written a block at a time into `block`.
void writeJsonString(std::ostream& out, const std::string& text,
                     const std::vector<uint8_t>& tail = {}, std::string* block = nullptr) {
  if (text.size() <= kEscapedAtOnceBytes && tail.empty()) {
    // A short text goes over in one write, not one for each run between escapes.
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8 + 2);
    bridge::appendJsonString(text, &escaped);
    out.write(escaped.data(), static_cast<std::streamsize>(escaped.size()));
    return;
  }
  out.put('"');
  bridge::escapeJsonPieces(text, [&out](const char* piece, size_t size) {
    out.write(piece, static_cast<std::streamsize>(size));
  });
  for (size_t at = 0; at < tail.size(); at += kBase64BlockBytes) {
    block->clear();
    if (!platform::appendBase64(tail.data() + at, std::min(kBase64BlockBytes, tail.size() - at),
                                block)) {
      out.setstate(std::ios::badbit);
      return;
    }
    out.write(block->data(), static_cast<std::streamsize>(block->size()));
  }
  out.put('"');
}

}  // namespace

void writeToolResultJson(std::ostream& out, const tools::ToolResult& result,
                         const std::string& more_members) {
  // The block's room is taken before anything is written: an answer is never cut
  // short for want of it.
  std::string block;
  if (!result.text_base64_tail.empty()) block.reserve(kBase64BlockBytes / 3 * 4);
  out << "{\"content\":[{\"type\":\"text\",\"text\":";
  writeJsonString(out, result.text, result.text_base64_tail, &block);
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
