/*
 * Builds the JSON lines of the control audit trail, appends them as a SHA-256 chain and checks
 * such a chain afterwards. intentLineBody and outcomeLineBody turn a ControlRecord and a
 * ServerIdentity into an unfinished JSON object; AuditLog::append locks the file, hashes its last
 * line and closes the object with that hash as "prev". verifyAuditFile reads from the first line
 * and recomputes the hashes until a line does not match. Writer and checker must therefore agree
 * on kPrevKey, the two closing characters and the line feed that the hash includes.
 */
#include "tools/audit_log.h"

#include <fstream>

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
  // The switch names every outcome, so this is reached only by a value outside the enum, for which
  // the function would otherwise end without a result.
  return "failed";
}

// A server waits this long for another one appending to the same file.
constexpr uint32_t kAuditLockWaitMs = 2000;
// The tail of the file is read back in pieces of this size to find its last line.
constexpr size_t kTailPieceBytes = 64 * 1024;
constexpr char kUnwritableText[] = "审计日志无法写入，控制命令未发送：";
// AuditLog::append writes this and verifyAuditFile searches for it, so changing it makes files
// already written fail the check.
constexpr char kPrevKey[] = ",\"prev\":\"";

// High half of the byte first: 0x3f gives "3f". The digits must stay lower-case, because isHex64
// accepts no others.
std::string hexText(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string optionalNumber(bool present, uint64_t number) {
  return present ? std::to_string(number) : "null";
}

std::string serverJson(const ServerIdentity& server) {
  return "{\"instance\":" + quoted(server.instance) + ",\"pid\":" + std::to_string(server.pid) +
         ",\"started\":" + quoted(utcText(server.started_utc_ms)) + "}";
}

// What the tool, its arguments and the values the handler read say, shared by both lines.
std::string callJson(const ControlRecord& record) {
  std::string text = ",\"tool\":" + quoted(record.tool);
  // The arguments go in unquoted, so they must already be one JSON value without a raw line feed,
  // which would split the record in two.
  text += ",\"arguments\":" + (record.arguments_json.empty() ? "null" : record.arguments_json);
  text += ",\"flow\":" + (record.flow ? std::to_string(*record.flow) : "null");
  text += ",\"key\":" + (record.key ? quoted(*record.key) : "null");
  text += ",\"value\":" + (record.value ? numberText(*record.value) : "null");
  return text;
}

// The approval behind the act: what the approval step decided, or, once the call
// came as far as sending, only the model's confirm=true.
std::string approvalJson(const ControlRecord& record) {
  if (record.approval) return quoted(approvalResultName(*record.approval));
  if (record.came_to_send) return quoted(approvalResultName(ApprovalResult::model_confirm_only));
  return "null";
}

// The last line of `file` with its line feed; a last line without one (a write
// cut short) with a line feed added, and *torn set. Empty for an empty file.
bool lastLine(const platform::AppendFile& file, std::string* line, bool* torn) {
  uint64_t size = 0;
  if (!file.size(&size)) return false;
  line->clear();
  *torn = false;
  if (size == 0) return true;
  char last = 0;
  if (!file.readAt(size - 1, &last, 1)) return false;
  *torn = last != '\n';
  // The last line begins after the line feed before its end, or at the start.
  uint64_t start = *torn ? size : size - 1;
  while (start > 0) {
    // `start` is the end of the part not yet searched. A last line longer than one piece takes
    // further rounds, each moving `start` back by a piece; reaching 0 means the file holds a
    // single line.
    const size_t piece = start < kTailPieceBytes ? static_cast<size_t>(start) : kTailPieceBytes;
    std::string bytes(piece, '\0');
    if (!file.readAt(start - piece, &bytes[0], piece)) return false;
    const size_t feed = bytes.rfind('\n');
    if (feed != std::string::npos) {
      // `feed` counts from the start of the piece, so this moves `start` to the byte after it. For
      // "abc\ndefgh\n", start 9, piece 9 and feed 3 give 9 - (9 - 3 - 1) = 4, where "defgh"
      // begins.
      start -= piece - feed - 1;
      break;
    }
    start -= piece;
  }
  // At least one byte is left here, so an empty `line` on success means an empty file and nothing
  // else; append relies on that to choose kNoPreviousLine.
  line->assign(static_cast<size_t>(size - start), '\0');
  if (!file.readAt(start, &(*line)[0], line->size())) return false;
  if (*torn) *line += '\n';
  return true;
}

bool isHex64(const std::string& text, size_t at) {
  if (text.size() < at + 64) return false;
  for (size_t i = at; i < at + 64; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

const char* const kNoPreviousLine =
    "0000000000000000000000000000000000000000000000000000000000000000";

ServerIdentity makeServerIdentity(int64_t now_utc_ms) {
  ServerIdentity server;
  uint8_t bytes[16] = {};
  // Sixteen bytes give 32 digits. The buffer is used only on success: otherwise its zeros would
  // pass for an identity that several servers could share.
  if (platform::randomBytes(bytes, sizeof bytes)) server.instance = hexText(bytes, sizeof bytes);
  server.pid = platform::processId();
  server.started_utc_ms = now_utc_ms;
  return server;
}

std::string sha256Hex(const std::string& text) {
  platform::Sha256Digest digest{};
  // Callers must treat the empty string as a failure: append writes no line with it.
  if (!platform::sha256(text.data(), text.size(), &digest)) return std::string();
  return hexText(digest.data(), digest.size());
}

std::string utcText(int64_t utc_ms) {
  int64_t days = utc_ms / 86400000;
  int64_t in_day = utc_ms % 86400000;
  // Division truncates toward zero, so times before 1970 need a step back: -1 ms gives day 0 and
  // -1, corrected to day -1 and 86399999, which is 1969-12-31T23:59:59.999Z.
  if (in_day < 0) {
    in_day += 86400000;
    --days;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
  const int64_t shifted = days + 719468;
  // Rounds down to the 400-year era of 146097 days, also below zero: for -1 the sum is -146097 /
  // 146097 = -1, where plain division would give 0 and a negative day_of_era.
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t day_of_era = shifted - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, which puts the leap day at the end of the year. Day 0 of 1970
  // has day_of_year 306: 1532 / 153 = 10, so the month is 10 - 9 = 1 and the day 306 - 1532 / 5 +
  // 1 = 1.
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February close the year that began in March, so they belong to the next calendar
  // year: 369 + 4 * 400 + 1 = 1970.
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  auto digits = [](int64_t number, size_t width) {
    std::string text = std::to_string(number);
    return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
  };
  return digits(year, 4) + "-" + digits(month, 2) + "-" + digits(day, 2) + "T" +
         digits(in_day / 3600000, 2) + ":" + digits(in_day / 60000 % 60, 2) + ":" +
         digits(in_day / 1000 % 60, 2) + "." + digits(in_day % 1000, 3) + "Z";
}

// Recurses through maps and sequences, keeping the reader's order of members. Booleans are settled
// before strings, so they come out as bare true or false without quotes.
std::string nodeJson(const cv::FileNode& node, const std::vector<std::string>& taken_out) {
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
      text += nodeJson(child, taken_out);
    }
    return text + (map ? "}" : "]");
  }
  bool literal = false;
  // Only a string that the reader's text does not class as a boolean or null is quoted; whatever
  // else is left goes to echoId.
  if (node.isString() && !bridge::reader_text::booleanOf(node, &literal) &&
      !bridge::reader_text::isNull(node)) {
    return quoted(bridge::reader_text::fullStringOf(node, taken_out));
  }
  return echoId(node);
}

std::string outcomeLineBody(const ControlRecord& record, const ServerIdentity& server) {
  std::string line = "{\"record\":\"outcome\",\"time\":" + quoted(utcText(record.started_utc_ms));
  line += callJson(record);
  // Id 0 marks a command that never entered the queue; id and epoch are then both null, so that
  // the default epoch of 0 is not taken for a project.
  const bool queued = record.command_id != 0;
  line += ",\"command_id\":" + optionalNumber(queued, record.command_id);
  // Decimal text, as packets carry it: a 64-bit epoch does not fit a JSON reader's double.
  line += ",\"epoch\":" + (queued ? quoted(std::to_string(record.epoch)) : "null");
  // A handler that returned before recordOutcome noted a queued command leaves the outcome unset,
  // and that counts as refused.
  line += ",\"outcome\":" + quoted(outcomeName(record.outcome.value_or(ControlOutcome::refused)));
  line += ",\"message\":" + quoted(record.message);
  line += ",\"duration_ms\":" + std::to_string(record.duration_ms);
  line += std::string(",\"late\":") + (record.late ? "true" : "false");
  line += ",\"approval\":" + approvalJson(record);
  line += std::string(",\"cancelled\":") + (record.cancelled_by_host ? "true" : "false");
  line += ",\"call\":" + std::to_string(record.call);
  line += ",\"server\":" + serverJson(server);
  return line;
}

std::string intentLineBody(const ControlRecord& record, int64_t now_utc_ms, uint64_t command_id,
                           uint64_t epoch, const std::string& directory,
                           const ServerIdentity& server) {
  std::string line = "{\"record\":\"intent\",\"time\":" + quoted(utcText(now_utc_ms));
  line += callJson(record);
  line += ",\"command_id\":" + std::to_string(command_id);
  line += ",\"epoch\":" + quoted(std::to_string(epoch));
  line += ",\"directory\":" + quoted(directory);
  line += ",\"approval\":" + approvalJson(record);
  line += ",\"call\":" + std::to_string(record.call);
  line += ",\"server\":" + serverJson(server);
  return line;
}

std::string auditFileProblem(platform::FileOpen state, const std::string& path) {
  const std::string head = kUnwritableText + path;
  switch (state) {
    case platform::FileOpen::created:
    case platform::FileOpen::existed:
      return std::string();
    case platform::FileOpen::failed:
      return head;
    case platform::FileOpen::link:
      return head +
             "。该路径是符号链接（或重解析点），不会跟随它写入。请删除该链接，或用 --audit-log "
             "指向本用户的普通文件。";
    case platform::FileOpen::not_regular:
      return head + "。该路径不是普通文件（目录、FIFO 或设备）。请用 --audit-log 指向普通文件。";
    case platform::FileOpen::other_owner:
      return head +
             "。该文件属于其他用户，其内容可被他人改动。请移走它，或用 --audit-log "
             "指向本用户自己的文件。";
    case platform::FileOpen::open_to_others:
      return head +
             "。该文件允许本用户以外的人写入。请收回组和其他用户的写权限（chmod go-w；"
             "Windows：只留本用户和 SYSTEM），或换一个文件。";
  }
  // Reached only by a state outside the enum; the text must not be empty, since open() reads an
  // empty problem as success.
  return head;
}

bool AuditLog::open() {
  problem.clear();
  platform::ChannelSecurity security;
  platform::FileOpen state = platform::FileOpen::failed;
  // The file is opened only with the security settings at hand. If they cannot be made, `state`
  // stays failed and the problem names the path without further advice.
  if (platform::makeChannelSecurity(&security) == platform::SecurityStatus::ok) {
    state = file.open(path, security);
  }
  problem = auditFileProblem(state, platform::pathToUtf8(path));
  return problem.empty();
}

bool AuditLog::append(const std::string& body) {
  // Every line goes through a fresh opening, checked again, and the file's lock,
  // so that two servers on one file chain their lines one after the other.
  if (!open()) return false;
  std::string previous;
  bool torn = false;
  // The lock must come before the last line is read: two servers reading first would both chain to
  // the same line, and the second one written would break the chain.
  bool written = file.lockExclusive(kAuditLockWaitMs) && lastLine(file, &previous, &torn);
  if (written) {
    const std::string prev = previous.empty() ? kNoPreviousLine : sha256Hex(previous);
    // An empty hash means hashing failed; a line written with it would not verify, so nothing is
    // appended.
    written = !prev.empty();
    if (written) {
      // After a torn line the leading line feed ends it. lastLine already added that feed to
      // `previous`, so the hash matches the bytes as they then stand in the file.
      const std::string line = (torn ? "\n" : "") + body + kPrevKey + prev + "\"}\n";
      written = file.append(line.data(), line.size());
    }
  }
  // Closed on success and failure alike, so that neither the file nor its lock is held until the
  // next call.
  file.close();
  if (!written) problem = kUnwritableText + platform::pathToUtf8(path);
  return written;
}

AuditVerification verifyAuditFile(const std::filesystem::path& path) {
  AuditVerification result;
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;
  result.readable = true;
  std::string expected = kNoPreviousLine;
  std::string line;
  uint64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    auto mismatch = [&](std::string reason) {
      result.lines = number;
      result.reason = std::move(reason);
      result.line = line;
      return result;
    };
    // getline reaches the end of the file with text in hand only when the last line lacks its
    // feed; after a complete last line the next getline fails and the loop ends.
    if (in.eof())
      return mismatch("the line has no line feed at its end: its writing was cut short");
    // Searched from the end, because the call's arguments may hold a "prev" member of their own
    // earlier in the line.
    const size_t key = line.rfind(kPrevKey);
    // sizeof counts the closing null, so the key's 10 bytes less 1 put `at` on the first hash
    // digit.
    const size_t at = key == std::string::npos ? key : key + sizeof kPrevKey - 1;
    // 64 digits and the two closing characters must fill the line exactly to at + 66, so text
    // added behind the record is caught as well.
    if (key == std::string::npos || !isHex64(line, at) || line.size() != at + 66 ||
        line.compare(at + 64, 2, "\"}") != 0) {
      return mismatch("not a record of the chain: it does not end in its \"prev\" member");
    }
    if (line.compare(at, 64, expected) != 0) {
      return mismatch(number == 1
                          ? "the first line does not begin the chain: lines before it were removed"
                          : "the line does not follow the line before it: a line was edited, "
                            "removed or moved");
    }
    // getline dropped the line feed, but append hashed the line with it.
    expected = sha256Hex(line + "\n");
  }
  // A read error ends the loop just as the end of the file does; without this test a partly read
  // file would count as intact.
  if (in.bad()) {
    result.readable = false;
    return result;
  }
  // An empty file gets here too: intact, with 0 lines.
  result.intact = true;
  result.lines = number;
  return result;
}

}  // namespace tools
