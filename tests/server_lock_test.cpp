// The server lock with real second processes: servers of one directory take
// turns, a held lock runs a waiting call out of time, a holder that died is taken
// over. The test binary plays the other server (support/child_process.h); the two
// sides signal each other through files.
#include "bridge/server_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/vision_objects.h"
#include "support/child_process.h"
#include "support/fake_clock.h"
#include "support/packets.h"
#include "support/peer.h"
#include "support/tool_fixture.h"
#include "tools/submit_command.h"

namespace {

namespace fs = std::filesystem;

// Generous for a loaded machine and for wine: a child that never gets its signal
// gives up after this long and fails the test, instead of hanging it.
constexpr int kSignalWaitMs = 60000;

bool waitForFile(const fs::path& path) {
  for (int waited = 0; waited < kSignalWaitMs; waited += 5) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void touch(const fs::path& path) { std::ofstream(path) << "1"; }

// Exit codes of the child roles.
int waitCode(bridge::TurnWait wait) { return static_cast<int>(wait) + 10; }

// Holds the lock of tag args[0] until the file args[1]/release appears; marks
// args[1]/held once it has it and args[1]/released just before giving it back.
const bool kHolderRole =
    test_support::registerChildRole("server-lock-holds", [](const std::vector<std::string>& args) {
      const fs::path signals = args.at(1);
      bridge::ServerLock lock = bridge::ServerLock::open(args.at(0));
      const bridge::TurnWait wait = lock.take(bridge::systemClock(), kSignalWaitMs);
      if (!lock.held) return waitCode(wait);
      touch(signals / "held");
      const bool told = waitForFile(signals / "release");
      touch(signals / "released");
      lock.release();
      return told ? 0 : 1;
    });

// Takes the lock of tag args[0] and ends without giving it back.
const bool kDiesHoldingRole = test_support::registerChildRole(
    "server-lock-dies-holding", [](const std::vector<std::string>& args) {
      bridge::ServerLock lock = bridge::ServerLock::open(args.at(0));
      lock.take(bridge::systemClock(), kSignalWaitMs);
      std::_Exit(lock.held ? 0 : 1);
      return 1;
    });

// Takes args[2] turns on the lock of tag args[0]; in each, adds one to the count
// in the file args[1] by reading it, pausing and writing it back.
const bool kCounterRole =
    test_support::registerChildRole("server-lock-counts", [](const std::vector<std::string>& args) {
      bridge::ServerLock lock = bridge::ServerLock::open(args.at(0));
      const bridge::Clock clock = bridge::systemClock();
      for (int turn = std::stoi(args.at(2)); turn > 0; --turn) {
        const bridge::ServerTurn held(lock, clock, kSignalWaitMs);
        if (!held.held()) return waitCode(held.wait);
        int count = 0;
        std::ifstream(args.at(1)) >> count;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ofstream(args.at(1), std::ios::trunc) << count + 1;
      }
      return 0;
    });

class ServerLockAcrossProcesses : public ::testing::Test {
 protected:
  fs::path directory = test_support::uniqueVisionDirectory();
  std::string tag = bridge::directoryTag(directory);
  fs::path signals = fs::temp_directory_path() / ("varnix-lock-" + tag);

  void SetUp() override { fs::create_directories(signals); }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(signals, ignored);
    test_support::removeVisionObjects(directory);
  }
};

// A child started beside the test, joined before the test ends.
struct BackgroundChild {
  int exit_code = -1;
  std::thread thread;
  BackgroundChild(const std::string& role, std::vector<std::string> args)
      : thread([this, role, args] { exit_code = test_support::runChildProcess(role, args); }) {}
  int join() {
    thread.join();
    return exit_code;
  }
};

TEST_F(ServerLockAcrossProcesses, TwoServersTakeTurns) {
  const fs::path count = signals / "count";
  std::ofstream(count) << 0;
  constexpr int kTurns = 40;
  BackgroundChild first("server-lock-counts", {tag, count.string(), std::to_string(kTurns)});
  BackgroundChild second("server-lock-counts", {tag, count.string(), std::to_string(kTurns)});
  EXPECT_EQ(first.join(), 0);
  EXPECT_EQ(second.join(), 0);
  int total = 0;
  std::ifstream(count) >> total;
  EXPECT_EQ(total, 2 * kTurns);  // no turn overlapped another
}

// How the lock is left by the other process before this one asks for it, and what
// this one gets.
TEST_F(ServerLockAcrossProcesses, WhatAWaitingServerGets) {
  enum class Other { none, holds, holds_then_releases, died_holding };
  struct Case {
    const char* name;
    Other other;
    uint32_t wait_ms;
    bridge::TurnWait expected;
  } cases[] = {
      {"a free lock is taken at once", Other::none, 0, bridge::TurnWait::taken},
      {"a lock held throughout runs the wait out", Other::holds, bridge::kServerTurnWaitMs,
       bridge::TurnWait::busy},
      {"a lock given back during the wait is taken", Other::holds_then_releases, kSignalWaitMs,
       bridge::TurnWait::taken},
      {"a holder that died is taken over", Other::died_holding, 0, bridge::TurnWait::taken_over},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"held", "release", "released"}) fs::remove(signals / file);
    // Opened first: a Windows mutex whose last handle closes with a dead holder is
    // gone, not abandoned, and would be made anew.
    bridge::ServerLock lock = bridge::ServerLock::open(tag);
    ASSERT_EQ(lock.error, "");
    std::unique_ptr<BackgroundChild> holder;
    if (c.other == Other::died_holding) {
      ASSERT_EQ(test_support::runChildProcess("server-lock-dies-holding", {tag}), 0);
    } else if (c.other != Other::none) {
      holder = std::make_unique<BackgroundChild>("server-lock-holds",
                                                 std::vector<std::string>{tag, signals.string()});
      ASSERT_TRUE(waitForFile(signals / "held"));
    }

