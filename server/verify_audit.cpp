#include "server/verify_audit.h"

#include "platform/platform.h"
#include "tools/audit_log.h"

namespace server {
namespace {

// The line as a terminal may show it: control characters, which an edited line
// could carry to move the cursor or recolour the report, as \xNN.
std::string printable(const std::string& line) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

int runVerifyAudit(const std::filesystem::path& file, std::ostream& out) {
  const std::string path = platform::pathToUtf8(file);
  const tools::AuditVerification result = tools::verifyAuditFile(file);
  if (!result.readable) {
    out << "audit log " << path << ": cannot be read\n";
    return 2;
  }
  if (result.intact) {
    out << "audit log " << path << ": " << result.lines << (result.lines == 1 ? " line" : " lines")
        << " checked, each follows the one before\n";
    return 0;
  }
  out << "audit log " << path << ": line " << result.lines << " does not match: " << result.reason
      << "\n"
      << printable(result.line) << "\n";
  return 1;
}

}  // namespace server
