// Opening the named shared-memory objects of a channel under the access rules of
// /dev/shm, which every user of the machine can write to. Private to platform/posix.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// A regular object that belongs to the effective uid and grants nothing to group
// or others. Anything else could have been planted, or could be read by others.
bool isPrivateToUs(const struct stat& status);

}  // namespace posix
}  // namespace platform
