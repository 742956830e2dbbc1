/*
 * Names are built in stages: a path is hashed into a decimal tag, the tag follows an object's
 * word, and a channel's word and tag are wrapped with the user into a lock name and a region name.
 */
#include "bridge/vision_objects.h"

#include <cstdint>

#include "platform/platform.h"

namespace bridge {

std::string directoryTag(const std::filesystem::path& vision_directory) {
  uint64_t hash = 14695981039346656037ull;
  for (char16_t unit : platform::pathCodeUnits(vision_directory)) {
    // towlower in the default locale folds the ASCII capitals only.
    if (unit >= 0x41 && unit <= 0x5A) unit = static_cast<char16_t>(unit + 0x20);
    // Each 16-bit unit goes in whole, not byte by byte; hashing bytes instead would change every
    // tag.
    hash ^= unit;
    hash *= 1099511628211ull;
  }
  return std::to_string(hash);
}

std::string visionObjectName(VisionObject object, const std::string& directory_tag) {
  switch (object) {
    case VisionObject::snapshot_channel:
      return "VisionSnapshot." + directory_tag;
    case VisionObject::request_channel:
      return "VisionRequest." + directory_tag;
    case VisionObject::server_lock:
      return "VisionServer." + directory_tag;
  }
  // Reached only by a value outside the enumerators, which gets an empty name.
  return {};
}

std::string channelLockName(const std::string& user, const std::string& word_and_tag) {
  return "Quorin.1." + user + "." + word_and_tag + ".lock";
}

std::string channelRegionName(const std::string& user, const std::string& word_and_tag) {
  return "Quorin.1." + user + "." + word_and_tag + ".data";
}

}  // namespace bridge
