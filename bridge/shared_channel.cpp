// Opening a shared-memory channel, and moving one packet in or out under its lock.
#include "bridge/shared_channel.h"

#include <cstring>
#include <exception>
#include <stdexcept>

namespace bridge {
namespace {

constexpr uint32_t kOpeningWaitMs = 1000;

// Header field offsets; the header is little-endian on every system.
constexpr size_t kMagicAt = 0;
constexpr size_t kCapacityAt = 4;
constexpr size_t kLengthAt = 8;
constexpr size_t kReservedAt = 12;
constexpr size_t kSequenceAt = 16;

uint32_t load32(const uint8_t* data, size_t at) {
  uint8_t bytes[4];
  std::memcpy(bytes, data + at, sizeof bytes);
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

uint64_t load64(const uint8_t* data, size_t at) {
  return uint64_t{load32(data, at)} | uint64_t{load32(data, at + 4)} << 32;
}

void store32(uint8_t* data, size_t at, uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::memcpy(data + at, bytes, sizeof bytes);
}

void store64(uint8_t* data, size_t at, uint64_t value) {
  store32(data, at, static_cast<uint32_t>(value));
  store32(data, at + 4, static_cast<uint32_t>(value >> 32));
}

bool headerMatches(const uint8_t* data, uint32_t capacity) {
  return load32(data, kMagicAt) == kRegionMagic && load32(data, kCapacityAt) == capacity;
}

bool isHeld(platform::LockWait wait) {
  return wait == platform::LockWait::acquired || wait == platform::LockWait::abandoned;
}

// Releases a lock taken for one operation on every way out, a throw included.
struct HeldLock {
  platform::NamedLock& lock;
  ~HeldLock() { lock.release(); }
};

const char* securityFailure(platform::SecurityStatus status) {
  switch (status) {
    case platform::SecurityStatus::ok:
      return nullptr;
    case platform::SecurityStatus::token_failed:
      return "无法读取本机用户身份";
    case platform::SecurityStatus::user_failed:
      return "无法读取本机用户权限";
    case platform::SecurityStatus::user_text_failed:
      return "无法编码本机用户身份";
    case platform::SecurityStatus::descriptor_failed:
      return "本机通信权限初始化失败";
  }
  return "本机通信权限初始化失败";
}

// The opening steps; each failure throws its fixed message. Handles obtained stay
// in `channel`.
void openInto(SharedChannel& channel, const std::string& word_and_tag, uint32_t capacity,
              ChannelUse use) {
  if (capacity < 1 || capacity > kMaxChannelCapacity) {
    throw std::runtime_error("本机通信容量无效");
  }
  platform::ChannelSecurity security;
  if (const char* failure = securityFailure(platform::makeChannelSecurity(&security))) {
    throw std::runtime_error(failure);
  }
  switch (channel.lock.open(channelLockName(security.user, word_and_tag), security)) {
    case platform::ObjectOpen::ok:
      break;
    case platform::ObjectOpen::denied:
      throw std::runtime_error("本机通信权限初始化失败");
    case platform::ObjectOpen::failed:
      throw std::runtime_error("本机通信初始化忙");
  }
  // An abandoned lock is held all the same; a writer that died left `length` 0.
  if (!isHeld(channel.lock.acquire(kOpeningWaitMs))) {
    throw std::runtime_error("本机通信初始化忙");
  }
  HeldLock held{channel.lock};

  const size_t region_size = size_t{capacity} + kRegionHeaderSize;
  const size_t reserve = use == ChannelUse::writes ? region_size : kRegionHeaderSize;
  platform::RegionOpen opened = channel.region.open(channelRegionName(security.user, word_and_tag),
                                                    region_size, security, reserve);
  switch (opened) {
    case platform::RegionOpen::created:
    case platform::RegionOpen::existed:
      break;
    case platform::RegionOpen::denied:
      throw std::runtime_error("本机通信权限初始化失败");
    case platform::RegionOpen::failed:
      throw std::runtime_error("本机共享缓冲初始化失败");
    case platform::RegionOpen::too_small:
      throw std::runtime_error("本机共享缓冲大小不兼容");
  }
  // Only the creator writes the header; later openers keep the sequence running.
  uint8_t header[kRegionHeaderSize] = {};
  if (opened == platform::RegionOpen::created) {
    store32(header, kMagicAt, kRegionMagic);
    store32(header, kCapacityAt, capacity);
    if (!channel.region.write(0, header, sizeof header)) {
      throw std::runtime_error("本机共享缓冲初始化失败");
    }
  }
  if (!channel.region.read(0, header, sizeof header)) {
    throw std::runtime_error("本机共享缓冲大小不兼容");  // cut since it was opened
  }
  if (!headerMatches(header, capacity)) throw std::runtime_error("本机通信协议不兼容");
  channel.capacity = capacity;
}

}  // namespace

SharedChannel SharedChannel::open(const std::string& word_and_tag, uint32_t capacity,
                                  ChannelUse use) {
  SharedChannel channel;
  channel.use = use;
  try {
    openInto(channel, word_and_tag, capacity, use);
  } catch (const std::exception& failure) {
    channel.error = failure.what();
  }
  return channel;
}

bool SharedChannel::writePacket(const uint8_t* data, size_t size) {
  if (!error.empty() || capacity == 0 || use != ChannelUse::writes) return false;
  if (size > capacity || (data == nullptr && size != 0)) return false;
  if (!isHeld(lock.acquire(0))) return false;
  HeldLock held{lock};
  // A region cut below its size is, like a region too small to open, not used.
  // Through the region, not the view: a same-user process may still cut the
  // object after this check, which it does without the lock.
  uint8_t header[kRegionHeaderSize];
  if (!region.isWhole() || !region.read(0, header, sizeof header) ||
      !headerMatches(header, capacity)) {
    return false;
  }
  // `length` stays 0 during the copy, so a writer that dies here leaves no packet.
  uint8_t field[8];
  store32(field, 0, 0);
  if (!region.write(kLengthAt, field, 4)) return false;
  if (size != 0 && !region.write(kRegionHeaderSize, data, size)) return false;
  store64(field, 0, load64(header, kSequenceAt) + 1);
  if (!region.write(kSequenceAt, field, 8)) return false;
  store32(field, 0, static_cast<uint32_t>(size));
  return region.write(kLengthAt, field, 4);
}

bool SharedChannel::readPacket(std::vector<uint8_t>* buffer, uint64_t* last_sequence) {
  if (!error.empty() || capacity == 0) return false;
  // A look at the sequence before the lock: when it is the one already read there
  // is nothing to take, as when the lock is busy, and the lock and its checks are
  // spared. Nothing is taken without the lock: a sequence that differs, or a
  // header that cannot be read or does not match, leads to the locked read below.
  uint8_t peeked[kRegionHeaderSize];
  if (region.read(0, peeked, sizeof peeked) && headerMatches(peeked, capacity) &&
      load64(peeked, kSequenceAt) == *last_sequence) {
    return false;
  }
  platform::LockWait wait = lock.acquire(0);
  if (!isHeld(wait)) return false;
  HeldLock held{lock};
  if (!region.isWhole()) return false;
  // Through the region, not the view: a same-user process may still cut the
  // object after the check above, which it does without the lock.
  uint8_t header[kRegionHeaderSize];
  if (!region.read(0, header, sizeof header) || !headerMatches(header, capacity)) return false;
  if (wait == platform::LockWait::abandoned) {
    // The last holder may have died in the middle of a copy: drop its packet.
    uint8_t field[8];
    store32(field, 0, 0);
    region.write(kLengthAt, field, 4);
    store64(field, 0, load64(header, kSequenceAt) + 1);
    region.write(kSequenceAt, field, 8);
    return false;
  }
  const uint32_t length = load32(header, kLengthAt);
  const uint64_t sequence = load64(header, kSequenceAt);
  // New means unequal: a region recreated by the peer starts its count again.
  if (length == 0 || length > capacity || sequence == *last_sequence) return false;
  buffer->resize(length);  // keeps the buffer's storage when it fits
  if (!region.read(kRegionHeaderSize, buffer->data(), length)) {
    buffer->clear();
    return false;
  }
  *last_sequence = sequence;
  return true;
}

SharedChannel openVisionChannel(VisionObject channel, const std::string& directory_tag,
                                ChannelUse use) {
  const uint32_t capacity =
      channel == VisionObject::snapshot_channel ? kSnapshotCapacity : kRequestCapacity;
  return SharedChannel::open(visionObjectName(channel, directory_tag), capacity, use);
}

}  // namespace bridge
