#include "bridge/json_escape.h"

#include <cstdint>
#include <cstring>

#include "platform/utf8.h"

namespace bridge {

namespace {

// Bytes copied as they are: printable ASCII but the quote and the backslash.
bool copiedAsIs(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

// Whether all eight bytes of `word` are copied as they are, tested together:
// none has its high bit set, is below 0x20, or is a quote or a backslash.
bool allCopiedAsIs(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  auto anyZeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighBits;
  return ((word & kHighBits) | below_space | anyZeroByte(word ^ (kOnes * '"')) |
          anyZeroByte(word ^ (kOnes * '\\'))) == 0;
}

// The end of the run of bytes from `at` that are copied as they are.
size_t plainRunEnd(const std::string& text, size_t at) {
  const char* bytes = text.data();
  while (text.size() - at >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    if (!allCopiedAsIs(word)) break;
    at += 8;
  }
  while (at < text.size() && copiedAsIs(static_cast<unsigned char>(bytes[at]))) ++at;
  return at;
}

}  // namespace

void escapeJsonPieces(const std::string& text, const EscapedPieceSink& write) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t copied_from = 0;  // start of the run of bytes that go over as they are
  size_t at = 0;
  while (at < text.size()) {
    at = plainRunEnd(text, at);
    if (at == text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    uint32_t code = 0;
    const size_t valid = byte >= 0x80 ? platform::decodeUtf8(text, at, &code) : 0;
    if (valid != 0) {  // valid UTF-8 goes over as it is
      at += valid;
      continue;
    }
    // Long plain runs go over in one piece: a data URL is megabytes of them.
    if (at > copied_from) write(text.data() + copied_from, at - copied_from);
    size_t consumed = 1;
    switch (byte) {
      case 0x08:
        write("\\b", 2);
        break;
      case 0x09:
        write("\\t", 2);
        break;
      case 0x0A:
        write("\\n", 2);
        break;
      case 0x0C:
        write("\\f", 2);
        break;
      case 0x0D:
        write("\\r", 2);
        break;
      case 0x22:
        write("\\\"", 2);
        break;
      case 0x5C:
        write("\\\\", 2);
        break;
      default:
        if (byte >= 0x80) {
          // Strict clients drop a line that is not UTF-8: bytes from the vision
          // application or echoed from a client that are not become U+FFFD.
          write("\xEF\xBF\xBD", 3);
          consumed = platform::invalidUtf8Length(text, at);
        } else {  // the other control bytes
          const char unicode[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
          write(unicode, 6);
        }
    }
    at += consumed;
    copied_from = at;
  }
  if (at > copied_from) write(text.data() + copied_from, at - copied_from);
}

void appendEscapedJson(const std::string& text, std::string* out) {
  escapeJsonPieces(text, [out](const char* piece, size_t size) { out->append(piece, size); });
}

std::string escapeJsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  appendEscapedJson(text, &out);
  return out;
}

void appendJsonString(const std::string& text, std::string* out) {
  out->push_back('"');
  appendEscapedJson(text, out);
  out->push_back('"');
}

std::string jsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 18);
  appendJsonString(text, &out);
  return out;
}

}  // namespace bridge
