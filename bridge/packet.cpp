// Packet framing: building a packet from a finished directory and its payloads, and
// opening a received one.
#include "bridge/packet.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "bridge/reader_text/document_readers.h"
#include "bridge/reader_text/reader_text.h"

namespace bridge {

using reader_text::directoryTextOf;
using reader_text::integerOf;
using reader_text::member;

namespace {

constexpr size_t kLengthPrefix = 4;

// Opens OpenCV's reader on a directory text: the one place where received text
// reaches it.
cv::FileStorage openDirectoryText(std::string text) {
  // Anything but ok throws here, before the reader is constructed, so refused text never gets
  // parsed.
  switch (reader_text::prepareReaderText(&text, reader_text::JsonSource::directory)) {
    case reader_text::JsonTextCheck::ok:
      break;
    case reader_text::JsonTextCheck::not_json:
      throw std::runtime_error("视觉数据目录不是JSON");
    case reader_text::JsonTextCheck::too_deep:
      throw std::runtime_error("视觉数据目录嵌套过深");
  }
  // MEMORY makes OpenCV take the string as the document itself; without it the text would be used
  // as a file name.
  return cv::FileStorage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
}

}  // namespace

FrameCheck framePacket(const std::string& directory, const std::vector<FramePixels>& frames,
                       std::vector<uint8_t>* packet) {
  // Checked first because the bound also keeps the length within the four-byte prefix, so the
  // narrowing to uint32_t below loses nothing.
  if (directory.size() > kMaxDirectorySize) return FrameCheck::directory_too_large;

  size_t total = kLengthPrefix + directory.size();
  for (const FramePixels& frame : frames) {
    const bool shape_ok = frame.width >= 1 && frame.width <= kMaxFrameSide && frame.height >= 1 &&
                          frame.height <= kMaxFrameSide;
    // Four bytes per pixel, rows without padding: a 2 x 3 frame must bring exactly 24 bytes. The
    // shape test stands first, so a negative side is refused before it is cast to size_t.
    if (!shape_ok || frame.data == nullptr ||
        frame.size != static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4) {
      return FrameCheck::bad_frame;
    }
    // Every frame is checked before the total; stop counting once it is too much.
    if (total <= kMaxPacketSize) total += frame.size;
  }
  // A frame adds at most 16 MiB and adding stops past the limit, so the sum cannot wrap. Two 2048
  // x 2048 frames reach 32 MiB and are refused here.
  if (total > kMaxPacketSize) return FrameCheck::packet_too_large;

  // The first write to the caller's vector; every refusal has returned by now, which is what keeps
  // it untouched on failure.
  packet->assign(total, 0);
  const uint32_t length = static_cast<uint32_t>(directory.size());
  // Lowest byte first, whatever the host's byte order: a length of 300 is stored as 44, 1, 0, 0.
  for (size_t i = 0; i < kLengthPrefix; ++i) (*packet)[i] = static_cast<uint8_t>(length >> (8 * i));
  if (!directory.empty()) {
    std::memcpy(packet->data() + kLengthPrefix, directory.data(), directory.size());
  }
  size_t offset = kLengthPrefix + directory.size();
  // Nothing is written between payloads, neither size nor padding, so the order of `frames` alone
  // decides where each one lies.
  for (const FramePixels& frame : frames) {
    std::memcpy(packet->data() + offset, frame.data, frame.size);
    offset += frame.size;
  }
  return FrameCheck::ok;
}

std::vector<uint8_t> buildPacket(cv::FileStorage& directory,
                                 const std::vector<FramePixels>& frames) {
  std::vector<uint8_t> packet;
  // releaseAndGetString closes the storage, so the caller can add nothing to `directory`
  // afterwards, even when framing fails.
  switch (framePacket(directory.releaseAndGetString(), frames, &packet)) {
    case FrameCheck::ok:
      break;
    case FrameCheck::directory_too_large:
      throw std::runtime_error("视觉数据目录超过2MB");
    case FrameCheck::bad_frame:
      throw std::runtime_error("预览图像格式无效");
    case FrameCheck::packet_too_large:
      throw std::runtime_error("预览图像总量超过24MB");
  }
  return packet;
}

OpenedPacket openPacket(const uint8_t* data, size_t size, const std::string& expected_kind) {
  if (data == nullptr || size < kLengthPrefix || size > kMaxPacketSize) {
    throw std::runtime_error("本机数据包长度无效");
  }
  // Each byte is widened before its shift, so the top one is not shifted into the sign bit of an
  // int.
  const size_t length = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 |
                        static_cast<size_t>(data[2]) << 16 | static_cast<size_t>(data[3]) << 24;
  // The limit is tested before the sum, which keeps the addition small. Equality passes: a packet
  // may end with its directory and carry no pixels.
  if (length > kMaxDirectorySize || kLengthPrefix + length > size) {
    throw std::runtime_error("本机数据包目录无效");
  }

  OpenedPacket opened;
  // Taken from the length on the wire, since preparation may shorten or lengthen the text copy.
  opened.payload_offset = kLengthPrefix + length;
  std::string text;
  text.reserve(length + 1);  // room for the line break that openDirectoryText adds
  text.assign(reinterpret_cast<const char*>(data) + kLengthPrefix, length);
  opened.directory = openDirectoryText(std::move(text));
  const cv::FileNode root = opened.directory.root();
  // A missing or wrongly typed "protocol" reads as 0 and so fails like a wrong version.
  if (integerOf(member(root, "protocol")) != 1 ||
      directoryTextOf(member(root, "kind")) != expected_kind) {
    throw std::runtime_error("视觉连接协议不兼容");
  }
  return opened;
}

uint64_t readDecimalId(const cv::FileNode& node) {
  std::string text;
  // A missing node yields the empty default and is refused below together with an empty string.
  cv::read(node, text, std::string());
  if (text.empty()) throw std::runtime_error("编号格式错误");
  // Signs and spaces are refused, while leading zeros pass: "007" gives 7.
  for (const char c : text) {
    if (c < '0' || c > '9') throw std::runtime_error("编号格式错误");
  }
  // Converted here rather than by std::stoull, whose message differs between
  // standard libraries; the text is the one the rest of the system knows.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (const char c : text) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With 1844674407370955161
    // so far, a next digit of 5 gives exactly the maximum and passes; a 6 lowers the bound to
    // 1844674407370955160 and throws.
    if (value > (kMax - digit) / 10) throw std::out_of_range("stoull argument out of range");
    value = value * 10 + digit;
  }
  return value;
}

// The inverse of readDecimalId, which accepts every text produced here.
std::string decimalText(uint64_t value) { return std::to_string(value); }

}  // namespace bridge
