// Opening the named shared-memory objects of a channel under the access rules of
// /dev/shm, which every user of the machine can write to. Private to platform/posix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace posix {

struct OwnedObject {
  int fd = -1;           // O_RDWR | O_CLOEXEC
  bool created = false;  // created by this call
  off_t size = 0;        // size when opened
};

// Opens the shared-memory object "/" + `name` for reading and writing, creating it
// with mode 0600 (whatever the umask) when it does not exist. An existing object is
// kept only when it belongs to the effective uid and grants nothing to group or
// others; otherwise it is closed untouched and the result is denied.
ObjectOpen openOwnedObject(const std::string& name, OwnedObject* object);

// Backs the first `size` bytes of `fd` with memory now, so that a full /dev/shm
// shows up as a failure here instead of SIGBUS on a later write. The content does
// not change. False when the memory is not there.
bool reserveObject(int fd, size_t size);

}  // namespace posix
}  // namespace platform