    test_support::FakeClock time;
    bridge::Clock clock = time.clock();
    if (c.other == Other::holds_then_releases) {
      // Busy now; the holder gives it back once asked, and the real wait ends then.
      EXPECT_EQ(lock.take(clock, 0), bridge::TurnWait::busy);
      touch(signals / "release");
      clock = bridge::systemClock();
    }
    const bridge::TurnWait got = lock.take(clock, c.wait_ms);
    EXPECT_EQ(got, c.expected);
    if (c.expected == bridge::TurnWait::busy) {
      // Looked again every millisecond for exactly the two seconds of the wait.
      EXPECT_EQ(time.slept_ms, bridge::kServerTurnWaitMs);
      EXPECT_FALSE(lock.held);
    }
    if (c.other == Other::holds_then_releases) {
      EXPECT_TRUE(fs::exists(signals / "released"));  // only after the holder's turn
    }
    lock.release();
    if (holder) {
      touch(signals / "release");
      EXPECT_EQ(holder->join(), 0);
    }
    // Whatever came before, the lock is free and in order again.
    EXPECT_EQ(lock.take(time.clock(), 0), bridge::TurnWait::taken);
    lock.release();
  }
}

// A turn is given back on every way out of its scope, an exception included.
TEST_F(ServerLockAcrossProcesses, TurnIsGivenBackOnEveryWayOut) {
  bridge::ServerLock lock = bridge::ServerLock::open(tag);
  test_support::FakeClock time;
  try {
    const bridge::ServerTurn turn(lock, time.clock());
    ASSERT_TRUE(turn.held());
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.held);
  // Another process gets it at once.
  EXPECT_EQ(test_support::runChildProcess("server-lock-dies-holding", {tag}), 0);
  EXPECT_EQ(lock.take(time.clock(), 0), bridge::TurnWait::taken_over);
  lock.release();
}

