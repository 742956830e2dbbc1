#include "bridge/json_escape.h"

#include "platform/utf8.h"

namespace bridge {

std::string escapeJsonString(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      // Strict clients drop a line that is not UTF-8: bytes from the vision
      // application or echoed from a client that are not become U+FFFD.
      uint32_t code = 0;
      size_t length = platform::decodeUtf8(text, at, &code);
      if (length != 0) {
        out.append(text, at, length);
      } else {
        out += "\xEF\xBF\xBD";
        length = platform::invalidUtf8Length(text, at);
      }
      at += length - 1;
      continue;
    }
    switch (byte) {
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case 0x22:
        out += "\\\"";
        break;
      case 0x5C:
        out += "\\\\";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string jsonString(const std::string& text) { return "\"" + escapeJsonString(text) + "\""; }

}  // namespace bridge
