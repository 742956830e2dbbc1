// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit group: three bytes become two lookups.
struct PairTable {
  char pairs[4096][2];
  PairTable() {
    for (int group = 0; group < 4096; ++group) {
      pairs[group][0] = kAlphabet[group >> 6];
      pairs[group][1] = kAlphabet[group & 0x3F];
    }
  }
};

}  // namespace

bool appendBase64(const uint8_t* data, size_t size, std::string* text) {
  static const PairTable table;
  if (size == 0) return true;
  if (data == nullptr) return false;
  try {
    // Room for the whole text at once: a data URL is megabytes long.
    text->reserve(text->size() + (size + 2) / 3 * 4);
  } catch (const std::exception&) {
    return false;  // no room for the text
  }
  // Whole groups are written a block at a time through a small buffer.
  char block[4096];
  size_t at = 0;
  while (size - at >= 3) {
    char* out = block;
    const size_t block_end = at + std::min((size - at) / 3, sizeof block / 4) * 3;
    for (; at < block_end; at += 3) {
      const uint32_t group =
          uint32_t{data[at]} << 16 | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]};
      std::memcpy(out, table.pairs[group >> 12], 2);
      std::memcpy(out + 2, table.pairs[group & 0xFFF], 2);
      out += 4;
    }
    text->append(block, static_cast<size_t>(out - block));
  }
  char tail[4];
  if (size - at == 1) {
    const uint32_t group = uint32_t{data[at]} << 16;
    tail[0] = kAlphabet[group >> 18];
    tail[1] = kAlphabet[(group >> 12) & 0x3F];
    tail[2] = '=';
    tail[3] = '=';
  } else if (size - at == 2) {
    const uint32_t group = uint32_t{data[at]} << 16 | uint32_t{data[at + 1]} << 8;
    tail[0] = kAlphabet[group >> 18];
    tail[1] = kAlphabet[(group >> 12) & 0x3F];
    tail[2] = kAlphabet[(group >> 6) & 0x3F];
    tail[3] = '=';
  }
  if (size - at != 0) text->append(tail, 4);
  return true;
}

}  // namespace platform
