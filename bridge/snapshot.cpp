// The snapshot parser: every limit is checked before anything of a packet is kept.
#include "bridge/snapshot.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "bridge/packet.h"
#include "bridge/reader_text/document_readers.h"

namespace bridge {

using reader_text::directoryTextOf;
using reader_text::integerOf;
using reader_text::member;
using reader_text::membersOf;
using reader_text::realOf;

namespace {

// The text of a string node, refused above the text limit.
std::string limitedText(const cv::FileNode& node) {
  std::string text = directoryTextOf(node);
  if (text.size() > kMaxTextBytes) throw std::runtime_error("文本超限");
  return text;
}

// The array `node`, unless it is something else or longer than `limit`.
cv::FileNode boundedArray(const cv::FileNode& node, size_t limit, const char* message) {
  if (!node.isSeq() || node.size() > limit) throw std::runtime_error(message);
  return node;
}

// The entries of the arrays are read with one walk over each entry's members.
ImageSource readSource(const cv::FileNode& entry) {
  static const char* const kKeys[] = {"flow", "node", "name"};
  cv::FileNode node[3];
  membersOf(entry, kKeys, 3, node);
  ImageSource source;
  source.flow = integerOf(node[0]);
  source.node = integerOf(node[1]);
  source.name = limitedText(node[2]);
  if (source.flow < 0 || source.node < 0) throw std::runtime_error("图像来源编号无效");
  return source;
}

LiveValue readValue(const cv::FileNode& entry) {
  static const char* const kKeys[] = {"key",      "label",      "value", "valid",
                                      "writable", "value_kind", "text"};
  cv::FileNode node[7];
  membersOf(entry, kKeys, 7, node);
  LiveValue value;
  value.key = limitedText(node[0]);
  value.label = limitedText(node[1]);
  value.value = realOf(node[2]);
  value.valid = integerOf(node[3]) != 0;
  value.writable = integerOf(node[4]) != 0;
  value.value_kind = integerOf(node[5]);
  if (value.value_kind < kNumberValue || value.value_kind > kJsonValue) {
    throw std::runtime_error("参数类型无效");
  }
  value.text = limitedText(node[6]);
  if (!std::isfinite(value.value)) throw std::runtime_error("视觉数值无效");
  return value;
}

// Where a frame's pixels lie in the packet.
struct PixelSpan {
  size_t offset = 0;
  size_t size = 0;
};

// Reads one frame and checks that its pixels are in the packet, advancing *offset.
// The pixels are copied only once the whole packet has been accepted.
PreviewFrame readFrame(const cv::FileNode& entry, size_t packet_size, size_t* offset,
                       PixelSpan* span) {
  static const char* const kKeys[] = {"flow", "node", "width", "height", "cycle"};
  cv::FileNode node[5];
  membersOf(entry, kKeys, 5, node);
  PreviewFrame frame;
  frame.flow = integerOf(node[0]);
  frame.node = integerOf(node[1]);
  frame.width = integerOf(node[2]);
  frame.height = integerOf(node[3]);
  frame.cycle = readDecimalId(node[4]);
  if (frame.width < 1 || frame.width > kMaxFrameSide || frame.height < 1 ||
      frame.height > kMaxFrameSide) {
    throw std::runtime_error("图像尺寸无效");
  }
  const uint64_t size = static_cast<uint64_t>(frame.width) * frame.height * 4;
  if (packet_size - *offset < size) throw std::runtime_error("图像载荷缺失");
  span->offset = *offset;
  span->size = static_cast<size_t>(size);
  *offset += static_cast<size_t>(size);
  return frame;
}

CommandReply readReply(const cv::FileNode& entry) {
  static const char* const kKeys[] = {"id", "accepted", "message"};
  cv::FileNode node[3];
  membersOf(entry, kKeys, 3, node);
  CommandReply reply;
  reply.id = readDecimalId(node[0]);
  reply.accepted = integerOf(node[1]) != 0;
  reply.message = limitedText(node[2]);
  return reply;
}

// Parses the whole packet into *parsed, all but the frames' pixels, whose places
// go to *spans in frame order; throws the first broken rule.
void parseInto(const uint8_t* packet, size_t packet_size, Snapshot* parsed,
               std::vector<PixelSpan>* spans) {
  const OpenedPacket opened = openPacket(packet, packet_size, "snapshot");
  const cv::FileNode root = opened.directory.root();
  size_t offset = opened.payload_offset;

  parsed->epoch = readDecimalId(member(root, "epoch"));
  parsed->stamp = readDecimalId(member(root, "stamp"));
  parsed->project = limitedText(member(root, "project"));

  const cv::FileNode sources =
      boundedArray(member(root, "sources"), kMaxSources, "图像来源数量无效");
  parsed->sources.reserve(sources.size());
  for (const cv::FileNode& entry : sources) parsed->sources.push_back(readSource(entry));

  parsed->client_session = readDecimalId(member(root, "client_session"));

  const cv::FileNode values = boundedArray(member(root, "values"), kMaxValues, "视觉变量目录超限");
  parsed->values.reserve(values.size());
  for (const cv::FileNode& entry : values) parsed->values.push_back(readValue(entry));

  const cv::FileNode frames = boundedArray(member(root, "frames"), kMaxFrames, "预览窗口超过16个");
  parsed->frames.reserve(frames.size());
  spans->reserve(frames.size());
  for (const cv::FileNode& entry : frames) {
    spans->emplace_back();
    parsed->frames.push_back(readFrame(entry, packet_size, &offset, &spans->back()));
  }

  const cv::FileNode replies =
      boundedArray(member(root, "replies"), kMaxReplies, "命令回执数量无效");
  parsed->replies.reserve(replies.size());
  for (const cv::FileNode& entry : replies) parsed->replies.push_back(readReply(entry));

  if (offset != packet_size) throw std::runtime_error("视觉数据包存在多余载荷");
}

// Copies the pixels of every frame but `skip` (an index, or none) out of the packet.
void copyPixels(const uint8_t* packet, const std::vector<PixelSpan>& spans, size_t skip,
                Snapshot* parsed) {
  for (size_t i = 0; i < spans.size(); ++i) {
    if (i == skip) continue;
    const uint8_t* first = packet + spans[i].offset;
    parsed->frames[i].pixels.assign(first, first + spans[i].size);
  }
}

constexpr size_t kNoFrame = static_cast<size_t>(-1);

// Sets the rejection reason without letting an exhausted memory escape.
void setReason(std::string* reason, const char* text) {
  try {
    *reason = text;
  } catch (...) {
    reason->clear();
  }
}

// Parses and takes the snapshot over, or reports why not. `donor` is the packet's
// own vector when the caller gives it up: the largest frame then keeps its storage.
bool parseReporting(const uint8_t* packet, size_t packet_size, std::vector<uint8_t>* donor,
                    Snapshot* out, std::string* reason) {
  try {
    Snapshot parsed;
    std::vector<PixelSpan> spans;
    parseInto(packet, packet_size, &parsed, &spans);
    size_t largest = kNoFrame;
    if (donor != nullptr) {
      for (size_t i = 0; i < spans.size(); ++i) {
        if (largest == kNoFrame || spans[i].size > spans[largest].size) largest = i;
      }
    }
    copyPixels(packet, spans, largest, &parsed);
    if (largest != kNoFrame) {
      // The pixels move to the front in place and the frame takes the buffer,
      // instead of a second copy of them beside the packet.
      std::memmove(donor->data(), donor->data() + spans[largest].offset, spans[largest].size);
      donor->resize(spans[largest].size);
      parsed.frames[largest].pixels = std::move(*donor);
      donor->clear();
    }
    *out = std::move(parsed);
    reason->clear();
    return true;
  } catch (const std::exception& error) {
    setReason(reason, error.what());
  } catch (...) {
    setReason(reason, "视觉数据包无法解析");
  }
  return false;
}

}  // namespace

bool parseSnapshot(const std::vector<uint8_t>& packet, Snapshot* out, std::string* reason) {
  return parseReporting(packet.data(), packet.size(), nullptr, out, reason);
}

bool parseSnapshotTakingPacket(std::vector<uint8_t>* packet, Snapshot* out, std::string* reason) {
  return parseReporting(packet->data(), packet->size(), packet, out, reason);
}

}  // namespace bridge
