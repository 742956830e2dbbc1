// The real lumetra-sim as a separate process: the test plays the server through
// the named objects and drives the simulator through its standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bridge/request.h"
#include "bridge/shared_channel.h"
#include "bridge/snapshot.h"
#include "platform/platform.h"
#include "support/packets.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kDeadlineMicroseconds = 10 * 1000 * 1000;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

int exitCode(int status) {
#ifdef WEXITSTATUS
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
  return status;
#endif
}

// lumetra-sim started on a fresh vision directory, with the server's side of both
// channels. Closing its standard input ends it (--quit-on-eof), so a failing test
// leaves no process behind.
class SimProcessRunning : public ::testing::Test {
 protected:
  fs::path directory = test_support::uniqueVisionDirectory();
  bridge::SharedChannel snapshots;
  bridge::SharedChannel requests;
  uint64_t seen_sequence = 0;
  FILE* input = nullptr;

  void SetUp() override {
    fs::create_directories(directory);
    const std::string tag = bridge::directoryTag(directory);
    snapshots = bridge::openVisionChannel(bridge::VisionObject::snapshot_channel, tag);
    requests = bridge::openVisionChannel(bridge::VisionObject::request_channel, tag);
    ASSERT_EQ(snapshots.error + requests.error, "");
    const std::string command = quoted(LUMETRA_SIM_PATH) + " --vision-dir " +
                                quoted(platform::pathToUtf8(directory)) +
                                " --interval 20 --quit-on-eof > /dev/null";
    input = popen(command.c_str(), "w");
    ASSERT_NE(input, nullptr);
  }

  void TearDown() override {
    if (input != nullptr) finish();
    test_support::removeVisionObjects(directory);
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }

  void send(const std::string& line) {
    std::fputs((line + "\n").c_str(), input);
    std::fflush(input);
  }

  // Closes the simulator's input and returns its exit code.
  int finish() {
    const int status = pclose(input);
    input = nullptr;
    return exitCode(status);
  }

  // The next snapshot published, within the deadline.
  bool nextSnapshot(bridge::Snapshot* snapshot) {
    const int64_t deadline = platform::monotonicMicroseconds() + kDeadlineMicroseconds;
    std::vector<uint8_t> packet;
    std::string reason;
    while (platform::monotonicMicroseconds() < deadline) {
      if (snapshots.readPacket(&packet, &seen_sequence)) {
        EXPECT_TRUE(bridge::parseSnapshot(packet, snapshot, &reason)) << reason;
        return reason.empty();
      }
      platform::sleepMilliseconds(5);
    }
    ADD_FAILURE() << "no snapshot within the deadline";
    return false;
  }
};

TEST_F(SimProcessRunning, AnswersACommandOfTheServer) {
  bridge::Snapshot snapshot;
  ASSERT_TRUE(nextSnapshot(&snapshot));
  EXPECT_EQ(snapshot.project, "Demo");
  EXPECT_NE(snapshot.epoch, 0u);
  const uint64_t epoch = snapshot.epoch;

  // Like the server, a request carries its command until the reply is seen. A
  // command that went stale before the simulator took it (a loaded machine) is
  // replaced by a new one, as a user would retry.
  bridge::PendingCommand write;
  write.epoch = epoch;
  write.action = bridge::CommandAction::write_parameter;
  write.key = "exposure";
  write.value = 9000;
  const uint64_t session = 987654321;
  const int64_t deadline = platform::monotonicMicroseconds() + kDeadlineMicroseconds;
  bool answered = false;
  while (!answered && nextSnapshot(&snapshot)) {
    for (const bridge::CommandReply& reply : snapshot.replies) {
      if (snapshot.client_session != session || reply.id == 0 || reply.id > write.id) continue;
      EXPECT_TRUE(reply.accepted);
      EXPECT_EQ(reply.message, "参数已写入：exposure");
      answered = true;
    }
    ASSERT_LT(platform::monotonicMicroseconds(), deadline) << "the simulator never answered";
    if (write.id == 0 || platform::systemTick() - write.created >= 800) {
      ++write.id;
      write.created = platform::systemTick();
    }
    // A busy lock refuses the write; the next round writes again.
    requests.writePacket(
        bridge::buildRequest(session, platform::systemTick(), {{1, 1, ""}}, {write}));
  }
  ASSERT_TRUE(answered);

  ASSERT_TRUE(nextSnapshot(&snapshot));
  bool found = false;
  for (const bridge::LiveValue& value : snapshot.values) {
    if (value.key != "exposure") continue;
    EXPECT_EQ(value.value, 9000);
    found = true;
  }
  EXPECT_TRUE(found);
  ASSERT_EQ(snapshot.frames.size(), 1u);
  EXPECT_EQ(snapshot.frames[0].width, 640);
  EXPECT_EQ(snapshot.epoch, epoch);

  send("switch Other");
  const int64_t switch_deadline = platform::monotonicMicroseconds() + kDeadlineMicroseconds;
  while (snapshot.epoch == epoch) {
    ASSERT_LT(platform::monotonicMicroseconds(), switch_deadline) << "no switch";
    ASSERT_TRUE(nextSnapshot(&snapshot));
  }
  EXPECT_EQ(snapshot.project, "Other");
  send("quit");
  EXPECT_EQ(finish(), 0);
}

