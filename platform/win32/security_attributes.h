// The SECURITY_ATTRIBUTES both named objects of a channel are created with.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace win32 {

inline SECURITY_ATTRIBUTES securityAttributes(const ChannelSecurity& security) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(SECURITY_ATTRIBUTES);  // 24 on 64-bit Windows
  attributes.lpSecurityDescriptor = security.descriptor;
  attributes.bInheritHandle = FALSE;  // no child process gets the handles
  return attributes;
}

}  // namespace win32
}  // namespace platform
