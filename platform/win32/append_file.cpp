// A file only appended to, on Windows: created with the access rules of the
// shared objects (the user and LocalSystem only), every write flushed to the disk.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/security_attributes.h"

namespace platform {
namespace {

HANDLE handleOf(const AppendFile& file) { return reinterpret_cast<HANDLE>(file.native); }

}  // namespace

void AppendFile::close() {
  if (isOpen()) CloseHandle(handleOf(*this));
  native = -1;
}

FileOpen AppendFile::open(const std::filesystem::path& path, const ChannelSecurity& security) {
  close();
  SECURITY_ATTRIBUTES attributes = win32::securityAttributes(security);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  HANDLE file =
      CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &attributes, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileOpen::failed;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return FileOpen::failed;
  }
  native = reinterpret_cast<std::intptr_t>(file);
  return existed ? FileOpen::existed : FileOpen::created;
}

bool AppendFile::append(const char* data, size_t size) {
  if (!isOpen()) return false;
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handleOf(*this), data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return FlushFileBuffers(handleOf(*this)) != 0;
}

}  // namespace platform