// Taking the turn while it is held here neither waits nor needs a second release
// (a Windows mutex would count the second take).
TEST_F(ServerLockAcrossProcesses, TakingAgainWhileHeldCountsOnce) {
  bridge::ServerLock lock = bridge::ServerLock::open(tag);
  test_support::FakeClock time;
  ASSERT_EQ(lock.take(time.clock(), 0), bridge::TurnWait::taken);
  EXPECT_EQ(lock.take(time.clock(), 0), bridge::TurnWait::taken);
  lock.release();
  EXPECT_EQ(test_support::runChildProcess("server-lock-dies-holding", {tag}), 0);
}

// Tool calls on a directory whose lock another server holds, each when its
// request falls due: each waits its two seconds, then says so, having written and
// queued nothing.
class ToolTurns : public test_support::ToolTest {};

TEST_F(ToolTurns, CallsWaitTheirTurnThenSayAnotherServerIsBusy) {
  context.options.control_enabled = true;
  publishDemo();
  const std::string tag = bridge::directoryTag(directory);
  const fs::path signals = fs::temp_directory_path() / ("varnix-turn-" + tag);
  fs::create_directories(signals);
  BackgroundChild holder("server-lock-holds", {tag, signals.string()});
  ASSERT_TRUE(waitForFile(signals / "held"));

  // A control call waits less, so that it keeps its 1.5 s bound with the wait
  // included and its command the whole 900 ms for the acknowledgement.
  const struct {
    const char* tool;
    const char* within;
    uint32_t wait_ms;
  } cases[] = {
      {"vision_status", "2 秒内", bridge::kServerTurnWaitMs},
      {"vision_read_values", "2 秒内", bridge::kServerTurnWaitMs},
      {"vision_start", "0.5 秒内", tools::kControlTurnWaitMs},
      {"vision_write_parameter", "0.5 秒内", tools::kControlTurnWaitMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const uint32_t slept_before = time.slept_ms;
    const int64_t started = time.monotonic_microseconds;
    const tools::ToolResult result =
        call(c.tool, R"({"confirm":true,"flow":1,"key":"threshold","value":1})");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text,
              std::string("同一视觉程序目录上的另一个 varnix 正在使用与 Lumetra 的连接，") +
                  c.within + "未轮到本次调用；本次调用未执行，命令未发送。请稍后重试。");
    EXPECT_EQ(time.slept_ms - slept_before, c.wait_ms);
    EXPECT_EQ(time.monotonic_microseconds - started, int64_t{c.wait_ms} * 1000);
  }
  // A read now looks at the snapshot before it comes to write; nothing went out.
  EXPECT_EQ(context.link.last_request_write, 0u);  // nothing written
  EXPECT_EQ(context.link.queue.next_id, 1u);       // nothing queued

  touch(signals / "release");
  EXPECT_EQ(holder.join(), 0);
  publishDemo();
  EXPECT_FALSE(call("vision_status").isError);  // its turn now
  std::error_code ignored;
  fs::remove_all(signals, ignored);
}

// A read takes its turn only when its request falls due: between two requests it
// answers from the snapshot it has without waiting for another server's turn.
TEST_F(ToolTurns, AReadBetweenTwoRequestsTakesNoTurn) {
  publishDemo();
  EXPECT_FALSE(call("vision_status").isError);  // writes its request in its turn
  EXPECT_FALSE(context.link.server_lock.held);
  const uint64_t written = context.link.last_request_write;
  ASSERT_NE(written, 0u);
  bridge::ServerLock other = bridge::ServerLock::open(bridge::directoryTag(directory));
  ASSERT_EQ(other.take(time.clock(), 0), bridge::TurnWait::taken);

  time.advance(bridge::kRequestIntervalMs - 1);
  const uint32_t slept_before = time.slept_ms;
  EXPECT_FALSE(call("vision_status").isError);
  EXPECT_EQ(time.slept_ms, slept_before);  // no wait
  EXPECT_FALSE(context.link.server_lock.held);

  time.advance(1);  // due now: the read waits for its turn as before
  const tools::ToolResult busy = call("vision_status");
  EXPECT_TRUE(busy.isError);
  EXPECT_NE(busy.text.find("2 秒内未轮到本次调用"), std::string::npos) << busy.text;
  EXPECT_EQ(time.slept_ms - slept_before, bridge::kServerTurnWaitMs);
  EXPECT_EQ(context.link.last_request_write, written);  // nothing written over the other's

  other.release();
  publishDemo();
  EXPECT_FALSE(call("vision_status").isError);  // its turn now
  EXPECT_NE(context.link.last_request_write, written);
  EXPECT_FALSE(context.link.server_lock.held);  // given back at the call's end
}

