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
void cancelAllCommands(VisionLink& link, const std::string& reason);

// Settles the queued commands that `replies` answer; others are ignored.
void matchReplies(VisionLink& link, const std::vector<CommandReply>& replies);

// Settles the commands queued more than 1000 ms before `now`.
void timeOutCommands(VisionLink& link, uint64_t now);

// Keeps the newest 64 events.
void trimEvents(VisionLink& link);

}  // namespace bridge
