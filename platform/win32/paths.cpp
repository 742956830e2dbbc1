// Paths on Windows: the executable's directory, command-line paths in the code
// page of the file functions, and the weakly canonical form of a directory.
#include <windows.h>

#include <climits>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr DWORD kModuleNameCapacity = 32768;  // the longest path Windows allows

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// GetFullPathNameW: the path made absolute from its text alone.
bool fullPathName(const std::filesystem::path& path, std::filesystem::path* absolute) {
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring text(needed, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), needed, &text[0], nullptr);
  if (length == 0 || length >= needed) return false;
  text.resize(length);
  *absolute = std::filesystem::path(text);
  return true;
}

}  // namespace

std::filesystem::path executableDirectory() {
  std::vector<wchar_t> name(kModuleNameCapacity, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, name.data(), kModuleNameCapacity);
  // A name that fills the buffer was cut short.
  if (length == 0 || length >= kModuleNameCapacity) return {};
  const std::wstring full(name.data(), length);

  const size_t root_length = std::filesystem::path(full).root_path().native().size();
  size_t end = full.size();
  while (end > root_length && !isSeparator(full[end - 1])) --end;  // the file name
  while (end > root_length && isSeparator(full[end - 1])) --end;   // its separators
  if (end < root_length) end = root_length;
  return std::filesystem::path(full.substr(0, end));
}

bool pathFromCommandLine(const std::string& argument, std::filesystem::path* path) {
  if (argument.empty()) {
    *path = std::filesystem::path();
    return true;
  }
  if (argument.size() > INT_MAX) return false;
  // The same code page as the file functions, which a process may switch to OEM.
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int length = static_cast<int>(argument.size());
  int units = MultiByteToWideChar(code_page, 0, argument.data(), length, nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(code_page, 0, argument.data(), length, &wide[0], units) != units) {
    return false;
  }
  *path = std::filesystem::path(wide);
  return true;
}

bool normalisePath(const std::filesystem::path& path, std::filesystem::path* normalised) {
  try {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error && !absolute.empty()) {
      std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
      if (!error && !canonical.empty()) {
        *normalised = canonical;
        return true;
      }
    }
    // The text alone still gives an absolute form when probing the disk failed.
    return fullPathName(path, normalised);
  } catch (const std::exception&) {
    // Only allocation can fail here; the caller hears about it as "cannot be formed".
    return false;
  }
}

std::u16string pathCodeUnits(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return std::u16string(wide.begin(), wide.end());
}

std::string pathToUtf8(const std::filesystem::path& path) {
  return win32::wideToUtf8(path.native());
}

}  // namespace platform
