// UTF-8 decoding shared by the text checks and the \u escaping.
#include "sim/utf8.h"

#include <cstdint>

namespace sim {
namespace {

// Length of the valid UTF-8 sequence at text[at] and its code point in *code;
// 0 when the bytes there do not form one (overlong forms and surrogates included).
size_t decodeAt(const std::string& text, size_t at, uint32_t* code) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t minimum = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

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
    const size_t length = decodeAt(text, at, &code);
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
    size_t length = decodeAt(json_text, at, &code);
    if (length == 0) {
      code = 0xFFFD;
      length = 1;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x10000) {
      appendUnit(out, code);
    } else {
      const uint32_t offset = code - 0x10000;
      appendUnit(out, 0xD800 | offset >> 10);
      appendUnit(out, 0xDC00 | (offset & 0x3FF));
    }
    at += length;
  }
  return out;
}

}  // namespace sim
