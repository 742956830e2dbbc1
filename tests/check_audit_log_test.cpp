// --check with --audit-log: whether control calls could be recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "server/check.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

std::string reportFor(const fs::path& directory, const fs::path& audit_log) {
  test_support::FakeClock time;
  std::ostringstream out;
  server::runCheck(directory, out, time.clock(), audit_log);
  return out.str();
}

TEST(CheckAuditLog, SaysWhetherTheFileCanBeWritten) {
  const fs::path directory = test_support::uniqueVisionDirectory();
  const fs::path log = directory.string() + "-audit.jsonl";
  const std::string shown = "audit log:        " + log.string() + ": ";
  struct Case {
    const char* name;
    fs::path path;
    std::string line;
  } cases[] = {
      {"missing: made as the first control call would", log,
       shown + "writable (made now, open to this user only)\n"},
      {"existing", log, shown + "writable\n"},
      {"in a missing directory", directory / "none" / "audit.jsonl",
       "audit log:        " + (directory / "none" / "audit.jsonl").string() +
           ": NOT writable: every control call will be refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = reportFor(directory, c.path);
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
  }
  // Without the option, no such line.
  EXPECT_EQ(reportFor(directory, {}).find("audit log:"), std::string::npos);
  fs::remove(log);
  test_support::removeVisionObjects(directory);
}

}  // namespace
