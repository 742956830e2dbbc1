#include "server/json_output.h"

#include <algorithm>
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

// Answers up to about this size are put together first and written into the
// stream at once: each write into it takes the stream's lock.
constexpr size_t kAnswerAtOnceBytes = 64 * 1024;

// Where the pieces of an answer go: the stream itself, or a line put together
// first.
struct StreamPieces {
  std::ostream& out;
  void put(const char* bytes, size_t size) { out.write(bytes, static_cast<std::streamsize>(size)); }
  void put(const std::string& bytes) { put(bytes.data(), bytes.size()); }
  void fail() { out.setstate(std::ios::badbit); }
};

struct LinePieces {
  std::string& line;
  bool failed = false;  // a piece could not be made: the line is not an answer
  void put(const char* bytes, size_t size) { line.append(bytes, size); }
  void put(const std::string& bytes) { line.append(bytes); }
  void fail() { failed = true; }
};

template <typename Pieces, size_t size>
void putLiteral(Pieces& pieces, const char (&literal)[size]) {
  pieces.put(literal, size - 1);
}

// `text` as a JSON string, ending with the Base64 of `tail` (which needs no
// escaping), made a block at a time in `block`.
template <typename Pieces>
void putJsonString(Pieces& pieces, const std::string& text, const std::vector<uint8_t>& tail = {},
                   std::string* block = nullptr) {
  putLiteral(pieces, "\"");
  bridge::escapeJsonPieces(text,
                           [&pieces](const char* piece, size_t size) { pieces.put(piece, size); });
  for (size_t at = 0; at < tail.size(); at += kBase64BlockBytes) {
    block->clear();
    if (!platform::appendBase64(tail.data() + at, std::min(kBase64BlockBytes, tail.size() - at),
                                block)) {
      pieces.fail();
      return;
    }
    pieces.put(*block);
  }
  putLiteral(pieces, "\"");
}

template <typename Pieces>
void putToolResultJson(Pieces& pieces, const tools::ToolResult& result,
                       const std::string& more_members) {
  // The block's room is taken before anything is written: an answer is never cut
  // short for want of it.
  std::string block;
  if (!result.text_base64_tail.empty()) block.reserve(kBase64BlockBytes / 3 * 4);
  putLiteral(pieces, "{\"content\":[{\"type\":\"text\",\"text\":");
  putJsonString(pieces, result.text, result.text_base64_tail, &block);
  putLiteral(pieces, "}");
  if (result.image_base64) {
    putLiteral(pieces, ",{\"type\":\"image\",\"data\":\"");
    pieces.put(*result.image_base64);
    putLiteral(pieces, "\",\"mimeType\":");
    putJsonString(pieces, result.image_mime_type);
    putLiteral(pieces, "}");
  }
  putLiteral(pieces, "]");
  if (result.structured) {
    putLiteral(pieces, ",\"structuredContent\":");
    pieces.put(*result.structured);
  } else if (result.isError) {
    putLiteral(pieces, ",\"isError\":true");
  }
  if (!more_members.empty()) {
    putLiteral(pieces, ",");
    pieces.put(more_members);
  }
  putLiteral(pieces, "}");
}

template <typename Pieces>
void putToolResult(Pieces& pieces, const std::string& id, const tools::ToolResult& result,
                   const std::string& more_members) {
  putLiteral(pieces, "{\"jsonrpc\":\"2.0\",\"id\":");
  pieces.put(id);
  putLiteral(pieces, ",\"result\":");
  putToolResultJson(pieces, result, more_members);
  putLiteral(pieces, "}\n");
}

}  // namespace

void writeToolResult(std::ostream& out, const std::string& id, const tools::ToolResult& result,
                     const std::string& more_members) {
  const size_t size = result.text.size() + result.text_base64_tail.size() +
                      (result.image_base64 ? result.image_base64->size() : 0) +
                      (result.structured ? result.structured->size() : 0) + more_members.size();
  if (size <= kAnswerAtOnceBytes) {
    std::string line;
    line.reserve(size + size / 8 + id.size() + 128);
    LinePieces pieces{line};
    putToolResult(pieces, id, result, more_members);
    if (pieces.failed) {
      out.setstate(std::ios::badbit);  // as the stream would be, had it been written
    } else {
      out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
  } else {
    // Written as it is escaped: an image result carries megabytes, not copied again.
    StreamPieces pieces{out};
    putToolResult(pieces, id, result, more_members);
  }
  out.flush();
}

std::string serialise(const tools::ToolResult& result) {
  std::string json;
  LinePieces pieces{json};
  putToolResultJson(pieces, result, std::string());
  return json;
}

}  // namespace server
