// --check with --audit-log: whether control calls could be recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "server/check.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

// Runs the check with a new fake clock and returns its whole text. The exit code is dropped: no
// peer is started here, so it would say nothing about the audit log. An empty audit_log path means
// that the option was not given.
std::string reportFor(const fs::path& directory, const fs::path& audit_log) {
  test_support::FakeClock time;
  std::ostringstream out;
  server::runCheck(directory, out, time.clock(), audit_log);
  return out.str();
}

TEST(CheckAuditLog, SaysWhetherTheFileCanBeWritten) {
  const fs::path directory = test_support::uniqueVisionDirectory();
  // Appending to the name puts the log beside the vision directory and not in it. The test does
  // not create that directory, so the path of the third case has no parent to be made in.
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
  // The cases depend on their order: the first finds nothing at the path and leaves a file there,
  // which the second then meets as existing. That is why the log is removed only after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = reportFor(directory, c.path);
    // The expected text ends in a line feed, so a plain "writable" cannot match the longer line
    // that says the file was made now.
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
  }
  // Without the option, no such line.
  EXPECT_EQ(reportFor(directory, {}).find("audit log:"), std::string::npos);
  fs::remove(log);
  test_support::removeVisionObjects(directory);
}

// An audit log that control calls could not use makes the check fail, and never
// holds it up (a FIFO at the path).
TEST(CheckAuditLog, UnusableFileFailsTheCheck) {
  if (fs::path::preferred_separator != '/') GTEST_SKIP() << "POSIX files";
  const fs::path directory = test_support::uniqueVisionDirectory();
  const fs::path log = directory.string() + "-audit.jsonl";
  const fs::path target = directory.string() + "-target.jsonl";
  const std::string shown = "audit log:        " + log.string() + ": ";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string line;
  } cases[] = {
      {"a symbolic link",
       [&] {
         // The link gets an existing regular file as its target, so a check that followed it would
         // not report a link at all.
         std::ofstream(target) << "";
         fs::create_symlink(target, log);
       },
       shown + "NOT usable: a symbolic link is at the path (never followed); every control call "
               "will be refused\n"},
      {"a FIFO", [&] { ASSERT_EQ(std::system(("mkfifo '" + log.string() + "'").c_str()), 0); },
       shown + "NOT usable: not a regular file (a directory, FIFO or device); every control call "
               "will be refused\n"},
      {"writable by the group",
       [&] {
         std::ofstream(log) << "";
         // By default fs::permissions replaces the whole mode, so the file ends up as 0620
         // whatever the umask was.
         fs::permissions(log,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
       },
       shown + "NOT usable: others than this user may write to it (chmod go-w); every control "
               "call will be refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Deletes a link itself and not its target. The path has to be free before the next plant:
    // mkfifo fails on an existing path, and opening a leftover FIFO for writing would wait for a
    // reader.
    fs::remove(log, ignored);
    c.plant();
    test_support::FakeClock time;
    std::ostringstream out;
    EXPECT_EQ(server::runCheck(directory, out, time.clock(), log), 1);
    EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
  }
  std::error_code ignored;
  fs::remove(log, ignored);
  fs::remove(target, ignored);
  test_support::removeVisionObjects(directory);
}

}  // namespace
