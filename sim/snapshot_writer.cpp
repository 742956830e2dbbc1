// The hand-written snapshot directory and the packet frame around it.
#include "sim/snapshot_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "bridge/json_escape.h"
#include "bridge/packet.h"
#include "sim/utf8.h"

namespace sim {
namespace {

// Turns a snapshot into JSON directory text and joins that text with the frames' pixels into one
// packet. snapshotDirectory appends everything to the single string of a DirectoryWriter, which
// does not track nesting, so the caller places brackets and commas itself. framePacket then has to
// get the same frames in the same order, because the directory gives their sizes but not where
// their pixels start. Sizes are checked only at that stage, and a refusal becomes an exception
// that publish catches.
struct DirectoryWriter {
  bool escape_unicode;
  std::string out;

  void text(const std::string& value) {
    const std::string escaped = bridge::escapeJsonString(value);
    out += '"';
    out += escape_unicode ? escapeNonAscii(escaped) : escaped;
    out += '"';
  }
  // Quoted because a JSON number read as a double is exact only up to 2^53.
  void decimal(uint64_t value) { out += "\"" + bridge::decimalText(value) + "\""; }
  void integer(int64_t value) { out += std::to_string(value); }
  // The name is written without escaping, so it must be plain text with no quotes or backslashes.
  void key(const char* name) {
    out += '"';
    out += name;
    out += "\":";
  }
  // Separates the entries of an object or array.
  void next(bool first) {
    if (!first) out += ',';
  }
};

}  // namespace

std::string jsonNumber(double value) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(value)) return "0";
  char text[40];
  // 0.1 reads back at 15 digits and stays "0.1", while 0.1 + 0.2 needs 17 and becomes
  // 0.30000000000000004. Seventeen digits are enough for every finite double, so the last pass
  // needs no fallback.
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string number = text;
  const bool integral = number.find_first_of(".en") == std::string::npos;
  // 2147483647 stays as it is and 3000000000 becomes "3000000000.0". A text with an exponent, such
  // as 1e+20, already reads as a floating-point number and gets no suffix.
  if (integral && (value > 2147483647.0 || value < -2147483648.0)) number += ".0";
  return number;
}

std::string snapshotDirectory(const bridge::Snapshot& snapshot, bool escape_unicode) {
  DirectoryWriter w{escape_unicode, {}};
  w.out += "{\"protocol\":1,\"kind\":\"snapshot\",";
  w.key("epoch"), w.decimal(snapshot.epoch), w.out += ',';
  w.key("stamp"), w.decimal(snapshot.stamp), w.out += ',';
  w.key("project"), w.text(snapshot.project), w.out += ",\n";

  w.key("sources"), w.out += '[';
  for (size_t i = 0; i < snapshot.sources.size(); ++i) {
    const bridge::ImageSource& source = snapshot.sources[i];
    w.next(i == 0), w.out += "\n{";
    w.key("flow"), w.integer(source.flow), w.out += ',';
    w.key("node"), w.integer(source.node), w.out += ',';
    w.key("name"), w.text(source.name), w.out += '}';
  }
  w.out += "],\n";
  w.key("client_session"), w.decimal(snapshot.client_session), w.out += ",\n";

  w.key("values"), w.out += '[';
  for (size_t i = 0; i < snapshot.values.size(); ++i) {
    const bridge::LiveValue& value = snapshot.values[i];
    w.next(i == 0), w.out += "\n{";
    w.key("key"), w.text(value.key), w.out += ',';
    w.key("label"), w.text(value.label), w.out += ',';
    w.key("value"), w.out += jsonNumber(value.value), w.out += ',';
    w.key("valid"), w.integer(value.valid ? 1 : 0), w.out += ',';
    w.key("writable"), w.integer(value.writable ? 1 : 0), w.out += ',';
    w.key("value_kind"), w.integer(value.value_kind), w.out += ',';
    w.key("text"), w.text(value.text), w.out += '}';
  }
  w.out += "],\n";

  w.key("frames"), w.out += '[';
  for (size_t i = 0; i < snapshot.frames.size(); ++i) {
    const bridge::PreviewFrame& frame = snapshot.frames[i];
    w.next(i == 0), w.out += "\n{";
    w.key("flow"), w.integer(frame.flow), w.out += ',';
    w.key("node"), w.integer(frame.node), w.out += ',';
    w.key("width"), w.integer(frame.width), w.out += ',';
    w.key("height"), w.integer(frame.height), w.out += ',';
    w.key("cycle"), w.decimal(frame.cycle), w.out += '}';
  }
  w.out += "],\n";

  w.key("replies"), w.out += '[';
  for (size_t i = 0; i < snapshot.replies.size(); ++i) {
    const bridge::CommandReply& reply = snapshot.replies[i];
    w.next(i == 0), w.out += "\n{";
    w.key("id"), w.decimal(reply.id), w.out += ',';
    w.key("accepted"), w.integer(reply.accepted ? 1 : 0), w.out += ',';
    w.key("message"), w.text(reply.message), w.out += '}';
  }
  w.out += "]}\n";
  // A member of a local object is not moved on return by itself; without std::move the whole text
  // would be copied.
  return std::move(w.out);
}

std::vector<uint8_t> framePacket(const std::string& directory,
                                 const std::vector<bridge::PreviewFrame>& frames) {
  std::vector<bridge::FramePixels> pixels;
  pixels.reserve(frames.size());
  for (const bridge::PreviewFrame& frame : frames) {
    // Borrows the pixel memory of `frames`, which must stay unchanged until the bridge call below
    // has built the packet.
    pixels.push_back({frame.width, frame.height, frame.pixels.data(), frame.pixels.size()});
  }
  std::vector<uint8_t> packet;
  switch (bridge::framePacket(directory, pixels, &packet)) {
    case bridge::FrameCheck::ok:
      break;
    case bridge::FrameCheck::directory_too_large:
      throw std::runtime_error("snapshot directory exceeds 2 MiB");
    case bridge::FrameCheck::bad_frame:
      throw std::runtime_error("preview frame does not match its size");
    case bridge::FrameCheck::packet_too_large:
      throw std::runtime_error("snapshot packet exceeds 24 MiB");
  }
  return packet;
}

std::vector<uint8_t> corruptPacket() {
  // Claims a 64-byte directory but carries only "{}".
  return {64, 0, 0, 0, '{', '}'};
}

}  // namespace sim
