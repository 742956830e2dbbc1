// What the Windows tests need to tell wine from Windows and to spell names wide.
#pragma once

#include <string>

namespace test_support {

// Whether this process runs under wine rather than on Windows.
bool underWine();

// An ASCII text as a wide string.
inline std::wstring widen(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace test_support
