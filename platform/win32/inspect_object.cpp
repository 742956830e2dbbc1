// Looking at a channel's named kernel object without creating it: whether it
// opens with the access a channel needs, and its owner and access list.

// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <string>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The access a channel asks for when it opens the object.
DWORD channelAccess(ObjectKind kind) {
  return kind == ObjectKind::lock ? SYNCHRONIZE | MUTEX_MODIFY_STATE : FILE_MAP_ALL_ACCESS;
}

HANDLE openExisting(ObjectKind kind, DWORD access, const std::wstring& name) {
  return kind == ObjectKind::lock ? OpenMutexW(access, FALSE, name.c_str())
                                  : OpenFileMappingW(access, FALSE, name.c_str());
}

// Owner SID and access list of an object opened with READ_CONTROL; left empty
// when they cannot be read.
void readSecurity(HANDLE object, ObjectFacts* facts) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  LPWSTR text = nullptr;
  if (owner != nullptr && ConvertSidToStringSidW(owner, &text)) {
    facts->owner = win32::wideToUtf8(text);
    LocalFree(text);
  }
  text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    facts->access = win32::wideToUtf8(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
}

}  // namespace

ObjectFacts inspectNamedObject(const std::string& name, ObjectKind kind) {
  ObjectFacts facts;
  facts.native_name = "Local\\" + name;
  std::wstring wide;
  if (!win32::localObjectName(name, &wide)) return facts;

  const DWORD access = channelAccess(kind);
  HANDLE object = openExisting(kind, access | READ_CONTROL, wide);
  if (object == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    // Usable all the same when only reading its access list is refused.
    object = openExisting(kind, access, wide);
  }
  if (object == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      facts.state = ObjectState::missing;
    } else if (error == ERROR_ACCESS_DENIED) {
      facts.state = ObjectState::no_access;
    }
    return facts;
  }
  readSecurity(object, &facts);
  CloseHandle(object);
  facts.state = ObjectState::usable;
  return facts;
}

}  // namespace platform
