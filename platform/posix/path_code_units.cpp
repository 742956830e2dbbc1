// A POSIX path's bytes as the UTF-16 code units a Windows path would hold, so that
// both systems derive the same directory tag from the same directory name.
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[at], or 0 when the byte there
// does not begin one (overlong forms, encoded surrogates and values above U+10FFFF
// are not well formed).
size_t sequenceLength(const std::string& text, size_t at, char32_t* code_point) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char second_low = 0x80, second_high = 0xBF;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(1) < second_low || byte(1) > second_high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(byte(i))) return 0;
  }
  char32_t value = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  *code_point = value;
  return length;
}

}  // namespace

std::u16string pathCodeUnits(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::u16string units;
  units.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    char32_t code_point = 0;
    size_t length = sequenceLength(text, at, &code_point);
    if (length == 0) {
      units.push_back(static_cast<unsigned char>(text[at]));
      at += 1;
      continue;
    }
    if (code_point > 0xFFFF) {
      code_point -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code_point));
    }
    at += length;
  }
  return units;
}

}  // namespace platform
