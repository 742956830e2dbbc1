// The audit trail as a write-ahead record, through the real request path: the
// intent line is on the disk before the application can see the command, the
// outcome follows; every line names its server and chains to the one before;
// nothing is sent that cannot be recorded safely, answered, or taken in turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/vision_objects.h"
#include "server/check.h"
#include "server/request_loop.h"
#include "server/verify_audit.h"
#include "support/packets.h"
#include "support/scratch.h"
#include "support/tool_fixture.h"
#include "tools/audit_log.h"
#include "tools/received_arguments.h"

namespace {

namespace fs = std::filesystem;

using bridge::CommandReply;
using bridge::PendingCommand;
using test_support::ReceivedRequest;

// Tells the platform by its path separator; the tests on modes, links and owners are skipped
// elsewhere.
constexpr bool kPosix = fs::path::preferred_separator == '/';
// Must match the server's message word for word, as it is looked for in the log lines.
constexpr char kAnswersLostText[] =
    "无法向客户端写出应答（标准输出已关闭或出错），没有人能收到结果；控制命令未发送。";

// A missing file reads as empty text, so callers cannot tell it from an empty one.
std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A last piece without a line feed counts as a line too: "a\nb" gives two, "a\n" one and "" none.
// The count therefore does not show whether the last line was ended.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The arguments are pasted in unparsed, so their spacing and escapes reach the server exactly as a
// test wrote them. They must be valid JSON, or the whole request is not.
std::string toolCall(int id, const std::string& name, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" + arguments +
         "}}";
}

// A stream buffer whose every write fails, as a closed or broken stdout does.
struct BrokenOutput : std::streambuf {
  // No put area is set, so single characters end up here and blocks in xsputn. Both have to fail
  // for the stream to go bad however the server writes.
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// Sends request lines through serveRequests to a fake application. The server identity is left as
// the context made it, so tests read the instance from there instead of expecting a fixed one.
class AuditRecord : public test_support::ToolTest {
 protected:
  fs::path log_path = directory.string() + "-audit.jsonl";
  std::function<std::optional<CommandReply>(const PendingCommand&)> answer;
  // Grows in step with log_when_seen, so the same index in both belongs to the same sighting of a
  // command.
  std::vector<PendingCommand> received;
  // The log as it was when the application first saw each command.
  std::vector<std::string> log_when_seen;

  AuditRecord() {
    context.options.control_enabled = true;
    context.audit_log.path = log_path;
  }

  void SetUp() override {
    publishDemo();
    // The link must have read the demo data before the first request, or control calls would be
    // refused as not connected.
    context.link.poll({});
    answerEachTurn([this](const PendingCommand& command) -> std::optional<CommandReply> {
      received.push_back(command);
      // Read from within the application's turn, while the call is still running. This is what
      // shows the order of intent and command; the finished log could not.
      log_when_seen.push_back(fileText(log_path));
      if (!answer) return std::nullopt;
      return answer(command);
    });
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove(log_path, ignored);
  }

