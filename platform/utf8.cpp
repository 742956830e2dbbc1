/*
 * Decodes, checks and encodes UTF-8 one code point at a time. decodeUtf8 is the strict step, and
 * isUtf8 walks a text by the lengths it returns until the end or a 0. At such a 0,
 * invalidUtf8Length gives the bytes to skip, at least 1, so a loop using both moves on. Both read
 * text[at] before any bounds check, so `at` must lie inside the text.
 */
#include "platform/utf8.h"

namespace platform {

size_t decodeUtf8(const std::string& text, size_t at, uint32_t* code) {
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
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

size_t invalidUtf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  // The valid range of the second byte depends on the lead (no overlong forms,
  // no surrogates, nothing above U+10FFFF); later bytes are 80..BF.
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  size_t taken = 1;
  while (taken < length && at + taken < text.size()) {
    const uint8_t next = byte(at + taken);
    if (next < low || next > high) break;
    // Only the second byte has a narrowed range. E2 82 41 stops at 41 and gives 2; ED A0 80 fails
    // at A0 and gives 1.
    low = 0x80, high = 0xBF;
    ++taken;
  }
  return taken;
}

bool isUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = decodeUtf8(text, at, &code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

void appendUtf8(std::string& out, uint32_t code) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(putUtf8(bytes, code) - bytes));
}

}  // namespace platform
