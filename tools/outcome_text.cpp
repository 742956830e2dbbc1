/*
 * Records how a submitted command ended, then picks the tool's answer by testing the possible ends
 * in a fixed order: cancelled, not queued, unanswered, refused, acknowledged.
 */
#include "tools/outcome_text.h"

#include "tools/control_record.h"
#include "tools/human_approval.h"

namespace tools {
namespace {

constexpr char kLateText[] = "确认晚于 900ms 到达。";

}  // namespace

ToolResult outcomeResult(ServerContext& context, const CommandOutcome& outcome,
                         const OutcomeWords& words) {
  recordOutcome(context, outcome);
  // Must precede the tests below, since a cancelled command can also lack a reply and would then
  // be reported as merely unconfirmed.
  if (outcome.cancelled) return hostCancelled(context, outcome);
  const bridge::VisionLink& link = context.link;
  // Leaves out the words about withdrawal, as no command was there to withdraw.
  if (!outcome.queued) {
    return textResult(
        std::string(words.unconfirmed) + "状态：" + link.status_text + otherServerClause(link),
        true);
  }
  if (!outcome.reply) {
    return textResult(std::string(words.unconfirmed) + words.withdrawn + "状态：" +
                          link.status_text + otherServerClause(link),
                      true);
  }
  if (!outcome.reply->accepted) {
    return textResult(words.refused + outcome.reply->message, true);
  }
  return textResult(words.acknowledged + (outcome.late ? kLateText : ""));
}

}  // namespace tools