  // The input ends after one line, which ends serveRequests as well. The context lives on between
  // calls, so call numbers and command ids continue.
  std::string serve(const std::string& line) {
    std::istringstream in(line + "\n");
    std::ostringstream out;
    server::serveRequests(context, in, out);
    return out.str();
  }
};

TEST_F(AuditRecord, IntentIsOnTheDiskBeforeTheApplicationSeesTheCommand) {
  struct Case {
    const char* name;
    std::string arguments;  // as the client writes them
    std::function<std::optional<CommandReply>(const PendingCommand&)> answer;
    const char* outcome;
  } cases[] = {
      {"confirmed, with odd strings kept as written",
       R"({"confirm":true,"flow":1,"note":"\u0001long-string:0","e":"\u00e9\"x"})",
       [](const PendingCommand& c) {
         return CommandReply{c.id, true, "ok"};
       },
       "confirmed"},
      {"rejected", R"({ "confirm" : true , "flow" : 2 })",
       [](const PendingCommand& c) {
         return CommandReply{c.id, false, "busy"};
       },
       "rejected"},
      {"unanswered", R"({"confirm":true})", nullptr, "unconfirmed"},
  };
  // The log is kept across the cases and each adds two lines: the second case starts at 2, sees 3
  // when the command arrives and ends with 4.
  size_t lines_before = 0;
  // Also serves as the expected call number, which holds because each case makes exactly one
  // control call on a context that starts fresh.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.answer;
    // Cleared so that front() below is this case's first sighting and not one from an earlier
    // case.
    received.clear();
    log_when_seen.clear();
    serve(toolCall(++id, "vision_run_once", c.arguments));
    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(received.empty());
    // When the application first saw the command, its intent was the last line.
    const std::vector<std::string> seen = linesOf(log_when_seen.front());
    // One line more than before: the intent is there and the outcome is not yet.
    ASSERT_EQ(seen.size(), lines_before + 1);
    EXPECT_EQ(seen.back().rfind(R"({"record":"intent",)", 0), 0u) << seen.back();
    // Requiring ,"flow" right after the arguments shows that they were copied whole, with spaces
    // and escapes kept and nothing added.
    EXPECT_TRUE(contains(seen.back(), R"("arguments":)" + c.arguments + R"(,"flow")"))
        << seen.back();
    // The comma at the end keeps id 1 from matching 10 or 12.
    const std::string command_id = R"("command_id":)" + std::to_string(received.front().id) + ",";
    EXPECT_TRUE(contains(seen.back(), command_id)) << seen.back();
    // Then the outcome, of the same command, by the same server.
    const std::vector<std::string> after = linesOf(fileText(log_path));
    ASSERT_EQ(after.size(), lines_before + 2);
    // The outcome is added as a line of its own; the intent line must stay as it was.
    EXPECT_EQ(after[lines_before], seen.back());
    const std::string& outcome = after.back();
    EXPECT_EQ(outcome.rfind(R"({"record":"outcome",)", 0), 0u) << outcome;
    EXPECT_TRUE(contains(outcome, command_id)) << outcome;
    EXPECT_TRUE(contains(outcome, R"("outcome":")" + std::string(c.outcome) + "\"")) << outcome;
    EXPECT_TRUE(contains(outcome, R"("approval":"model_confirm_only","cancelled":false,"call":)" +
                                      std::to_string(id) + R"(,"server":{"instance":")" +
                                      context.audit_log.server.instance + "\""))
        << outcome;
    lines_before += 2;
  }
  EXPECT_EQ(context.audit_log.server.instance.size(), 32u);
  std::ostringstream report;
  // Three cases of two lines each make the 6 lines in the report.
  EXPECT_EQ(server::runVerifyAudit(log_path, report), 0);
  EXPECT_EQ(report.str(),
            "audit log " + log_path.string() + ": 6 lines checked, each follows the one before\n");
}

// The intent line cannot be written: nothing is sent, and the answer says why.
TEST_F(AuditRecord, UnusableFileRefusesTheCallBeforeAnythingIsSent) {
  if (!kPosix) GTEST_SKIP() << "POSIX files; the Windows side is tested under wine";
  // The file behind the link in the first case. It starts empty, so any text in it later would
  // have been written through the link.
  const fs::path target = directory.string() + "-target.jsonl";
  const std::string head = "审计日志无法写入，控制命令未发送：" + log_path.string() + "。";
  struct Case {
    const char* name;
    std::function<bool()> plant;  // false: cannot be planted here
    std::string text;
  } cases[] = {
      {"a symbolic link to a file of this user",
       [&] {
         // Created first, so that the link points to an existing file of this user and being a
         // link is the one reason left to refuse it.
         std::ofstream(target) << "";
         fs::create_symlink(target, log_path);
         return true;
       },
       head + "该路径是符号链接（或重解析点），不会跟随它写入。请删除该链接，或用 --audit-log "
              "指向本用户的普通文件。"},
      {"a FIFO, which must not hold the server up",
       [&] { return std::system(("mkfifo '" + log_path.string() + "'").c_str()) == 0; },
       head + "该路径不是普通文件（目录、FIFO 或设备）。请用 --audit-log 指向普通文件。"},
      {"a group-writable file",
       [&] {
         std::ofstream(log_path) << "";
         // Group write is the only permission beyond the owner's own, which makes it the reason
         // for the refusal.
         fs::permissions(log_path,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
         return true;
       },
       head + "该文件允许本用户以外的人写入。请收回组和其他用户的写权限（chmod go-w；"
              "Windows：只留本用户和 SYSTEM），或换一个文件。"},
      {"another user's file",
       [&] {
         // Giving a file to another user needs root, that is user "0"; otherwise the case reports
         // itself as not plantable.
         if (test_support::channelUser() != "0") return false;
         std::ofstream(log_path) << "";
         // The mode is what the log accepts, so ownership alone is tested.
         fs::permissions(log_path, fs::perms::owner_read | fs::perms::owner_write);
         return std::system(("chown 65534:65534 '" + log_path.string() + "'").c_str()) == 0;
       },
       head + "该文件属于其他用户，其内容可被他人改动。请移走它，或用 --audit-log "
              "指向本用户自己的文件。"},
  };
  // Would confirm any command that got through, so an error in the answer can only come from the
  // refusal.
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Removes the link itself and not its target, which is why the target is removed separately.
    fs::remove(log_path, ignored);
    fs::remove(target, ignored);
    if (!c.plant()) {
      std::cout << "skipped (needs root): " << c.name << "\n";
      continue;
    }
    const std::string answer_line = serve(toolCall(1, "vision_start", R"({"confirm":true})"));
    EXPECT_TRUE(contains(answer_line, R"("isError":true)")) << answer_line;
    EXPECT_TRUE(contains(answer_line, c.text)) << answer_line;
    // Not cleared between the cases, so it has to stay empty over all of them.
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(context.link.queue.commands.empty());
    EXPECT_EQ(fileText(target), "");  // nothing went through the link
    // Reads go on.
    EXPECT_FALSE(contains(serve(toolCall(2, "vision_status", "{}")), R"("isError":true)"));
    fs::remove(log_path, ignored);
  }
  std::error_code ignored;
  fs::remove(target, ignored);
}

