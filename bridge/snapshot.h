// The vision application's published state, and the parser that checks a snapshot
// packet against every limit before anything of it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

constexpr size_t kMaxTextBytes = 4096;
constexpr size_t kMaxSources = 10000;
constexpr size_t kMaxValues = 20000;
constexpr size_t kMaxFrames = 16;
constexpr size_t kMaxReplies = 64;

struct ImageSource {
  int32_t flow = 0;
  int32_t node = 0;  // 0: the flow itself
  std::string name;
};

enum ValueKind : int32_t { kNumberValue = 0, kTextValue = 1, kJsonValue = 2 };

struct LiveValue {
  std::string key;
  std::string label;
  double value = 0;
  bool valid = false;
  bool writable = false;
  int32_t value_kind = kNumberValue;
  std::string text;
};

struct PreviewFrame {
  int32_t flow = 0;
  int32_t node = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t cycle = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, B G R A
};

// A reply of the vision application to a command; also the record of the link's
// event list, where cancellations and time-outs appear with accepted = false.
struct CommandReply {
  uint64_t id = 0;
  bool accepted = false;
  std::string message;
};

struct Snapshot {
  uint64_t epoch = 0;  // 0: no project
  uint64_t stamp = 0;  // system tick at publication
  uint64_t client_session = 0;
  std::string project;
  std::vector<ImageSource> sources;
  std::vector<LiveValue> values;
  std::vector<PreviewFrame> frames;
  std::vector<CommandReply> replies;
};

// On success replaces *out whole, empties *reason and returns true. On failure
// leaves *out untouched, puts the first broken rule into *reason and returns false.
// Never throws.
bool parseSnapshot(const std::vector<uint8_t>& packet, Snapshot* out, std::string* reason);

// The same, for a packet the caller no longer needs: on success the largest frame
// takes over *packet's storage (its pixels moved to the front), so that they are
// not copied a second time, and *packet is left empty. On failure *packet is
// unchanged.
bool parseSnapshotTakingPacket(std::vector<uint8_t>* packet, Snapshot* out, std::string* reason);

}  // namespace bridge
