/*
 * Frames directory text and payload into a packet, and deletes the files under /dev/shm that
 * belong to a vision directory's channels and server lock. File names are rebuilt from the user,
 * the directory's tag and the object names, so no open channel is needed.
 */
#include "support/packets.h"

#include <algorithm>
#include <system_error>

#include "bridge/shared_channel.h"
#include "platform/platform.h"

namespace test_support {

std::vector<uint8_t> framePacket(const std::string& directory, const std::vector<uint8_t>& payload,
                                 size_t declared_length) {
  // The maximum means that no length was given; any other value is written even if it contradicts
  // the text.
  const size_t length =
      declared_length == std::numeric_limits<size_t>::max() ? directory.size() : declared_length;
  std::vector<uint8_t> packet(4 + directory.size() + payload.size());
  // Lowest byte first: 300 becomes 2C 01 00 00.
  for (size_t i = 0; i < 4; ++i) packet[i] = static_cast<uint8_t>(length >> (8 * i));
  const auto text_end = std::copy(directory.begin(), directory.end(), packet.begin() + 4);
  std::copy(payload.begin(), payload.end(), text_end);
  return packet;
}

void removeVisionObjects(const std::filesystem::path& vision_directory) {
  platform::ChannelSecurity security;
  platform::makeChannelSecurity(&security);
  const std::string tag = bridge::directoryTag(vision_directory);
  for (bridge::VisionObject channel : bridge::kVisionChannels) {
    for (const char* suffix : {".lock", ".data"}) {
      // With an error code, a failed delete does not throw, which matters because ~Peer calls
      // this.
      std::error_code ignored;
      std::filesystem::remove(
          std::filesystem::path("/dev/shm") /
              ("Quorin.1." + security.user + "." + bridge::visionObjectName(channel, tag) + suffix),
          ignored);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(
      std::filesystem::path("/dev/shm") /
          bridge::channelLockName(security.user,
                                  bridge::visionObjectName(bridge::VisionObject::server_lock, tag)),
      ignored);
}

}  // namespace test_support
