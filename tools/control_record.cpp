/*
 * Carries facts about a running control call into its audit record. mayQueueCommand runs before
 * the command is queued and writes the intent line; recordOutcome runs after it and fills in what
 * the outcome line will say.
 */
#include "tools/control_record.h"

#include "platform/platform.h"

namespace tools {
namespace {

constexpr char kAnswersLostText[] =
    "无法向客户端写出应答（标准输出已关闭或出错），没有人能收到结果；控制命令未发送。";

}  // namespace

void recordOutcome(ServerContext& context, const CommandOutcome& outcome) {
  ControlRecord* record = context.control_record;
  // A command that was not queued leaves the record's outcome unset, which the outcome line shows
  // as refused.
  if (record == nullptr || !outcome.queued) return;
  record->command_id = outcome.id;
  record->epoch = outcome.epoch;
  record->late = outcome.late;
  if (!outcome.reply) {
    record->outcome = ControlOutcome::unconfirmed;
    return;
  }
  record->outcome = outcome.reply->accepted ? ControlOutcome::confirmed : ControlOutcome::rejected;
  record->message = outcome.reply->message;
}

bool mayQueueCommand(ServerContext& context, std::string* refusal) {
  if (context.answers_lost && context.answers_lost()) {
    *refusal = kAnswersLostText;
    return false;
  }
  ControlRecord* record = context.control_record;
  if (record == nullptr) return true;
  // Set before the line is built, because approvalJson reads it to name the approval when no
  // approval step recorded one.
  record->came_to_send = true;
  AuditLog& audit = context.audit_log;
  const bridge::VisionLink& link = context.link;
  // The id and project the link gives the command when it admits it next.
  const std::string line =
      intentLineBody(*record, audit.utc_milliseconds(), link.queue.next_id, link.snapshot.epoch,
                     platform::pathToUtf8(context.options.vision_directory), audit.server);
  if (!audit.append(line)) {
    *refusal = audit.problem;
    return false;
  }
  return true;
}

}  // namespace tools
