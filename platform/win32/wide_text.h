// UTF-8 <-> UTF-16 conversion and object names for the Windows platform layer.
#pragma once

#include <string>

namespace platform {
namespace win32 {

// False when `text` is not valid UTF-8 (or too long for the conversion call).
bool utf8ToWide(const std::string& text, std::wstring* wide);

// Unpaired surrogates become U+FFFD.
std::string wideToUtf8(const std::wstring& wide);

// "Local\" + the name: the caller's local object namespace. False when the
// name is not valid UTF-8.
bool localObjectName(const std::string& name, std::wstring* wide);

}  // namespace win32
}  // namespace platform
