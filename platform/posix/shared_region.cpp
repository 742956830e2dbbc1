// The named shared region on POSIX: a shared-memory object mapped MAP_SHARED.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/shared_object.h"

namespace platform {

void SharedRegion::close() {
  if (view != nullptr) munmap(view, size);
  if (native != -1) ::close(static_cast<int>(native));
  view = nullptr;
  size = 0;
  native = -1;
}

bool SharedRegion::isWhole() const {
  if (native == -1) return false;
  struct stat status {};
  return fstat(static_cast<int>(native), &status) == 0 &&
         status.st_size >= static_cast<off_t>(size);
}

bool SharedRegion::read(size_t offset, uint8_t* into, size_t length) const {
  if (native == -1 || offset > size || length > size - offset) return false;
  // The object's own read: past its end it gives fewer bytes, where a load from
  // the view would raise SIGBUS.
  while (length > 0) {
    const ssize_t got = pread(static_cast<int>(native), into, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<size_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}

bool SharedRegion::write(size_t offset, const uint8_t* from, size_t length) {
  if (native == -1 || offset > size || length > size - offset) return false;
  // The object's own write: where a store through the view past a cut end would
  // raise SIGBUS, this writes the object again up to what it writes.
  while (length > 0) {
    const ssize_t put = pwrite(static_cast<int>(native), from, length, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    from += put;
    offset += static_cast<size_t>(put);
    length -= static_cast<size_t>(put);
  }
  return true;
}

RegionOpen SharedRegion::open(const std::string& name, size_t region_size,
                              const ChannelSecurity& /*security*/, size_t reserve) {
  close();
  if (region_size == 0) return RegionOpen::failed;
  posix::OwnedObject object;
  switch (posix::openOwnedObject(name, &object)) {
    case ObjectOpen::ok:
      break;
    case ObjectOpen::denied:
      return RegionOpen::denied;
    case ObjectOpen::failed:
      return RegionOpen::failed;
  }
  // An object of size 0 was left by a creator that died before sizing it: it is
  // new to us, and its header is still to be written.
  const bool created = object.created || object.size == 0;
  if (!created && object.size < static_cast<off_t>(region_size)) {
    ::close(object.fd);
    return RegionOpen::too_small;
  }
  bool ready = !created || ftruncate(object.fd, static_cast<off_t>(region_size)) == 0;
  // ftruncate only promises the size: tmpfs finds the pages at the first store,
  // and a full /dev/shm answers that store with SIGBUS. Taking them now turns
  // that into a failure here.
  if (ready) {
    const off_t reserved = static_cast<off_t>(std::min(reserve, region_size));
    ready = reserved == 0 || posix_fallocate(object.fd, 0, reserved) == 0;
    // A region we sized but could not back is left as a dead creator leaves it:
    // empty, so that the next opener sizes it again.
    if (!ready && created) (void)!ftruncate(object.fd, 0);
  }
  void* mapped = MAP_FAILED;
  if (ready) mapped = mmap(nullptr, region_size, PROT_READ | PROT_WRITE, MAP_SHARED, object.fd, 0);
  if (mapped == MAP_FAILED) {
    ::close(object.fd);
    return RegionOpen::failed;
  }
  native = object.fd;
  view = static_cast<uint8_t*>(mapped);
  size = region_size;
  return created ? RegionOpen::created : RegionOpen::existed;
}

}  // namespace platform
