// The requestState of an approval asked for in the current MCP revision: the
// server keeps nothing per question, so the state carries the question's binding
// back through the client, signed with a key that only this process knows.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace tools {

// How long an approval form may stay unanswered, and its state usable.
constexpr int64_t kApprovalTimeoutMs = 120000;

// What a state is good for: one command, on one vision directory, in one project.
struct ApprovalBinding {
  std::string tool;
  std::string arguments_json;  // the call's arguments as the server reads them
  std::string vision_directory;
  uint64_t epoch = 0;
};

enum class ApprovalTokenCheck {
  valid,
  malformed,      // not a state this server writes
  forged,         // the signature does not match: edited, or another process's key
  foreign,        // made by another instance of the server
  expired,        // older than kApprovalTimeoutMs
  replayed,       // accepted once already
  wrong_command,  // made for another command, directory or project
};

// The signing key and the states accepted so far, for the life of the process.
struct ApprovalTokens {
  std::array<uint8_t, 32> key{};
  std::string instance;  // hex, drawn with the key
  uint64_t next_serial = 1;
  std::map<uint64_t, int64_t> accepted;  // serial → when it was made, until it expires

  // Draws the key and the instance from the system's random source. False when
  // it fails; then no state can be made or accepted.
  bool start();
  bool started() const { return !instance.empty(); }

  // A new state for `binding`, made at `now_ms` (monotonic milliseconds).
  std::string make(const ApprovalBinding& binding, int64_t now_ms);

  // Checks `state` against `binding` at `now_ms`; a valid state is used up.
  ApprovalTokenCheck accept(const std::string& state, const ApprovalBinding& binding,
                            int64_t now_ms);
};

// Why a state was refused, in the words of an answer: "已过期" and the like.
const char* approvalTokenRefusal(ApprovalTokenCheck check);

}  // namespace tools
