// A POSIX path's bytes as the UTF-16 code units a Windows path would hold, so that
// both systems derive the same directory tag from the same directory name.
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

std::u16string pathCodeUnits(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::u16string units;
  units.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint32_t code_point = 0;
    const size_t length = decodeUtf8(text, at, &code_point);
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
