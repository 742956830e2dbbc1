// The named shared region on POSIX: a shared-memory object mapped MAP_SHARED.
#include <sys/mman.h>
#include <unistd.h>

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

RegionOpen SharedRegion::open(const std::string& name, size_t region_size,
                              const ChannelSecurity& /*security*/) {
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