TEST_F(AuditRecord, NewFileIsForThisUserOnly) {
  if (!kPosix) GTEST_SKIP() << "POSIX modes";
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  serve(toolCall(1, "vision_stop", R"({"confirm":true})"));
  // The mask leaves the nine permission bits. They must equal owner read and write exactly,
  // whatever the umask of the test run.
  EXPECT_EQ(fs::status(log_path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Two servers on one file: each line follows the one before, whichever server
// wrote it, and each names its own server.
TEST_F(AuditRecord, TwoServersOnOneFileKeepOneChain) {
  // A second server in the same process, with the same directory and clock but its own link and
  // identity.
  tools::ServerContext other(options(), time.clock());
  other.options.control_enabled = true;
  other.audit_log.path = log_path;
  // With equal instances, the check of who wrote which line would prove nothing.
  ASSERT_NE(other.audit_log.server.instance, context.audit_log.server.instance);
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  // The second round matters most: the first server's own last line is by then two lines back, so
  // a hash remembered from it would break the chain. The line before has to be taken from the
  // file.
  for (int round = 0; round < 2; ++round) {
    serve(toolCall(1, "vision_stop", R"({"confirm":true})"));
    std::istringstream in(toolCall(2, "vision_start", R"({"confirm":true})") + "\n");
    std::ostringstream out;
    // SetUp polled for the first context only, and this one has a link of its own.
    other.link.poll({});
    server::serveRequests(other, in, out);
  }
  const std::vector<std::string> lines = linesOf(fileText(log_path));
  ASSERT_EQ(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const tools::ServerContext& writer = (i / 2) % 2 == 0 ? context : other;
    EXPECT_TRUE(contains(lines[i], R"("instance":")" + writer.audit_log.server.instance + "\""))
        << lines[i];
  }
  std::ostringstream report;
  EXPECT_EQ(server::runVerifyAudit(log_path, report), 0) << report.str();
}

TEST_F(AuditRecord, VerifyFindsTheFirstLineThatDoesNotMatch) {
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  // Three confirmed stops of two lines each give the six lines that the cases below rearrange.
  for (int i = 0; i < 3; ++i) serve(toolCall(i, "vision_stop", R"({"confirm":true})"));
  const std::vector<std::string> lines = linesOf(fileText(log_path));
  ASSERT_EQ(lines.size(), 6u);
  auto join = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += part + "\n";
    return text;
  };
  std::string edited = lines[2];
  // 13 is the length of the tool name with its two quotes. The new name is just as long, so the
  // content changes but the length does not.
  edited.replace(edited.find("\"vision_stop\""), 13, "\"vision_exit\"");
  const std::string follow =
      "the line does not follow the line before it: a line was edited, removed or moved";
  struct Case {
    const char* name;
    std::string text;
    int code;
    std::string report;  // after "audit log FILE: "
  } cases[] = {
      {"intact", join(lines), 0, "6 lines checked, each follows the one before\n"},
      {"a line edited", join({lines[0], lines[1], edited, lines[3], lines[4], lines[5]}), 1,
       "line 4 does not match: " + follow + "\n" + lines[3] + "\n"},
      {"a line removed", join({lines[0], lines[1], lines[3], lines[4], lines[5]}), 1,
       "line 3 does not match: " + follow + "\n" + lines[3] + "\n"},
      {"two lines swapped", join({lines[0], lines[2], lines[1], lines[3], lines[4], lines[5]}), 1,
       "line 2 does not match: " + follow + "\n" + lines[2] + "\n"},
      {"the first line removed", join({lines[1], lines[2], lines[3], lines[4], lines[5]}), 1,
       "line 1 does not match: the first line does not begin the chain: lines before it were "
       "removed\n" +
           lines[1] + "\n"},
      {"a line cut short", join(lines) + lines[0].substr(0, 20), 1,
       "line 7 does not match: the line has no line feed at its end: its writing was cut short\n" +
           lines[0].substr(0, 20) + "\n"},
      {"a line without a chain, its control characters shown", join(lines) + "x\x1b[2Jy\n", 1,
       "line 7 does not match: not a record of the chain: it does not end in its \"prev\" "
       "member\nx\\x1b[2Jy\n"},
      {"empty", "", 0, "0 lines checked, each follows the one before\n"},
  };
  const fs::path copy = directory.string() + "-copy.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of the statement, so the copy is complete before
    // it is checked.
    std::ofstream(copy, std::ios::binary) << c.text;
    std::ostringstream report;
    EXPECT_EQ(server::runVerifyAudit(copy, report), c.code);
    EXPECT_EQ(report.str(), "audit log " + copy.string() + ": " + c.report);
  }
  fs::remove(copy);
  std::ostringstream report;
  // A file that cannot be read gives 2, apart from 1 for a broken chain. An existing empty file
  // counts as intact and gives 0.
  EXPECT_EQ(server::runVerifyAudit(directory / "none.jsonl", report), 2);
}