// The application answering another session means another varnix is attached:
// the not-connected and the time-out texts say so, after their usual text.
// The 1.5 s of a control call count from its start, the wait for its turn
// included: a command that gets its turn late and no acknowledgement is withdrawn
// in time, and the call still ends within the bound.
TEST_F(ToolTurns, AControlCallKeepsItsBoundWhenItsTurnComesLate) {
  context.options.control_enabled = true;
  publishDemo();
  context.link.poll({});
  bridge::ServerLock other = bridge::ServerLock::open(bridge::directoryTag(directory));
  ASSERT_EQ(other.take(time.clock(), 0), bridge::TurnWait::taken);
  for (const int64_t given_back_ms : {0, 100, 300, 499}) {
    SCOPED_TRACE(given_back_ms);
    const int64_t started = time.monotonic_microseconds;
    // The other server gives the turn back after `given_back_ms`; the application
    // publishes on and never answers.
    time.on_sleep = [&] {
      if (time.monotonic_microseconds - started >= given_back_ms * 1000) other.release();
      publish(test_support::demoSnapshot(0, 0));
    };
    const tools::ToolResult result = call("vision_run_once", R"({"confirm":true,"flow":1})");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(
        result.text.rfind("视觉命令未在 900ms 内获得确认；不能把排队视为已执行。命令已撤回", 0), 0u)
        << result.text;
    // The bound the README gives: the limit, and the last poll cycle past it.
    EXPECT_LE(time.monotonic_microseconds - started, 1500 * 1000);
    EXPECT_TRUE(context.link.queue.commands.empty());
    time.on_sleep = nullptr;
    ASSERT_EQ(other.take(time.clock(), 0), bridge::TurnWait::taken);
  }
  other.release();
}

TEST_F(ToolTurns, TextsNameAnotherAttachedServer) {
  const std::string clause =
      "（另一个 varnix 也连接在此视觉程序目录上：Lumetra 正在应答它的会话。）";
  context.options.control_enabled = true;
  auto publishForOther = [this] {
    bridge::Snapshot snapshot = test_support::demoSnapshot(time.tick, context.link.session + 1);
    peer.publish(snapshot);
  };
  publishForOther();
  time.on_sleep = publishForOther;  // fresh, but never this server's session
  const tools::ToolResult unconfirmed = call("vision_run_once", R"({"confirm":true,"flow":1})");
  EXPECT_TRUE(unconfirmed.isError);
  EXPECT_EQ(unconfirmed.text,
            "视觉命令未在 900ms 内获得确认；不能把排队视为已执行。命令已撤回，之后不会执行。"
            "状态：视觉命令未在期限内确认，不会自动重放" +
                clause);

  time.on_sleep = nullptr;
  time.advance(3000);  // the application stopped publishing
  const tools::ToolResult stale = call("vision_read_values");
  EXPECT_TRUE(stale.isError);
  EXPECT_EQ(stale.text,
            "Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 "
            "--vision-dir 指向 Lumetra.exe 所在目录。状态：视觉连接已断开，旧数据不可用于控制" +
                clause);

  // Answering this server again: the texts are the usual ones.
  publishDemo();
  time.advance(3000);
  EXPECT_EQ(call("vision_read_values").text.find("另一个 varnix"), std::string::npos);
}

}  // namespace
