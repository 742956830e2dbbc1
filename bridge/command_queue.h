// How queued commands are settled: by a reply from this session, by cancellation
// (project switched, connection lost) or by time-out. Every outcome becomes an
// event; a settled command is never sent again.
#pragma once

#include <string>
#include <vector>

#include "bridge/vision_link.h"

namespace bridge {

extern const char* const kNotConnectedCommandText;  // "视觉未连接，命令未发送"
extern const char* const kCommandRefusedText;       // "命令参数无效或队列已满"
extern const char* const kCommandQueuedText;
extern const char* const kCommandTimedOutText;

// Settles every queued command with an event carrying `reason`, in queue order.
// With `reply_may_follow` each is also kept in `withdrawn`, so that a reply the
// application still gives for it is reported.
void cancelAllCommands(VisionLink& link, const std::string& reason, bool reply_may_follow);

// Settles the queued commands that `replies` answer, and the withdrawn commands
// whose late reply they carry; others are ignored.
void matchReplies(VisionLink& link, const std::vector<CommandReply>& replies);

// Settles the commands queued more than 1000 ms before `now`; they are kept in
// `withdrawn`.
void timeOutCommands(VisionLink& link, uint64_t now);

// Forgets the withdrawn commands whose late reply is no longer awaited at `now`
// (more than kCommandTimeoutMs + kLateReplyMarginMs after their creation).
void forgetWithdrawn(VisionLink& link, uint64_t now);

// Takes the queued command `id` out of the queue unanswered, keeps it in
// `withdrawn`, and makes the next cycle write a request without it. Nothing
// happens when it is not queued.
void withdrawCommand(VisionLink& link, uint64_t id);

// Whether `id` left the queue unanswered and its late reply is still awaited.
bool isWithdrawn(const VisionLink& link, uint64_t id);

// Keeps the newest 64 events.
void trimEvents(VisionLink& link);

}  // namespace bridge
