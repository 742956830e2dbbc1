// The request writer: the server's session, wanted views and queued commands as a
// request packet for the vision application.
#include "bridge/request.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "bridge/packet.h"
#include "platform/utf8.h"

namespace bridge {

namespace {

constexpr char kInvalidCommand[] = "命令文本/数值无效";

}  // namespace

// Whether OpenCV's JSON writer (cv::write of a string) delivers `text` to a JSON
// reader byte for byte. Measured on OpenCV 4.6, the writer
// - writes a text that starts and ends with the same quote character as it is,
//   without quotes of its own, so "q" arrives as q and 's' not at all;
// - writes ' as \', which is no JSON escape;
// - writes control bytes other than \b \t \n \f \r raw, and stops at a NUL;
// - writes up to 4096 bytes, while its reader refuses strings of 4096 bytes or more;
// and JSON text is UTF-8 for a peer with a strict reader.
bool requestCarriesText(const std::string& text) {
  if (text.size() >= 4096) return false;
  if (!text.empty() && text.front() == '"' && text.back() == '"') return false;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\'') return false;
    const bool escaped = c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    if (byte < 0x20 && !escaped) return false;
  }
  return platform::isUtf8(text);
}

namespace {

// The limits of a command: its text within 4096 bytes (tighter still above), a
// finite value, and an action code that the writer's int can hold.
bool commandCarried(const PendingCommand& command) {
  return std::isfinite(command.value) && requestCarriesText(command.key) &&
         requestCarriesText(command.text) &&
         static_cast<uint32_t>(command.action) <=
             static_cast<uint32_t>(std::numeric_limits<int>::max());
}

}  // namespace

std::vector<uint8_t> buildRequest(uint64_t session, uint64_t request_stamp,
                                  const std::vector<ViewRequest>& views,
                                  const std::vector<PendingCommand>& commands) {
  // Every string goes through cv::write: the stream operator would take a text that
  // starts with a bracket for the start or end of a structure. For the same reason
  // structures open with startWriteStruct rather than "[" and "{:".
  cv::FileStorage directory(
      ".json", cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON,
      std::string());
  cv::write(directory, "protocol", 1);
  cv::write(directory, "kind", std::string("request"));
  cv::write(directory, "session", decimalText(session));
  cv::write(directory, "stamp", decimalText(request_stamp));

  directory.startWriteStruct("views", cv::FileNode::SEQ);
  for (const ViewRequest& view : views) {
    // A view's name is held to the same rule as a command's strings.
    if (!requestCarriesText(view.name)) throw std::runtime_error(kInvalidCommand);
    directory.startWriteStruct(std::string(), cv::FileNode::MAP | cv::FileNode::FLOW);
    cv::write(directory, "flow", static_cast<int>(view.flow));
    cv::write(directory, "node", static_cast<int>(view.node));
    cv::write(directory, "name", view.name);
    directory.endWriteStruct();
  }
  directory.endWriteStruct();

  directory.startWriteStruct("commands", cv::FileNode::SEQ);
  for (const PendingCommand& command : commands) {
    if (!commandCarried(command)) throw std::runtime_error(kInvalidCommand);
    directory.startWriteStruct(std::string(), cv::FileNode::MAP | cv::FileNode::FLOW);
    cv::write(directory, "id", decimalText(command.id));
    cv::write(directory, "epoch", decimalText(command.epoch));
    cv::write(directory, "created", decimalText(command.created));
    cv::write(directory, "action", static_cast<int>(command.action));
    cv::write(directory, "flow", static_cast<int>(command.flow));
    cv::write(directory, "key", command.key);
    cv::write(directory, "value", command.value);
    cv::write(directory, "text", command.text);
    directory.endWriteStruct();
  }
  directory.endWriteStruct();

  return buildPacket(directory, {});
}

}  // namespace bridge
