// What the server asks of the vision application: its session, the live images it
// wants, and the commands still waiting for a reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bridge {

constexpr size_t kMaxViews = 16;
constexpr size_t kMaxCommands = 64;

struct ViewRequest {
  int32_t flow = 0;
  int32_t node = 0;
  std::string name;
};

enum class CommandAction : uint32_t { run_once = 0, start = 1, stop = 2, write_parameter = 3 };

struct PendingCommand {
  uint64_t id = 0;
  uint64_t epoch = 0;    // snapshot epoch when queued
  uint64_t created = 0;  // tick when queued
  CommandAction action = CommandAction::run_once;
  int32_t flow = 0;
  std::string key;
  double value = 0;
  std::string text;
};

// Whether the request writer delivers `text` (a key, a command text or a view
// name) to the vision application byte for byte. A command whose strings it does
// not carry would make every request fail to build, so such a command is never
// queued.
bool requestCarriesText(const std::string& text);

// The framed request packet. Throws std::runtime_error: "命令文本/数值无效" for a
// command the writer cannot carry faithfully, or a framing message.
std::vector<uint8_t> buildRequest(uint64_t session, uint64_t request_stamp,
                                  const std::vector<ViewRequest>& views,
                                  const std::vector<PendingCommand>& commands);

}  // namespace bridge