TEST_F(SimProcessRunning, DiesHoldingTheSnapshotLock) {
  bridge::Snapshot snapshot;
  ASSERT_TRUE(nextSnapshot(&snapshot));
  send("die-holding-lock");
  EXPECT_EQ(finish(), 0);
  // The next taker finds the lock abandoned by a process that is gone.
  EXPECT_EQ(snapshots.lock.acquire(0), platform::LockWait::abandoned);
  snapshots.lock.release();
}

// Runs lumetra-sim to its end (it ends with its empty input when it starts at all)
// and returns what it wrote on standard error.
std::string runAndCollectErrors(const std::string& arguments, int* exit_code) {
  const fs::path errors = fs::temp_directory_path() / "lumetra-sim-e2e-errors.txt";
  const std::string command = quoted(LUMETRA_SIM_PATH) + " --quit-on-eof " + arguments +
                              " < /dev/null > /dev/null 2> " + quoted(errors.string());
  *exit_code = exitCode(std::system(command.c_str()));
  std::ifstream in(errors);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  fs::remove(errors);
  return text;
}

TEST(SimProcess, RefusesBadStartsWithAMessage) {
  const fs::path scene = fs::temp_directory_path() / "lumetra-sim-e2e-bad-scene.json";
  std::ofstream(scene) << R"({"flows": [{"flow": 1, "running": true, "enabled": false}]})";
  struct Case {
    const char* name;
    std::string arguments;
    int exit_code;
    const char* message;
  } cases[] = {
      {"help", "--help", 0, "usage: lumetra-sim"},
      {"unknown option", "--bogus", 2, "unknown or incomplete option: --bogus"},
      {"interval too long", "--interval 2000", 2, "--interval"},
      {"missing scene", "--scene /nonexistent/scene.json", 2,
       "scene file /nonexistent/scene.json: cannot be read"},
      {"invalid scene", "--scene " + quoted(scene.string()), 2,
       "flows[0]: a disabled flow cannot be running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int exit_code = -1;
    const std::string errors = runAndCollectErrors(c.arguments, &exit_code);
    EXPECT_EQ(exit_code, c.exit_code);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
  fs::remove(scene);
}

// Someone else's object under the simulator's name: it refuses to use it.
TEST(SimProcess, ChannelThatCannotBeOpenedEndsTheStart) {
  const fs::path directory = test_support::uniqueVisionDirectory();
  platform::ChannelSecurity security;
  platform::makeChannelSecurity(&security);
  const std::string snapshot_name = bridge::visionObjectName(bridge::VisionObject::snapshot_channel,
                                                             bridge::directoryTag(directory));
  const fs::path lock =
      fs::path("/dev/shm") / ("Quorin.1." + security.user + "." + snapshot_name + ".lock");
  std::ofstream(lock) << std::string(8, '\0');
  fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  int exit_code = -1;
  const std::string errors =
      runAndCollectErrors("--vision-dir " + quoted(platform::pathToUtf8(directory)), &exit_code);
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(errors, "lumetra-sim: snapshot channel: 本机通信权限初始化失败\n");
  test_support::removeVisionObjects(directory);
}

}  // namespace
