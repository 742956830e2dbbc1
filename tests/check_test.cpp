// The --check report: the objects it names and judges, whether the application
// answers, and that looking writes no request and creates no object.
#include "server/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/shared_channel.h"
#include "bridge/vision_link.h"
#include "platform/platform.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

using test_support::channelUser;

using test_support::FakeClock;
using test_support::Peer;

// Tells POSIX from Windows by the path separator. Tests that reach the objects as files are
// skipped where it is false.
constexpr bool kPosix = fs::path::preferred_separator == '/';

// The objects' names as the system knows them, written out from their format.
std::string objectName(const fs::path& directory, const char* word, const char* suffix) {
  // The parts bring their own dots: word ends in one and suffix begins with one. For user 1000,
  // "VisionSnapshot.", a tag T and ".lock", the name ends in "1000.VisionSnapshot.T.lock".
  return std::string(kPosix ? "/" : "Local\\") + "Quorin.1." + channelUser() + "." + word +
         bridge::directoryTag(directory) + suffix;
}

fs::path objectFile(const fs::path& directory, const char* word, const char* suffix) {
  // substr(1) cuts off the leading slash of the POSIX name. With it the right-hand side would be
  // an absolute path, and joining that would replace /dev/shm instead of extending it.
  return fs::path("/dev/shm") / objectName(directory, word, suffix).substr(1);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline drops the line feed, and a line feed at the very end gives no extra empty entry, so
  // lines can be compared whole.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool hasLineStarting(const std::vector<std::string>& lines, const std::string& start) {
  // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// The surroundings of one test: a fake clock, a vision directory that exists on disk and, where an
// application is wanted, a peer that has opened the shared objects for it. Without a peer the
// objects do not exist.
struct World {
  FakeClock time;
  fs::path directory = test_support::uniqueVisionDirectory();
  std::unique_ptr<Peer> peer;
  // The path handed out does not exist yet. Without this step the directory line of the report
  // would end in "(does not exist)".
  World() { fs::create_directory(directory); }
  // The body runs before the members are destroyed, so the objects are removed while peer still
  // exists.
  ~World() {
    test_support::removeVisionObjects(directory);
    // The error_code form keeps a failed removal from throwing, which would end the program when
    // it leaves a destructor.
    std::error_code ignored;
    fs::remove(directory, ignored);
  }
};

// One row of the report test: with_peer decides whether the objects exist, setup what is in them.
// The expected lines may stand anywhere in the report and in any order; line_starts is for lines
// whose end is not compared.
struct Case {
  const char* name;
  bool with_peer;
  std::function<void(World&)> setup;  // after the peer opened its objects
  int exit_code;
  std::vector<std::string> lines;        // present exactly
  std::vector<std::string> line_starts;  // lines that begin so
};

// stamp is the tick the snapshot claims as its own, so its reported age is the clock's tick less
// this value. world.peer must be set.
void publishDemo(World& world, uint64_t stamp) {
  world.peer->publish(test_support::demoSnapshot(stamp, 0));
}

TEST(Check, ReportsObjectsAndWhetherTheApplicationAnswers) {
  if (!kPosix) GTEST_SKIP() << "the objects are changed through their /dev/shm files";
  // A fresh snapshot settles the check without waiting, so an age of 120 ms is reported as 120.
  // Otherwise the check listens for nine cycles of 55 ms, 495 ms in all: a snapshot that was 5000
  // ms old then reads 5495 ms, and one stamped 60000 ms ahead reads 59505 ms ahead.
  const std::vector<Case> cases = {
      {"no application: no objects",
       false,
       nullptr,
       1,
       {"application:      does not answer (no snapshot objects for this directory)"},
       {"snapshot lock:    " + std::string("/Quorin.1."), "hint:             is Lumetra running"}},
      {"application answering",
       true,
       [](World& w) { publishDemo(w, w.time.tick - 120); },
       0,
       {"application:      answers", "project:          Demo", "epoch:            7",
        "last snapshot:    120 ms old"},
       {}},
      {"application stopped publishing",
       true,
       [](World& w) { publishDemo(w, w.time.tick - 5000); },
       1,
       {"application:      does not answer (视觉连接已断开，旧数据不可用于控制)",
        "project:          Demo",
        // Nine cycles 55 ms apart were listened to.
        "last snapshot:    5495 ms old"},
       {"hint:             Lumetra stopped publishing"}},
      {"objects there, nothing published",
       true,
       nullptr,
       1,
       {"application:      does not answer (视觉连接已断开，旧数据不可用于控制)"},
       {"hint:             no snapshot was published within 450 ms"}},
      {"snapshots stamped ahead of the tick",
       true,
       [](World& w) { publishDemo(w, w.time.tick + 60000); },
       1,
       {"application:      does not answer (视觉连接已断开，旧数据不可用于控制)",
        "last snapshot:    stamped 59505 ms ahead of this machine's tick"},
       {"hint:             Lumetra stamps its snapshots ahead of this machine's tick"}},
      {"a corrupt snapshot",
       true,
       [](World& w) {
         // Three bytes are too few for a packet. The report has to pass on the reason for the
         // refusal, an invalid length, and not only say that nothing answers.
         w.peer->publishRaw({1, 2, 3});
       },
       1,
       {"application:      does not answer (视觉连接已断开，旧数据不可用于控制)",
        "refused:          视觉数据被拒绝: 本机数据包长度无效"},
       {"hint:             Lumetra publishes snapshots that this varnix refuses"}},
      {"snapshot region open to others",
       true,
       [](World& w) {
         // The snapshot is fresh, so the read bits added next are the only thing that can make
         // this case fail. perm_options::add keeps the owner's bits, which the default of
         // replacing the mode would drop.
         publishDemo(w, w.time.tick);
         fs::permissions(objectFile(w.directory, "VisionSnapshot.", ".data"),
                         fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
       },
       1,
       {"application:      does not answer (varnix will not use the snapshot objects)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each turn, so the clock starts over and the objects of one case are gone before
    // the next begins.
    World world;
    if (c.with_peer) world.peer = std::make_unique<Peer>(world.directory);
    // A nullptr in the table gives an empty std::function, which tests false here; calling it
    // would throw.
    if (c.setup) c.setup(world);
    std::ostringstream out;
    EXPECT_EQ(server::runCheck(world.directory, out, world.time.clock()), c.exit_code);
    const std::vector<std::string> lines = linesOf(out.str());
    SCOPED_TRACE(out.str());
    // The first four lines have fixed places, and at() throws if the report is shorter. The
    // version is written out, so a new program version has to change this line as well.
    EXPECT_EQ(lines.at(0), "varnix:           0.4.73");
    EXPECT_EQ(lines.at(1), "vision directory: " + world.directory.string());
    EXPECT_EQ(lines.at(2), "directory tag:    " + bridge::directoryTag(world.directory));
    EXPECT_EQ(lines.at(3), "user:             " + channelUser());
    for (const std::string& line : c.lines) EXPECT_TRUE(hasLine(lines, line)) << line;
    for (const std::string& start : c.line_starts) {
      EXPECT_TRUE(hasLineStarting(lines, start)) << start;
    }
  }
}

// A --vision-dir with a slip in it names no directory: the report says so on the
// directory's line, and goes on as for any directory.
TEST(Check, SaysWhenTheVisionDirectoryDoesNotExist) {
  FakeClock time;
  // Only a path is handed out, and without a World nothing creates the directory.
  const fs::path missing = test_support::uniqueVisionDirectory();
  std::ostringstream out;
  EXPECT_EQ(server::runCheck(missing, out, time.clock()), 1);
  const std::vector<std::string> lines = linesOf(out.str());
  EXPECT_EQ(lines.at(1), "vision directory: " + missing.string() + " (does not exist)");
  EXPECT_EQ(lines.at(2), "directory tag:    " + bridge::directoryTag(missing));
  EXPECT_TRUE(
      hasLine(lines, "application:      does not answer (no snapshot objects for this directory)"));

  // A file of that name is no directory either.
  { std::ofstream(missing) << "x"; }
  std::ostringstream file_out;
  server::runCheck(missing, file_out, time.clock());
  EXPECT_EQ(linesOf(file_out.str()).at(1),
            "vision directory: " + missing.string() + " (does not exist)");
  fs::remove(missing);
}

TEST(Check, NamesAndJudgesEachObject) {
  if (!kPosix) GTEST_SKIP() << "the objects are changed through their /dev/shm files";
  World world;
  world.peer = std::make_unique<Peer>(world.directory);
  publishDemo(world, world.time.tick);
  // Only the request lock is opened up, from 0600 to 0602. The other three objects must still be
  // judged usable, and the check still returns 0: whether the application answers rests on the
  // snapshot objects, and unusable request objects only add a hint.
  fs::permissions(objectFile(world.directory, "VisionRequest.", ".lock"), fs::perms::others_write,
                  fs::perm_options::add);
  std::ostringstream out;
  EXPECT_EQ(server::runCheck(world.directory, out, world.time.clock()), 0);
  const std::vector<std::string> lines = linesOf(out.str());
  const std::string user = channelUser();
  EXPECT_TRUE(hasLine(
      lines, "snapshot lock:    " + objectName(world.directory, "VisionSnapshot.", ".lock") +
                 ": exists, usable (owner " + user + ", access 0600, 8 bytes)"))
      << out.str();
  // The sizes are exact: 25165848 is 24 MiB plus 24 bytes, and 2097176 for the request region is 2
  // MiB plus 24. A change in the size of either region has to change these lines.
  EXPECT_TRUE(hasLine(
      lines, "snapshot region:  " + objectName(world.directory, "VisionSnapshot.", ".data") +
                 ": exists, usable (owner " + user + ", access 0600, 25165848 bytes)"))
      << out.str();
  EXPECT_TRUE(
      hasLine(lines, "request lock:     " + objectName(world.directory, "VisionRequest.", ".lock") +
                         ": exists, NOT usable: other users may open it too (owner " + user +
                         ", access 0602, 8 bytes)"))
      << out.str();
  EXPECT_TRUE(hasLineStarting(lines, "hint:             varnix will not use the request objects"))
      << out.str();
  EXPECT_TRUE(
      hasLine(lines, "request region:   " + objectName(world.directory, "VisionRequest.", ".data") +
                         ": exists, usable (owner " + user + ", access 0600, 2097176 bytes)"))
      << out.str();
}

TEST(Check, ObjectsOfAnotherUserAreNotUsed) {
  if (!kPosix) GTEST_SKIP() << "POSIX objects only";
  if (channelUser() != "0") GTEST_SKIP() << "placing another user's object needs root";
  World world;
  world.peer = std::make_unique<Peer>(world.directory);
  publishDemo(world, world.time.tick);
  const fs::path lock = objectFile(world.directory, "VisionSnapshot.", ".lock");
  // The mode stays 0600, so ownership alone must rule the lock out. The test runs as root, which
  // could open the object all the same, so a check that merely tried to open it would not notice.
  ASSERT_EQ(std::system(("chown 65534:65534 '" + lock.string() + "'").c_str()), 0);
  std::ostringstream out;
  EXPECT_EQ(server::runCheck(world.directory, out, world.time.clock()), 1);
  const std::vector<std::string> lines = linesOf(out.str());
  EXPECT_TRUE(hasLine(
      lines, "snapshot lock:    " + objectName(world.directory, "VisionSnapshot.", ".lock") +
                 ": exists, NOT usable: it belongs to another user (owner "
                 "65534, access 0600, 8 bytes)"))
      << out.str();
  EXPECT_TRUE(hasLine(
      lines, "application:      does not answer (varnix will not use the snapshot objects)"))
      << out.str();
}

// A check run beside a working server must not take the request region from it,
// nor leave objects behind where there were none.
TEST(Check, WritesNoRequestAndCreatesNoObject) {
  if (!kPosix) GTEST_SKIP() << "the objects are looked for through their /dev/shm files";
  {
    // Without a peer the objects are absent before the check and must be absent after it. They are
    // looked for inside this scope because World's destructor removes them and would hide what
    // runCheck had made.
    World world;
    std::ostringstream out;
    EXPECT_EQ(server::runCheck(world.directory, out, world.time.clock()), 1);
    for (const char* word : {"VisionSnapshot.", "VisionRequest."}) {
      for (const char* suffix : {".lock", ".data"}) {
        EXPECT_FALSE(fs::exists(objectFile(world.directory, word, suffix))) << word << suffix;
      }
    }
  }
  World world;
  world.peer = std::make_unique<Peer>(world.directory);
  publishDemo(world, world.time.tick);
  std::ostringstream out;
  EXPECT_EQ(server::runCheck(world.directory, out, world.time.clock()), 0);
  // The second half has an application that answers, so the check goes all the way through.
  // readRequest must still find nothing in the region.
  test_support::ReceivedRequest request;
  EXPECT_FALSE(world.peer->readRequest(&request));
}

}  // namespace
