// UTF-8 <-> UTF-16 conversion through the Windows code-page calls.
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace platform {
namespace win32 {

// Asks the system twice: once without a buffer for the length, then with one of exactly that
// length. The byte count is passed, so no terminator is converted: the bytes C3 A9 give one unit.
bool utf8ToWide(const std::string& text, std::wstring* wide) {
  wide->clear();
  // The conversion call fails on a length of zero, so empty text succeeds here.
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int length = static_cast<int>(text.size());
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (units <= 0) return false;
  wide->assign(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &(*wide)[0], units) !=
      units) {
    wide->clear();
    return false;
  }
  return true;
}

std::string wideToUtf8(const std::wstring& wide) {
  // An empty result stands for empty input and for failure alike.
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int length = static_cast<int>(wide.size());
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &text[0], bytes, nullptr, nullptr) !=
      bytes) {
    return {};
  }
  return text;
}

bool localObjectName(const std::string& name, std::wstring* wide) {
  // A separate string leaves *wide untouched when the name cannot be converted.
  std::wstring converted;
  if (!utf8ToWide(name, &converted)) return false;
  *wide = L"Local\\" + converted;
  return true;
}

}  // namespace win32
}  // namespace platform
