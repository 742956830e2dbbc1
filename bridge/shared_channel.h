// One named shared-memory region with its lock: a one-slot mailbox that holds the
// latest packet. Both programs open the same objects; either may create them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/vision_objects.h"
#include "platform/platform.h"

namespace bridge {

constexpr uint32_t kRegionMagic = 0x51524E31;  // bytes 31 4E 52 51
constexpr size_t kRegionHeaderSize = 24;
constexpr uint32_t kMaxChannelCapacity = 0x2000000;
constexpr uint32_t kSnapshotCapacity = 0x1800000;
constexpr uint32_t kRequestCapacity = 0x200000;

// Region layout, little-endian. Every field is written under the channel's lock,
// and a packet is read only under it; a reader looks at the sequence without it.
//   0  magic     4   capacity   8  length (0: no packet)   12 reserved
//   16 sequence (8 bytes, raised by every write and every abandoned-lock reset)
//   24 payload of `capacity` bytes

// What this side does with the channel's packets. The memory a side writes into
// is reserved when it opens the channel: the whole region for a writer, only the
// header (which a reader creates and resets) for a reader.
enum class ChannelUse { reads, writes };

struct SharedChannel {
  platform::NamedLock lock;  // released last
  platform::SharedRegion region;
  uint32_t capacity = 0;  // set only when opening succeeded
  ChannelUse use = ChannelUse::writes;
  std::string error;  // empty while usable; else why opening failed

  // Opens the channel "{word}{tag}" (e.g. "VisionSnapshot.123") with `capacity`
  // payload bytes. Always returns a channel; `error` tells a failure, among them
  // "本机共享缓冲初始化失败" when the memory for what this side writes cannot be
  // reserved.
  static SharedChannel open(const std::string& word_and_tag, uint32_t capacity,
                            ChannelUse use = ChannelUse::writes);

  // True when the packet is now in the region; false at once on a channel opened
  // to read. Never waits for the lock. A region that another process has cut
  // below its size is left untouched, as a foreign header is.
  bool writePacket(const uint8_t* data, size_t size);
  bool writePacket(const std::vector<uint8_t>& packet) {
    return writePacket(packet.data(), packet.size());
  }

  // True when a packet whose sequence differs from *last_sequence was copied into
  // *buffer; *last_sequence then takes the region's sequence. Never waits. A
  // sequence equal to *last_sequence is seen without taking the lock. On false
  // *buffer is unchanged, or empty when the region was cut during the copy.
  bool readPacket(std::vector<uint8_t>* buffer, uint64_t* last_sequence);
};

// One of the two channels of a directory (VisionObject::snapshot_channel or
// request_channel), named by visionObjectName, with its capacity.
SharedChannel openVisionChannel(VisionObject channel, const std::string& directory_tag,
                                ChannelUse use = ChannelUse::writes);

}  // namespace bridge
