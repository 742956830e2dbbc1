// The simulator's text checks and its \u escaping.
#include "sim/utf8.h"

#include <cstdint>

#include "platform/utf8.h"

namespace sim {
namespace {

// Checks, cuts and escapes UTF-8 text. textProblem and escapeNonAscii step through it one decoded
// character at a time, where a decoded length of 0 marks invalid input: the check refuses it, the
// escaper replaces one byte and goes on.
void appendUnit(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string textProblem(const std::string& text, size_t max_bytes) {
  if (text.size() > max_bytes) {
    return "is longer than " + std::to_string(max_bytes) + " bytes";
  }
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = platform::decodeUtf8(text, at, &code);
    if (length == 0) return "is not valid UTF-8";
    if (code < 0x20 && code != '\t' && code != '\n' && code != '\r') {
      return "holds a control character";
    }
    at += length;
  }
  return {};
}

std::string limitText(std::string text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Two 3-byte characters limited to 4 bytes: byte 4 is a continuation, so the cut moves back to 3
  // and one whole character stays.
  size_t cut = max_bytes;
  // Step back over continuation bytes to the start of the sequence that was split.
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::string escapeNonAscii(const std::string& json_text) {
  std::string out;
  out.reserve(json_text.size() * 2);
  for (size_t at = 0; at < json_text.size();) {
    uint32_t code = 0;
    size_t length = platform::decodeUtf8(json_text, at, &code);
    if (length == 0) {
      code = 0xFFFD;
      length = 1;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x10000) {
      appendUnit(out, code);
    } else {
      // U+1F600 leaves 0xF600; its upper bits give D83D and its low ten bits DE00.
      const uint32_t offset = code - 0x10000;
      appendUnit(out, 0xD800 | offset >> 10);
      appendUnit(out, 0xDC00 | (offset & 0x3FF));
    }
    at += length;
  }
  return out;
}

}  // namespace sim
