// Packet framing: a 4-byte directory length, the JSON directory, then raw pixel
// payloads back to back. 64-bit numbers travel in directories as decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/persistence.hpp>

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

// Finishes `directory` (opened for writing into memory) and frames it with the
// pixels of `frames`. Throws std::runtime_error with a fixed message on any limit.
std::vector<uint8_t> buildPacket(cv::FileStorage& directory, const std::vector<FramePixels>& frames);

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
