// Access rules of the shared objects on Windows: a protected DACL that grants
// GENERIC_ALL to LocalSystem and to the process user, and nothing to anyone else.

// clang-format off
#include <windows.h>  // first: the headers below build on it
#include <sddl.h>
// clang-format on

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The string form of the process user's SID.
SecurityStatus processUserSid(std::wstring* sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return SecurityStatus::token_failed;
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);  // asks for the size only
  std::vector<uint8_t> buffer(size, 0);
  const BOOL read = size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) return SecurityStatus::user_failed;

  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(user->User.Sid, &text)) return SecurityStatus::user_text_failed;
  try {
    sid->assign(text);
  } catch (const std::exception&) {
    LocalFree(text);
    return SecurityStatus::user_text_failed;
  }
  LocalFree(text);
  return SecurityStatus::ok;
}

}  // namespace

ChannelSecurity::~ChannelSecurity() {
  if (descriptor != nullptr) LocalFree(descriptor);
}

SecurityStatus makeChannelSecurity(ChannelSecurity* security) {
  if (security->descriptor != nullptr) {
    LocalFree(security->descriptor);
    security->descriptor = nullptr;
  }
  security->user.clear();

  std::wstring sid;
  SecurityStatus status = processUserSid(&sid);
  if (status != SecurityStatus::ok) return status;

  const std::wstring rules = L"D:P(A;;GA;;;SY)(A;;GA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return SecurityStatus::descriptor_failed;
  }
  security->user = win32::wideToUtf8(sid);
  security->descriptor = descriptor;
  return SecurityStatus::ok;
}

}  // namespace platform
