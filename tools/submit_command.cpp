#include "tools/submit_command.h"

#include "bridge/command_queue.h"

namespace tools {

CommandOutcome submitCommand(bridge::VisionLink& link, bridge::CommandAction action, int32_t flow,
                             std::string key, double value, int64_t give_up_at_us,
                             const std::function<bool()>& host_cancelled) {
  CommandOutcome outcome;
  link.takeEvents();  // only outcomes from now on count
  const uint64_t id = link.enqueueCommand(action, flow, std::move(key), value, std::string());
  if (id == 0) return outcome;
  outcome.queued = true;
  outcome.id = id;
  outcome.epoch = link.queue.commands.back().epoch;
  const uint64_t created = link.queue.commands.back().created;

  // The link's own settlement (time-out, connection lost): the command left the
  // queue unanswered, but a late reply may still come.
  std::optional<bridge::CommandReply> withdrawal;
  const int64_t wait_deadline = link.clock.monotonic_microseconds() + kCommandWaitMs * 1000;
  auto awaited = [&] {
    const int64_t now_us = link.clock.monotonic_microseconds();
    if (now_us >= give_up_at_us) return false;
    if (now_us < wait_deadline && !withdrawal) return true;
    // The application acts on a command only while it is fresh; its reply to one
    // taken in the last fresh moment may come a snapshot later.
    const uint64_t age = link.clock.tick() - created;
    return age <= bridge::kCommandTimeoutMs + bridge::kLateReplyMarginMs;
  };
  while (awaited()) {
    const bool waiting = link.clock.monotonic_microseconds() < wait_deadline;
    if (!outcome.cancelled && host_cancelled && host_cancelled()) {
      // Taken out now: it is written into no request after this cycle. One the
      // application already took may still be answered, and is watched for.
      outcome.cancelled = true;
      link.withdrawCommand(id);
      if (!withdrawal) withdrawal = bridge::CommandReply{id, false, bridge::kCommandTimedOutText};
    }
    link.poll({});
    for (bridge::CommandReply& event : link.takeEvents()) {
      if (event.id != id) continue;
      // The link's withdrawal event comes first; a time-out seen after its late
      // reply was already no longer awaited is still a withdrawal.
      const bool withdrawn = bridge::isWithdrawn(link.queue, id) ||
                             (!event.accepted && event.message == bridge::kCommandTimedOutText);
      if (!withdrawal && withdrawn) {
        withdrawal = std::move(event);
        continue;
      }
      outcome.reply = std::move(event);
      outcome.late = !waiting;
      return outcome;
    }
    link.clock.sleep_milliseconds(kCommandPollSleepMs);
  }

  // Cut short by the call's limit while still queued: take it out now, and write
  // a request without it before answering.
  if (!withdrawal) {
    link.withdrawCommand(id);
    link.poll({});
    for (bridge::CommandReply& event : link.takeEvents()) {
      if (event.id != id) continue;
      outcome.reply = std::move(event);
      outcome.late = true;
      return outcome;
    }
  }
  // A time-out is no answer; a lost connection is reported as the cancellation.
  if (withdrawal && withdrawal->message != bridge::kCommandTimedOutText) {
    outcome.reply = std::move(withdrawal);
  }
  return outcome;
}

}  // namespace tools
