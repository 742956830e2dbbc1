// UTF-8 decoding and encoding: the one decoder every floor uses (the path tag,
// the request writer's checks, the JSON escape rewrite, the simulator's texts).
// Plain text handling, no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Length of the valid UTF-8 sequence at text[at], with its code point in *code;
// 0 when the bytes there do not form one (overlong forms, surrogates and code
// points above U+10FFFF included).
size_t decodeUtf8(const std::string& text, size_t at, uint32_t* code);

// Length of the ill-formed bytes at text[at] (where decodeUtf8 gives 0) that one
// U+FFFD stands for: the longest start of a valid sequence found there, at least
// 1 byte (Unicode's "maximal subpart", as browsers decode).
size_t invalidUtf8Length(const std::string& text, size_t at);

// Whether the whole of `text` is valid UTF-8.
bool isUtf8(const std::string& text);

// Writes the UTF-8 bytes of the code point `code` (at most U+10FFFF, so at most
// four bytes) at `out`; where the writing ended. Inline: the reader-text pass
// writes one for each "\u" escape it resolves.
inline char* putUtf8(char* out, uint32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Appends the UTF-8 bytes of the code point `code` (at most U+10FFFF).
void appendUtf8(std::string& out, uint32_t code);

}  // namespace platform
