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

// The final path of an existing file or directory as the system reports it:
// links and junctions followed, short names expanded, each name as the disk
// spells it. Sets *missing when `path` does not exist; false on any failure.
bool finalPathName(const std::filesystem::path& path, std::filesystem::path* final_path,
                   bool* missing) {
  *missing = false;
  // FILE_FLAG_BACKUP_SEMANTICS opens directories; no access right is needed to
  // ask for the name.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return false;
  }
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::wstring text;
  DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
  bool ok = needed != 0;
  if (ok) {
    text.assign(needed, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, &text[0], needed, flags);
    ok = length != 0 && length < needed;
    if (ok) text.resize(length);
  }
  CloseHandle(file);
  if (!ok) return false;
  // The system answers in its long form: "\\?\C:\dir" or "\\?\UNC\server\share".
  if (text.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    text = L"\\\\" + text.substr(8);
  } else if (text.compare(0, 4, L"\\\\?\\") == 0) {
    text = text.substr(4);
  }
  *final_path = std::filesystem::path(text);
  return true;
}

// The weakly canonical form: the longest existing leading part of the absolute
// path replaced by its final path, the rest appended, the whole lexically normal.
// False when probing fails other than by a missing file or directory.
bool weaklyCanonical(const std::filesystem::path& absolute, std::filesystem::path* canonical) {
  std::filesystem::path existing = absolute;
  std::vector<std::filesystem::path> rest;  // missing elements, innermost first
  for (;;) {
    std::filesystem::path final_path;
    bool missing = false;
    if (finalPathName(existing, &final_path, &missing)) {
      for (auto element = rest.rbegin(); element != rest.rend(); ++element) final_path /= *element;
      *canonical = final_path.lexically_normal();
      return true;
    }
    if (!missing || !existing.has_relative_path()) return false;
    rest.push_back(existing.filename());
    existing = existing.parent_path();
  }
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

// The peer derives its channel names from the system's final path of the
// directory, so this does too: a runtime's own weakly_canonical (libstdc++'s
// follows no junction, expands no short name and keeps the case as typed) would
// hash a directory reached through a link to another tag.
bool normalisePath(const std::filesystem::path& path, std::filesystem::path* normalised) {
  try {
    std::filesystem::path absolute;
    if (!fullPathName(path, &absolute) || absolute.empty()) return false;
    std::filesystem::path canonical;
    if (weaklyCanonical(absolute, &canonical) && !canonical.empty()) {
      *normalised = canonical;
      return true;
    }
    // The text alone still gives an absolute form when probing the disk failed.
    *normalised = absolute;
    return true;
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

bool isDirectory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform
