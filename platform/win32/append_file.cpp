// A file only appended to, on Windows: created with the access rules of the
// shared objects (the user and LocalSystem only), never through a reparse point,
// kept only when the user owns it and nobody else may write to it, every write
// flushed to the disk.

// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/win32/security_attributes.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

HANDLE handleOf(const AppendFile& file) { return reinterpret_cast<HANDLE>(file.native); }

// Rights that let a holder change what the file says or who may change it.
constexpr DWORD kWritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES |
                                 FILE_WRITE_EA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                 GENERIC_ALL;

// The lock's range lies far past any data, so it keeps other appenders waiting
// without standing in the way of anyone reading the lines.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

struct LocalSid {
  PSID sid = nullptr;
  ~LocalSid() {
    if (sid != nullptr) LocalFree(sid);
  }
};

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// Whose writing rights do not count: the user, LocalSystem and the
// Administrators, who may take any file anyway.
bool isTrusted(PSID sid, PSID user) {
  return EqualSid(sid, user) || isWellKnown(sid, WinLocalSystemSid) ||
         isWellKnown(sid, WinBuiltinAdministratorsSid);
}

FileOpen examine(HANDLE file, const ChannelSecurity& security) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) != FILE_TYPE_DISK) return FileOpen::not_regular;
  if (!GetFileInformationByHandle(file, &information)) return FileOpen::failed;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileOpen::link;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileOpen::not_regular;

  std::wstring user_text;
  LocalSid user;
  if (!win32::utf8ToWide(security.user, &user_text) ||
      !ConvertStringSidToSidW(user_text.c_str(), &user.sid)) {
    return FileOpen::failed;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return FileOpen::failed;
  }
  FileOpen state = FileOpen::existed;
  // An elevated process's files belong to the Administrators.
  if (owner == nullptr ||
      !(EqualSid(owner, user.sid) || isWellKnown(owner, WinBuiltinAdministratorsSid))) {
    state = FileOpen::other_owner;
  } else if (dacl == nullptr) {
    state = FileOpen::open_to_others;  // no access list: everyone may do everything
  } else {
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
      void* entry = nullptr;
      if (!GetAce(dacl, index, &entry)) {
        state = FileOpen::failed;
        break;
      }
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
        continue;
      }
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      PSID grantee = const_cast<DWORD*>(&allowed->SidStart);
      if ((allowed->Mask & kWritingRights) != 0 && !isTrusted(grantee, user.sid)) {
        state = FileOpen::open_to_others;
        break;
      }
    }
  }
  LocalFree(descriptor);
  return state;
}

}  // namespace

void AppendFile::close() {
  if (isOpen()) CloseHandle(handleOf(*this));
  native = -1;
}

FileOpen AppendFile::open(const std::filesystem::path& path, const ChannelSecurity& security) {
  close();
  SECURITY_ATTRIBUTES attributes = win32::securityAttributes(security);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  // FILE_FLAG_OPEN_REPARSE_POINT: a link or junction at the path is opened
  // itself, and refused below, instead of being followed.
  HANDLE file = CreateFileW(
      path.c_str(),
      FILE_READ_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | FILE_APPEND_DATA | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileOpen::failed;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  const FileOpen state = examine(file, security);
  if (state != FileOpen::existed) {
    CloseHandle(file);
    return state;
  }
  native = reinterpret_cast<std::intptr_t>(file);
  return existed ? FileOpen::existed : FileOpen::created;
}

bool AppendFile::lockExclusive(uint32_t timeout_ms) {
  if (!isOpen()) return false;
  for (uint32_t waited = 0;; ++waited) {
    OVERLAPPED range{};
    range.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(handleOf(*this), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &range)) {
      return true;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION || waited >= timeout_ms) return false;
    sleepMilliseconds(1);
  }
}

bool AppendFile::size(uint64_t* bytes) const {
  LARGE_INTEGER size{};
  if (!isOpen() || !GetFileSizeEx(handleOf(*this), &size) || size.QuadPart < 0) return false;
  *bytes = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool AppendFile::readAt(uint64_t offset, char* into, size_t length) const {
  if (!isOpen()) return false;
  while (length > 0) {
    const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handleOf(*this), into, chunk, &got, &at) || got == 0) return false;
    into += got;
    offset += got;
    length -= got;
  }
  return true;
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
