// Packet framing: a 4-byte directory length, the JSON directory, then raw pixel
// payloads back to back. 64-bit numbers travel in directories as decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

namespace bridge {

constexpr size_t kMaxPacketSize = 0x1800000;
constexpr size_t kMaxDirectorySize = 0x200000;
constexpr int kMaxFrameSide = 2048;

// The pixels of one payload, borrowed from the caller.
struct FramePixels {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

enum class FrameCheck { ok, directory_too_large, bad_frame, packet_too_large };

// The one framer, for both sides of the bridge: into *packet the 4-byte
// little-endian length of `directory`, the directory text, then the pixels of
// `frames` in order. Anything but ok leaves *packet untouched: a directory above
// 2 MiB, a frame whose size or pixels do not match its shape (checked before the
// total), or a packet above 24 MiB.
FrameCheck framePacket(const std::string& directory, const std::vector<FramePixels>& frames,
                       std::vector<uint8_t>* packet);

// Finishes `directory` (opened for writing into memory) and frames it with the
// pixels of `frames`. Throws std::runtime_error with a fixed message on any limit.
std::vector<uint8_t> buildPacket(cv::FileStorage& directory,
                                 const std::vector<FramePixels>& frames);

struct OpenedPacket {
  cv::FileStorage directory;  // open for reading
  size_t payload_offset = 0;  // 4 + directory length
};

// Checks the frame and the "protocol"/"kind" keys. Throws on failure.
OpenedPacket openPacket(const uint8_t* data, size_t size, const std::string& expected_kind);

// The unsigned 64-bit number that `node` holds as a string of decimal digits.
// Throws "编号格式错误" or "stoull argument out of range".
uint64_t readDecimalId(const cv::FileNode& node);

// Plain decimal digits of `value`.
std::string decimalText(uint64_t value);

}  // namespace bridge
