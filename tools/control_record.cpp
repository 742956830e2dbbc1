#include "tools/control_record.h"

namespace tools {

void recordOutcome(ServerContext& context, const CommandOutcome& outcome) {
  ControlRecord* record = context.control_record;
  if (record == nullptr || !outcome.queued) return;
  record->command_id = outcome.id;
  record->epoch = outcome.epoch;
  if (!outcome.reply) {
    record->outcome = ControlOutcome::unconfirmed;
    return;
  }
  record->outcome = outcome.reply->accepted ? ControlOutcome::confirmed : ControlOutcome::rejected;
  record->message = outcome.reply->message;
}

}  // namespace tools