// A line a crash left without its line feed stands as a broken line of its own;
// the next record starts a line of its own and chains to it.
TEST_F(AuditRecord, TornLastLineIsEndedBeforeTheNextRecord) {
  std::ofstream(log_path, std::ios::binary) << "{\"record\":\"inte";
  // The mode would otherwise depend on the umask, and a log that the group can write to is
  // refused.
  fs::permissions(log_path, fs::perms::owner_read | fs::perms::owner_write);
  // A call without confirmation writes an outcome and no intent, so one new line is expected after
  // the torn one.
  serve(toolCall(1, "vision_stop", R"({"confirm":false})"));
  const std::vector<std::string> lines = linesOf(fileText(log_path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"record\":\"inte");
  // The hash covers the torn text together with the line feed that was added to end it, which is
  // how a later check reads that line.
  EXPECT_TRUE(contains(lines[1], R"("prev":")" + tools::sha256Hex("{\"record\":\"inte\n") + "\"}"))
      << lines[1];
}

TEST(AuditSha256, KnownDigests) {
  // FIPS 180-2 examples and RFC 4231 test case 2.
  EXPECT_EQ(tools::sha256Hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(tools::sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  platform::Sha256Digest digest{};
  const std::string data = "what do ya want for nothing?";
  // The length 4 leaves out the terminating zero of the literal, which would make a different key.
  ASSERT_TRUE(platform::hmacSha256("Jefe", 4, data.data(), data.size(), &digest));
  const uint8_t expected[] = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
                              0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
                              0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43};
  // This form of std::equal reads as many expected bytes as the digest has, so the array must hold
  // all 32.
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), expected));
}

TEST(ArgumentsAsReceived, CutsTheRawTextOrNothing) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> arguments;
  } cases[] = {
      {"plain", R"({"params":{"name":"x","arguments":{"a":[1,2.5e3,"\u0001"]}}})",
       std::string(R"({"a":[1,2.5e3,"\u0001"]})")},
      {"spaces kept inside, not around", "{ \"params\" : { \"arguments\" :\t[ 1 , true ] } }",
       std::string("[ 1 , true ]")},
      {"arguments deeper down do not count",
       R"({"x":{"arguments":1},"params":{"y":{"arguments":2},"arguments":3}})", std::string("3")},
      {"no arguments", R"({"params":{"name":"x"}})", std::nullopt},
      {"arguments twice", R"({"params":{"arguments":1,"arguments":2}})", std::nullopt},
      {"an escaped key that may name them", R"({"params":{"\u0061rguments":1,"arguments":2}})",
       std::nullopt},
      {"a comment", R"({"params":{"arguments":1 /* c */}})", std::nullopt},
      {"trailing text", R"({"params":{"arguments":1}} x)", std::nullopt},
      {"a raw control character in a string", "{\"params\":{\"arguments\":\"a\tb\"}}",
       std::nullopt},
      {"invalid UTF-8", "{\"params\":{\"arguments\":\"\xc3\x28\"}}", std::nullopt},
      {"a bad escape", R"({"params":{"arguments":"\q"}})", std::nullopt},
      {"a leading zero", R"({"params":{"arguments":01}})", std::nullopt},
      {"not an object", R"([{"params":{"arguments":1}}])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::argumentsAsReceived(c.line), c.arguments);
  }
}

