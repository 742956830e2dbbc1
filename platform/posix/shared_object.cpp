// Creating or opening the channel's shared-memory objects with their access rules.
#include "platform/posix/shared_object.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace posix {
namespace {

constexpr mode_t kOwnerOnly = 0600;

}  // namespace

bool isPrivateToUs(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

ObjectOpen openOwnedObject(const std::string& name, OwnedObject* object) {
  const std::string path = "/" + name;
  // The object may vanish between a failed create and the open that follows (someone
  // removed it): try the pair again a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd >= 0) {
      // The umask may have taken bits away that we need.
      if (fchmod(fd, kOwnerOnly) != 0) {
        close(fd);
        return ObjectOpen::failed;
      }
      object->fd = fd;
      object->created = true;
      object->size = 0;
      return ObjectOpen::ok;
    }
    if (errno != EEXIST) return ObjectOpen::failed;

    fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      // Not ours to open, or a link someone placed under our name.
      if (errno == EACCES || errno == EPERM || errno == ELOOP) return ObjectOpen::denied;
      return ObjectOpen::failed;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
      close(fd);
      return ObjectOpen::failed;
    }
    if (!isPrivateToUs(status)) {
      close(fd);
      return ObjectOpen::denied;
    }
    object->fd = fd;
    object->created = false;
    object->size = status.st_size;
    return ObjectOpen::ok;
  }
  return ObjectOpen::failed;
}

}  // namespace posix
}  // namespace platform
