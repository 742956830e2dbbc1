// The commands queued for the vision application, and how they are settled: by
// a reply from this session, by cancellation (project switched, connection lost)
// or by time-out. Every outcome becomes an event; a settled command is never sent
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/request.h"
#include "bridge/snapshot.h"

namespace bridge {

constexpr uint64_t kCommandTimeoutMs = 1000;
constexpr size_t kMaxEvents = 64;
// How long after a command stops being fresh for the application (kCommandTimeoutMs
// after its creation) its reply is still awaited: one snapshot interval of an
// application that publishes at 5 Hz or faster, for a command it took in its last
// fresh moment.
constexpr uint64_t kLateReplyMarginMs = 200;

extern const char* const kNotConnectedCommandText;  // "视觉未连接，命令未发送"
extern const char* const kCommandRefusedText;       // "命令参数无效或队列已满"
extern const char* const kCommandQueuedText;
extern const char* const kCommandTimedOutText;

// A command that left the queue unanswered (timed out, or the connection was lost)
// whose reply may still arrive; see kLateReplyMarginMs.
struct WithdrawnCommand {
  uint64_t id = 0;
  uint64_t created = 0;  // tick when it was queued
};

struct CommandQueue {
  std::vector<PendingCommand> commands;  // oldest first, at most 64
  uint64_t next_id = 1;
  std::vector<CommandReply> events;  // outcomes since last taken; newest 64 kept
  // Withdrawn commands whose late reply still settles them (as an event of its
  // own, after the event of their withdrawal) until kCommandTimeoutMs +
  // kLateReplyMarginMs after their creation.
  std::vector<WithdrawnCommand> withdrawn;

  // Appends `command` under the next id and returns that id. The caller has
  // admitted it (see VisionLink::enqueueCommand).
  uint64_t enqueue(PendingCommand command);

  // The command outcomes since the last call; leaves none behind.
  std::vector<CommandReply> takeEvents();
};

// Settles every queued command with an event carrying `reason`, in queue order.
// With `reply_may_follow` each is also kept in `withdrawn`, so that a reply the
// application still gives for it is reported.
void cancelAllCommands(CommandQueue& queue, const std::string& reason, bool reply_may_follow);

// Settles the queued commands that `replies` answer, and the withdrawn commands
// whose late reply they carry; others are ignored. *status_text takes the text of
// each reply that settles one.
void matchReplies(CommandQueue& queue, const std::vector<CommandReply>& replies,
                  std::string* status_text);

// Settles the commands queued more than 1000 ms before `now`; they are kept in
// `withdrawn`, and *status_text says that one timed out.
void timeOutCommands(CommandQueue& queue, uint64_t now, std::string* status_text);

// Forgets the withdrawn commands whose late reply is no longer awaited at `now`
// (more than kCommandTimeoutMs + kLateReplyMarginMs after their creation).
void forgetWithdrawn(CommandQueue& queue, uint64_t now);

// Takes the queued command `id` out of the queue unanswered and keeps it in
// `withdrawn`. False, with nothing changed, when it is not queued.
bool withdrawCommand(CommandQueue& queue, uint64_t id);

// Whether `id` left the queue unanswered and its late reply is still awaited.
bool isWithdrawn(const CommandQueue& queue, uint64_t id);

// Keeps the newest 64 events.
void trimEvents(CommandQueue& queue);

}  // namespace bridge
