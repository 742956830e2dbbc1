#include "tools/audit_log.h"

#include "bridge/json_escape.h"
#include "tools/arguments.h"

namespace tools {
namespace {

std::string quoted(const std::string& text) { return "\"" + bridge::escapeJsonString(text) + "\""; }

const char* outcomeName(ControlOutcome outcome) {
  switch (outcome) {
    case ControlOutcome::refused:
      return "refused";
    case ControlOutcome::confirmed:
      return "confirmed";
    case ControlOutcome::rejected:
      return "rejected";
    case ControlOutcome::unconfirmed:
      return "unconfirmed";
    case ControlOutcome::failed:
      return "failed";
  }
  return "failed";
}

}  // namespace

std::string utcText(int64_t utc_ms) {
  int64_t days = utc_ms / 86400000;
  int64_t in_day = utc_ms % 86400000;
  if (in_day < 0) {
    in_day += 86400000;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
  const int64_t shifted = days + 719468;
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t day_of_era = shifted - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  auto digits = [](int64_t number, size_t width) {
    std::string text = std::to_string(number);
    return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
  };
  return digits(year, 4) + "-" + digits(month, 2) + "-" + digits(day, 2) + "T" +
         digits(in_day / 3600000, 2) + ":" + digits(in_day / 60000 % 60, 2) + ":" +
         digits(in_day / 1000 % 60, 2) + "." + digits(in_day % 1000, 3) + "Z";
}

std::string nodeJson(const cv::FileNode& node) {
  if (node.empty() || node.isNone()) return "null";
  if (isJsonBoolean(node)) return readBool(node) ? "true" : "false";
  if (node.isMap() || node.isSeq()) {
    const bool map = node.isMap();
    std::string text = map ? "{" : "[";
    bool first = true;
    for (const cv::FileNode& child : node) {
      if (!first) text += ",";
      first = false;
      if (map) text += quoted(child.name()) + ":";
      text += nodeJson(child);
    }
    return text + (map ? "}" : "]");
  }
  return echoId(node);
}

std::string auditLine(const ControlRecord& record) {
  std::string line = "{\"time\":" + quoted(utcText(record.started_utc_ms));
  line += ",\"tool\":" + quoted(record.tool);
  line += ",\"arguments\":" + (record.arguments_json.empty() ? "null" : record.arguments_json);
  line += ",\"flow\":" + (record.flow ? std::to_string(*record.flow) : "null");
  line += ",\"key\":" + (record.key ? quoted(*record.key) : "null");
  line += ",\"value\":" + (record.value ? numberText(*record.value) : "null");
  const bool queued = record.command_id != 0;
  line += ",\"command_id\":" + (queued ? std::to_string(record.command_id) : "null");
  // Decimal text, as packets carry it: a 64-bit epoch does not fit a JSON reader's double.
  line += ",\"epoch\":" + (queued ? quoted(std::to_string(record.epoch)) : "null");
  line += ",\"outcome\":" + quoted(outcomeName(record.outcome.value_or(ControlOutcome::refused)));
  line += ",\"message\":" + quoted(record.message);
  line += ",\"duration_ms\":" + std::to_string(record.duration_ms) + "}\n";
  return line;
}

bool AuditLog::open() {
  platform::ChannelSecurity security;
  if (platform::makeChannelSecurity(&security) != platform::SecurityStatus::ok) return false;
  return file.open(path, security) != platform::FileOpen::failed;
}

bool AuditLog::write(const ControlRecord& record) {
  const std::string line = auditLine(record);
  const bool written = file.append(line.data(), line.size());
  file.close();
  return written;
}

}  // namespace tools