// Once an answer could not be written, no act is sent: nobody would hear its outcome.
TEST_F(AuditRecord, BrokenOutputRefusesControlAndSendsNothing) {
  answer = [](const PendingCommand& c) { return CommandReply{c.id, true, ""}; };
  BrokenOutput broken;
  std::ostream out(&broken);
  // The ping comes first because a broken output is noticed only when an answer fails to be
  // written. Its lost answer is what makes the server refuse the two control calls after it.
  std::istringstream in(
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
      "\n" +
      toolCall(2, "vision_start", R"({"confirm":true})") + "\n" +
      toolCall(3, "vision_write_parameter", R"({"confirm":true,"key":"threshold","value":1})") +
      "\n");
  server::serveRequests(context, in, out);
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(context.link.queue.commands.empty());
  const std::vector<std::string> lines = linesOf(fileText(log_path));
  // One refused outcome for each control call: no intents, since nothing was to be sent, and no
  // line for the ping.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_TRUE(
        contains(line, R"("outcome":"refused","message":")" + std::string(kAnswersLostText)))
        << line;
  }
}

TEST(AuditRecordServerLock, PlantedLockRefusesControlAndReadsGoOn) {
  if (!kPosix) GTEST_SKIP() << "POSIX objects only";
  if (test_support::channelUser() != "0")
    GTEST_SKIP() << "placing another user's object needs root";
  test_support::FakeClock time;
  const fs::path directory = test_support::uniqueVisionDirectory();
  test_support::Peer peer(directory);
  // Has to be the very name that the server derives from the directory, or the planted object
  // would go unnoticed.
  const std::string object =
      "/Quorin.1.0.VisionServer." + bridge::directoryTag(directory) + ".lock";
  // On Linux a shared memory object appears as a file under /dev/shm. The leading slash is cut off
  // because joining an absolute path would replace /dev/shm instead of extending it.
  const fs::path file = fs::path("/dev/shm") / object.substr(1);
  std::ofstream(file, std::ios::binary) << std::string(8, '\0');
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // The object must belong to another user before the server first takes its lock. With mode 0600
  // the owner is the only thing wrong with it.
  ASSERT_EQ(std::system(("chown 65534:65534 '" + file.string() + "'").c_str()), 0);

  tools::ServerOptions options;
  options.vision_directory = directory;
  options.control_enabled = true;
  tools::ServerContext context(options, time.clock());
  // Built after the context because it carries the session of the context's link. With current
  // data published, the lock is the one obstacle left, and the read in the second request can
  // succeed.
  bridge::Snapshot snapshot = test_support::demoSnapshot(time.tick, context.link.session);
  peer.publish(snapshot);
  std::istringstream in(toolCall(1, "vision_start", R"({"confirm":true})") + "\n" +
                        toolCall(2, "vision_status", "{}") + "\n");
  std::ostringstream out;
  server::serveRequests(context, in, out);
  const std::vector<std::string> answers = linesOf(out.str());
  // Stops the test if an answer is missing, since both are indexed below.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(
      contains(answers[0], "本机服务锁权限不符（属于其他用户或对其他用户开放）（" + object +
                               "）：与同一目录上的其他 varnix 无法轮流使用连接，控制命令未发送"))
      << answers[0];
  EXPECT_TRUE(contains(answers[0], R"("isError":true)"));
  EXPECT_TRUE(context.link.queue.commands.empty());
  EXPECT_FALSE(contains(answers[1], R"("isError":true)")) << answers[1];
  // --check names it, and fails.
  std::ostringstream report;
  // The check derives the same name from the directory by itself and returns 1 for the unusable
  // lock.
  EXPECT_EQ(server::runCheck(directory, report, time.clock()), 1);
  EXPECT_TRUE(contains(report.str(), "server lock:      " + object +
                                         ": exists, NOT usable: it belongs to another user"))
      << report.str();
  // Shared memory objects outlive the process, so they have to be removed by hand.
  fs::remove(file);
  test_support::removeVisionObjects(directory);
}

}  // namespace
