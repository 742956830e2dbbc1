// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <exception>
#include <string>

#include "platform/platform.h"

namespace platform {

std::string base64Encode(const uint8_t* data, size_t size) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (data == nullptr && size != 0) return {};
  std::string text;
  try {
    text.reserve((size + 2) / 3 * 4);
  } catch (const std::exception&) {
    return {};  // no room for the text
  }
  size_t at = 0;
  for (; size - at >= 3; at += 3) {
    uint32_t group = uint32_t{data[at]} << 16 | uint32_t{data[at + 1]} << 8 | data[at + 2];
    text.push_back(kAlphabet[group >> 18]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(kAlphabet[(group >> 6) & 0x3F]);
    text.push_back(kAlphabet[group & 0x3F]);
  }
  if (size - at == 1) {
    uint32_t group = uint32_t{data[at]} << 16;
    text.push_back(kAlphabet[group >> 18]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.append("==");
  } else if (size - at == 2) {
    uint32_t group = uint32_t{data[at]} << 16 | uint32_t{data[at + 1]} << 8;
    text.push_back(kAlphabet[group >> 18]);
    text.push_back(kAlphabet[(group >> 12) & 0x3F]);
    text.push_back(kAlphabet[(group >> 6) & 0x3F]);
    text.push_back('=');
  }
  return text;
}

}  // namespace platform
