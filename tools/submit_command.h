// The one road by which a control tool acts: queue a command, then poll until the
// vision application settles it or 900 ms have passed. A command still unanswered
// then is watched until the application can no longer act on it, and withdrawn,
// so that a call that reports no acknowledgement leaves nothing behind that may
// still run.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/vision_link.h"

namespace tools {

constexpr int64_t kCommandWaitMs = 900;
constexpr uint32_t kCommandPollSleepMs = 25;
// No control call lasts longer than this, counted from the call's start (the wait
// for this server's turn included); the watch for a late reply ends early rather
// than exceed it.
constexpr int64_t kControlCallLimitMs = 1450;
// A control call waits at most this for its turn, so that its command still has
// the whole 900 ms for its acknowledgement within kControlCallLimitMs.
constexpr uint32_t kControlTurnWaitMs = 500;

struct CommandOutcome {
  bool queued = false;  // false: refused at admission; status_text says why
  uint64_t id = 0;      // the command's id once queued
  uint64_t epoch = 0;   // the project it was queued for
  // The application's reply, or the link's cancellation (project switched,
  // connection lost). Nothing: no answer at all; the command was withdrawn and
  // will not run.
  std::optional<bridge::CommandReply> reply;
  bool late = false;  // the reply came after the 900 ms wait
  // The host cancelled the call during the wait: the command was withdrawn then,
  // and watched as an unanswered one is.
  bool cancelled = false;
};

// Queues the command and waits for its outcome. A reply within 900 ms returns at
// once. Otherwise the call polls on until the command has stopped being fresh for
// the application and kLateReplyMarginMs more have passed, or until
// `give_up_at_us` on the monotonic clock; the command is out of the queue, and of
// every request written after, before the call returns without a reply. When
// `host_cancelled` says so during the wait, the command is withdrawn at once.
CommandOutcome submitCommand(bridge::VisionLink& link, bridge::CommandAction action, int32_t flow,
                             std::string key, double value, int64_t give_up_at_us,
                             const std::function<bool()>& host_cancelled = nullptr);

}  // namespace tools
