/*
 * Gives tests unique number text, the user part of object names and byte copies. A platform
 * failure throws, so a test ends there instead of going on with an unset value.
 */
#include "support/scratch.h"

#include <stdexcept>

#include "platform/platform.h"

namespace test_support {

std::string randomDecimal() {
  uint64_t value = 0;
  if (!platform::randomBytes(&value, sizeof value)) {
    throw std::runtime_error("the system's random source failed");
  }
  return std::to_string(value);
}

std::string channelUser() {
  platform::ChannelSecurity security;
  if (platform::makeChannelSecurity(&security) != platform::SecurityStatus::ok) {
    throw std::runtime_error("this user's channel security could not be made");
  }
  return security.user;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> regionBytes(const bridge::SharedChannel& channel) {
  // Copies region.size bytes, so later writes to the channel leave the result unchanged.
  return std::vector<uint8_t>(channel.region.view, channel.region.view + channel.region.size);
}

}  // namespace test_support
