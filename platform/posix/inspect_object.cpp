// Looking at a channel's shared-memory object the way openOwnedObject would judge
// it, without creating or changing it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix/shared_object.h"

namespace platform {
namespace {

// Reports what stands under a shared-memory name by opening it read-only, taking its status and
// closing it again. The status then yields owner, mode text and size, and a chain of checks picks
// the first state that applies.
std::string octalMode(mode_t mode) {
  char text[8];
  // The mask drops the file-type bits: 0100600 becomes "0600".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

ObjectFacts inspectNamedObject(const std::string& name, ObjectKind /*kind*/) {
  ObjectFacts facts;
  facts.native_name = "/" + name;
  // Without O_CREAT, a missing object stays missing and gives ENOENT.
  int fd = shm_open(facts.native_name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) {
      facts.state = ObjectState::missing;
    } else if (errno == EACCES || errno == EPERM || errno == ELOOP) {
      facts.state = ObjectState::no_access;
    } else {
      facts.state = ObjectState::failed;
    }
    return facts;
  }
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  close(fd);
  // The state is still the default, failed.
  if (!known) return facts;

  facts.owner = std::to_string(status.st_uid);
  facts.access = octalMode(status.st_mode);
  facts.size = static_cast<uint64_t>(status.st_size);
  if (!S_ISREG(status.st_mode)) {
    facts.state = ObjectState::no_access;
  } else if (status.st_uid != geteuid()) {
    // Ownership is judged before the mode, so another user's object reports other_owner even when
    // its mode is open too.
    facts.state = ObjectState::other_owner;
  } else if (!posix::isPrivateToUs(status)) {
    // Root is exempt from the next check because mode bits do not stop it; for others, mode 0400
    // ends there.
    facts.state = ObjectState::open_to_others;
  } else if ((status.st_mode & 0600) != 0600 && geteuid() != 0) {
    facts.state = ObjectState::no_access;  // ours, but not open for reading and writing
  } else {
    facts.state = ObjectState::usable;
  }
  return facts;
}

}  // namespace platform
