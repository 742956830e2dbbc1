/*
 * Moves commands by id between the queue's lists: commands, withdrawn and events. A reply to a
 * queued command ends it with one event. A time-out, or a cancellation with reply_may_follow, adds
 * its event at once and leaves an id and creation tick in withdrawn, so a late reply can add a
 * second event. Nothing here reads a clock or trims by itself: the caller passes the tick, and
 * must call forgetWithdrawn and trimEvents to keep those lists bounded.
 */
#include "bridge/command_queue.h"

#include <algorithm>
#include <cmath>

namespace bridge {

const char* const kNotConnectedCommandText = "视觉未连接，命令未发送";
const char* const kCommandRefusedText = "命令参数无效或队列已满";
const char* const kCommandQueuedText = "命令已排队，等待视觉程序确认";
const char* const kCommandTimedOutText = "视觉命令未在期限内确认，不会自动重放";

uint64_t CommandQueue::enqueue(PendingCommand command) {
  // Ids rise by one and are not reused when a command leaves, so an old reply cannot match a newer
  // command.
  command.id = next_id++;
  commands.push_back(std::move(command));
  return commands.back().id;
}

std::vector<CommandReply> CommandQueue::takeEvents() {
  std::vector<CommandReply> taken;
  taken.swap(events);
  return taken;
}

void cancelAllCommands(CommandQueue& queue, const std::string& reason, bool reply_may_follow) {
  for (const PendingCommand& command : queue.commands) {
    queue.events.push_back(CommandReply{command.id, false, reason});
    if (reply_may_follow) queue.withdrawn.push_back(WithdrawnCommand{command.id, command.created});
  }
  queue.commands.clear();
}

void matchReplies(CommandQueue& queue, const std::vector<CommandReply>& replies,
                  std::string* status_text) {
  for (const CommandReply& reply : replies) {
    auto command = std::find_if(queue.commands.begin(), queue.commands.end(),
                                [&](const PendingCommand& c) { return c.id == reply.id; });
    // A command leaves commands when it enters withdrawn, so an id is found in at most one of the
    // two lists.
    auto withdrawn = std::find_if(queue.withdrawn.begin(), queue.withdrawn.end(),
                                  [&](const WithdrawnCommand& w) { return w.id == reply.id; });
    // A reply for nothing queued or awaited (never sent, already settled, a repeat)
    // is ignored.
    if (command == queue.commands.end() && withdrawn == queue.withdrawn.end()) continue;
    *status_text = reply.accepted ? reply.message : "拒绝：" + reply.message;
    queue.events.push_back(reply);
    if (command != queue.commands.end()) {
      queue.commands.erase(command);
    } else {
      queue.withdrawn.erase(withdrawn);
    }
  }
}

void timeOutCommands(CommandQueue& queue, uint64_t now, std::string* status_text) {
  auto& commands = queue.commands;
  // Compacts in place: kept marks the next free slot, so the survivors stay oldest first and one
  // erase drops the tail.
  auto kept = commands.begin();
  for (auto command = commands.begin(); command != commands.end(); ++command) {
    // A command created after `now` (its tick read later in the cycle) is not late.
    if (now > command->created && now - command->created > kCommandTimeoutMs) {
      *status_text = kCommandTimedOutText;
      queue.events.push_back(CommandReply{command->id, false, kCommandTimedOutText});
      queue.withdrawn.push_back(WithdrawnCommand{command->id, command->created});
    } else {
      // Until something has timed out both iterators are equal, and the test avoids moving a
      // command onto itself.
      if (kept != command) *kept = std::move(*command);
      ++kept;
    }
  }
  commands.erase(kept, commands.end());
}

void forgetWithdrawn(CommandQueue& queue, uint64_t now) {
  auto& withdrawn = queue.withdrawn;
  withdrawn.erase(std::remove_if(withdrawn.begin(), withdrawn.end(),
                                 [&](const WithdrawnCommand& w) {
                                   // The first test keeps the unsigned subtraction from wrapping
                                   // when created is later than now. At an age of 1200 ms the
                                   // record stays; at 1201 ms it goes.
                                   return now > w.created &&
                                          now - w.created > kCommandTimeoutMs + kLateReplyMarginMs;
                                 }),
                  withdrawn.end());
}

bool withdrawCommand(CommandQueue& queue, uint64_t id) {
  auto command = std::find_if(queue.commands.begin(), queue.commands.end(),
                              [&](const PendingCommand& c) { return c.id == id; });
  if (command == queue.commands.end()) return false;
  // Copies the id and tick before the erase, which invalidates the iterator.
  queue.withdrawn.push_back(WithdrawnCommand{command->id, command->created});
  queue.commands.erase(command);
  return true;
}

bool isWithdrawn(const CommandQueue& queue, uint64_t id) {
  return std::any_of(queue.withdrawn.begin(), queue.withdrawn.end(),
                     [&](const WithdrawnCommand& w) { return w.id == id; });
}

void trimEvents(CommandQueue& queue) {
  if (queue.events.size() > kMaxEvents) {
    // The size test keeps end() - kMaxEvents inside the vector; with 70 events the oldest 6 go.
    queue.events.erase(queue.events.begin(), queue.events.end() - kMaxEvents);
  }
}

}  // namespace bridge
