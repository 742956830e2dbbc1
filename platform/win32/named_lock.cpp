// The named lock on Windows: a mutex, which reports WAIT_ABANDONED to the next
// taker when its holder ended without releasing it.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/security_attributes.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

HANDLE handleOf(const NamedLock& lock) { return reinterpret_cast<HANDLE>(lock.native); }

}  // namespace

void NamedLock::close() {
  if (isOpen()) CloseHandle(handleOf(*this));
  native = -1;
}

ObjectOpen NamedLock::open(const std::string& name, const ChannelSecurity& security) {
  close();
  std::wstring object_name;
  if (!win32::localObjectName(name, &object_name)) return ObjectOpen::failed;
  SECURITY_ATTRIBUTES attributes = win32::securityAttributes(security);
  HANDLE mutex = CreateMutexW(&attributes, FALSE, object_name.c_str());
  if (mutex == nullptr) {
    // An existing mutex whose access list leaves us out.
    return GetLastError() == ERROR_ACCESS_DENIED ? ObjectOpen::denied : ObjectOpen::failed;
  }
  native = reinterpret_cast<std::intptr_t>(mutex);
  return ObjectOpen::ok;
}

LockWait NamedLock::acquire(uint32_t timeout_ms) {
  if (!isOpen()) return LockWait::failed;
  switch (WaitForSingleObject(handleOf(*this), timeout_ms)) {
    case WAIT_OBJECT_0:
      return LockWait::acquired;
    case WAIT_ABANDONED:
      return LockWait::abandoned;
    case WAIT_TIMEOUT:
      return LockWait::busy;
    default:
      return LockWait::failed;
  }
}

void NamedLock::release() {
  // Fails harmlessly when this thread does not hold the mutex.
  if (isOpen()) ReleaseMutex(handleOf(*this));
}

}  // namespace platform
