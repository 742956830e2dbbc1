// Identity of the shared objects on POSIX: the effective uid. Access is enforced
// when the objects are opened (see shared_object.cpp), so there is no descriptor.
#include <unistd.h>

#include <string>

#include "platform/platform.h"

namespace platform {

ChannelSecurity::~ChannelSecurity() = default;

SecurityStatus makeChannelSecurity(ChannelSecurity* security) {
  security->user = std::to_string(geteuid());
  security->descriptor = nullptr;
  return SecurityStatus::ok;
}

}  // namespace platform
