#include "bridge/command_queue.h"

#include <algorithm>
#include <cmath>

namespace bridge {

const char* const kNotConnectedCommandText = "视觉未连接，命令未发送";
const char* const kCommandRefusedText = "命令参数无效或队列已满";
const char* const kCommandQueuedText = "命令已排队，等待视觉程序确认";
const char* const kCommandTimedOutText = "视觉命令未在期限内确认，不会自动重放";

bool VisionLink::enqueueCommand(CommandAction action, int32_t flow, std::string key, double value,
                                std::string text) {
  if (!isConnected()) {
    status_text = kNotConnectedCommandText;
    return false;
  }
  // Only what the request writer carries is admitted: one command it cannot write
  // would stop every later request, views and other commands alike.
  if (commands.size() >= kMaxCommands || flow < 0 || !std::isfinite(value) ||
      text.size() > kMaxTextBytes || !requestCarriesText(key) || !requestCarriesText(text)) {
    status_text = kCommandRefusedText;
    return false;
  }
  PendingCommand command;
  command.id = next_command_id++;
  command.epoch = snapshot.epoch;
  command.created = clock.tick();
  command.action = action;
  command.flow = flow;
  command.key = std::move(key);
  command.value = value;
  command.text = std::move(text);
  commands.push_back(std::move(command));
  status_text = kCommandQueuedText;
  last_request_write = 0;  // the next cycle carries the command at once
  return true;
}

std::vector<CommandReply> VisionLink::takeEvents() {
  std::vector<CommandReply> taken;
  taken.swap(events);
  return taken;
}

void cancelAllCommands(VisionLink& link, const std::string& reason, bool reply_may_follow) {
  for (const PendingCommand& command : link.commands) {
    link.events.push_back(CommandReply{command.id, false, reason});
    if (reply_may_follow) link.withdrawn.push_back(WithdrawnCommand{command.id, command.created});
  }
  link.commands.clear();
}

void matchReplies(VisionLink& link, const std::vector<CommandReply>& replies) {
  for (const CommandReply& reply : replies) {
    auto command = std::find_if(link.commands.begin(), link.commands.end(),
                                [&](const PendingCommand& c) { return c.id == reply.id; });
    auto withdrawn = std::find_if(link.withdrawn.begin(), link.withdrawn.end(),
                                  [&](const WithdrawnCommand& w) { return w.id == reply.id; });
    // A reply for nothing queued or awaited (never sent, already settled, a repeat)
    // is ignored.
    if (command == link.commands.end() && withdrawn == link.withdrawn.end()) continue;
    link.status_text = reply.accepted ? reply.message : "拒绝：" + reply.message;
    link.events.push_back(reply);
    if (command != link.commands.end()) {
      link.commands.erase(command);
    } else {
      link.withdrawn.erase(withdrawn);
    }
  }
}

void timeOutCommands(VisionLink& link, uint64_t now) {
  auto& commands = link.commands;
  auto kept = commands.begin();
  for (auto command = commands.begin(); command != commands.end(); ++command) {
    // A command created after `now` (its tick read later in the cycle) is not late.
    if (now > command->created && now - command->created > kCommandTimeoutMs) {
      link.status_text = kCommandTimedOutText;
      link.events.push_back(CommandReply{command->id, false, kCommandTimedOutText});
      link.withdrawn.push_back(WithdrawnCommand{command->id, command->created});
    } else {
      if (kept != command) *kept = std::move(*command);
      ++kept;
    }
  }
  commands.erase(kept, commands.end());
}

void forgetWithdrawn(VisionLink& link, uint64_t now) {
  auto& withdrawn = link.withdrawn;
  withdrawn.erase(std::remove_if(withdrawn.begin(), withdrawn.end(),
                                 [&](const WithdrawnCommand& w) {
                                   return now > w.created &&
                                          now - w.created > kCommandTimeoutMs + kLateReplyMarginMs;
                                 }),
                  withdrawn.end());
}

void withdrawCommand(VisionLink& link, uint64_t id) {
  auto command = std::find_if(link.commands.begin(), link.commands.end(),
                              [&](const PendingCommand& c) { return c.id == id; });
  if (command == link.commands.end()) return;
  link.withdrawn.push_back(WithdrawnCommand{command->id, command->created});
  link.commands.erase(command);
  link.status_text = kCommandTimedOutText;
  link.last_request_write = 0;  // the next cycle writes a request without it
}

bool isWithdrawn(const VisionLink& link, uint64_t id) {
  return std::any_of(link.withdrawn.begin(), link.withdrawn.end(),
                     [&](const WithdrawnCommand& w) { return w.id == id; });
}

void trimEvents(VisionLink& link) {
  if (link.events.size() > kMaxEvents) {
    link.events.erase(link.events.begin(), link.events.end() - kMaxEvents);
  }
}

}  // namespace bridge
