/*
 * Checks the packets that buildRequest makes from a session, a stamp, views and queued commands,
 * along two routes. The layout tests cut the directory text out of the packet, normalise it and
 * compare it with JSON written by hand, which pins field order and number-or-string form. The
 * others open the packet with openPacket and compare the values read back with those sent, or
 * compare the failure text when the build has to be refused. Each test builds its own packets, so
 * the tests share no state and can run in any order.
 */
#include "bridge/request.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

#include "bridge/packet.h"
#include "support/packets.h"

namespace bridge {
namespace {

// The directory of a request packet, after checking its frame: the length prefix
// covers everything, since a request carries no payload.
std::string directoryText(const std::vector<uint8_t>& packet) {
  EXPECT_GE(packet.size(), 4u);
  // The prefix is little-endian and leaves its own four bytes out: a packet of 84 bytes must start
  // with 80, 0, 0, 0.
  const size_t length = packet[0] | packet[1] << 8 | packet[2] << 16 | packet[3] << 24;
  EXPECT_EQ(length + 4, packet.size());
  return std::string(packet.begin() + 4, packet.end());
}

// The shortest text that reads back as the same double.
std::string shortestNumber(const std::string& token) {
  const double value = std::strtod(token.c_str(), nullptr);
  char text[40] = "";
  // Seventeen significant digits identify any double, so a finite value finds its match by the
  // last round at the latest. For 12.5, one digit gives 1e+01 and two give 12, which both read
  // back differently; three give 12.5 and end the loop.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// `json` without whitespace outside strings and with every number in its shortest
// form, so that the writer's layout and its exponent notation for reals
// (1.2500000000000000e+01) compare equal to a document written by hand.
std::string compactJson(const std::string& json) {
  std::string out;
  size_t at = 0;
  while (at < json.size()) {
    const char c = json[at];
    if (c == '"') {
      // Strings are copied untouched, so digits and blanks inside them stay as the writer put
      // them. A backslash skips two characters, which keeps an escaped quote from ending the
      // string early; the last increment steps over the closing quote.
      const size_t start = at++;
      while (at < json.size() && json[at] != '"') at += json[at] == '\\' ? 2 : 1;
      out += json.substr(start, ++at - start);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // A number that ends the text gives npos here: substr then takes the rest, and `at` becomes
      // npos, which ends the loop.
      const size_t end = json.find_first_not_of("+-0123456789.eE", at);
      out += shortestNumber(json.substr(at, end - at));
      at = end;
    } else {
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
      ++at;
    }
  }
  return out;
}

// A queued command with fixed epoch and creation time. The key decides the action: without one it
// is a start, with one a parameter write, so a test that wants another action has to set it
// afterwards. The flow keeps its default.
PendingCommand command(uint64_t id, std::string key = "", double value = 0, std::string text = "") {
  PendingCommand queued;
  queued.id = id;
  queued.epoch = 7;
  queued.created = 5123440;
  queued.action = key.empty() ? CommandAction::start : CommandAction::write_parameter;
  queued.key = std::move(key);
  queued.value = value;
  queued.text = std::move(text);
  return queued;
}

TEST(Request, IdleLinkSendsEmptyArrays) {
  EXPECT_EQ(
      compactJson(directoryText(buildRequest(1, 2, {}, {}))),
      R"({"protocol":1,"kind":"request","session":"1","stamp":"2","views":[],"commands":[]})");
}

TEST(Request, MatchesTheDocumentedLayout) {
  PendingCommand write_area;
  write_area.id = 1;
  write_area.epoch = 7;
  write_area.created = 5123440;
  write_area.action = CommandAction::write_parameter;
  write_area.flow = 0;
  write_area.key = "area";
  write_area.value = 12.5;
  // The session is above 4294967295, so a writer that cut it to 32 bits would fail here. The
  // expected text also fixes which fields are quoted: id, epoch and created are strings, while
  // action, flow and value are bare numbers.
  const std::vector<uint8_t> packet = buildRequest(9876543210, 5123450, {{1, 3, ""}}, {write_area});
  EXPECT_EQ(compactJson(directoryText(packet)),
            R"({"protocol":1,"kind":"request","session":"9876543210","stamp":"5123450",)"
            R"("views":[{"flow":1,"node":3,"name":""}],)"
            R"("commands":[{"id":"1","epoch":"7","created":"5123440","action":3,"flow":0,)"
            R"("key":"area","value":12.5,"text":""}]})");
}

// The largest 64-bit value has more digits than a double can hold, so a reader that takes JSON
// numbers as doubles would round it. As compactJson leaves strings alone, the comparison sees the
// exact digits written.
TEST(Request, SixtyFourBitNumbersTravelAsPlainDecimalText) {
  PendingCommand extreme;
  extreme.id = 18446744073709551615u;
  extreme.epoch = 0;
  extreme.created = 18446744073709551615u;
  extreme.action = CommandAction::run_once;
  extreme.flow = 2;
  EXPECT_EQ(compactJson(directoryText(buildRequest(18446744073709551615u, 0, {}, {extreme}))),
            R"({"protocol":1,"kind":"request","session":"18446744073709551615","stamp":"0",)"
            R"("views":[],"commands":[{"id":"18446744073709551615","epoch":"0",)"
            R"("created":"18446744073709551615","action":0,"flow":2,"key":"","value":0,)"
            R"("text":""}]})");
}

TEST(Request, EveryFieldReadsBackInQueueOrder) {
  // The ids 5, 3, 9 are deliberately out of order: a writer that sorted the commands by id would
  // fail the comparison by position below.
  std::vector<ViewRequest> views = {{1, 0, "主视图"}, {4, 12, ""}};
  std::vector<PendingCommand> commands = {command(5, "gain", -0.25, "备注"), command(3),
                                          command(9, "limit", 1e300)};
  commands[1].action = CommandAction::stop;
  commands[1].flow = 6;
  const std::vector<uint8_t> packet = buildRequest(42, 99, views, commands);

  const OpenedPacket opened = openPacket(packet.data(), packet.size(), "request");
  // The payload would begin where the packet ends, which means there is none.
  EXPECT_EQ(opened.payload_offset, packet.size());
  const cv::FileNode root = opened.directory.root();
  EXPECT_EQ(readDecimalId(root["session"]), 42u);
  EXPECT_EQ(readDecimalId(root["stamp"]), 99u);

  const cv::FileNode view_nodes = root["views"];
  ASSERT_TRUE(view_nodes.isSeq());
  // Asserted, not just expected, because the loop indexes `views` by position and must not run
  // past its end.
  ASSERT_EQ(view_nodes.size(), views.size());
  size_t i = 0;
  for (const cv::FileNode& node : view_nodes) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(node["flow"]), views[i].flow);
    EXPECT_EQ(static_cast<int>(node["node"]), views[i].node);
    ASSERT_TRUE(node["name"].isString());
    EXPECT_EQ(node["name"].string(), views[i].name);
    ++i;
  }

  const cv::FileNode command_nodes = root["commands"];
  ASSERT_TRUE(command_nodes.isSeq());
  ASSERT_EQ(command_nodes.size(), commands.size());
  i = 0;
  for (const cv::FileNode& node : command_nodes) {
    SCOPED_TRACE(i);
    const PendingCommand& sent = commands[i++];
    EXPECT_EQ(readDecimalId(node["id"]), sent.id);
    EXPECT_EQ(readDecimalId(node["epoch"]), sent.epoch);
    EXPECT_EQ(readDecimalId(node["created"]), sent.created);
    EXPECT_EQ(static_cast<int>(node["action"]), static_cast<int>(sent.action));
    EXPECT_EQ(static_cast<int>(node["flow"]), sent.flow);
    EXPECT_EQ(node["key"].string(), sent.key);
    EXPECT_EQ(static_cast<double>(node["value"]), sent.value);
    EXPECT_EQ(node["text"].string(), sent.text);
  }
}

// What the vision application reads for a command key, a command text and a view
// name that each hold `text`; empty when the build is refused.
struct Arrival {
  std::string failure;
  std::string key, text, name;
};

// Builds one packet per place, so a refusal can be laid to that single string. An empty `text`
// makes the first command a start with an empty key; the second always has the key "k" and is a
// parameter write.
Arrival sendEverywhere(const std::string& text) {
  Arrival arrival;
  std::vector<uint8_t> packets[3];
  arrival.failure =
      test_support::failureOf([&] { packets[0] = buildRequest(1, 2, {}, {command(1, text)}); });
  const std::string as_text = test_support::failureOf(
      [&] { packets[1] = buildRequest(1, 2, {}, {command(1, "k", 0, text)}); });
  const std::string as_name = test_support::failureOf([&] {
    packets[2] = buildRequest(1, 2, {{0, 0, text}}, {});
  });
  // All three places must agree, either all accepting the string or all refusing it with the same
  // message, so one failure text can stand for them.
  EXPECT_EQ(as_text, arrival.failure);
  EXPECT_EQ(as_name, arrival.failure);
  if (!arrival.failure.empty()) return arrival;
  // These arrays and `packets` run in parallel: entry 0 is the key, 1 the text, 2 the name. A new
  // place needs an entry in each.
  std::string* fields[3] = {&arrival.key, &arrival.text, &arrival.name};
  const char* paths[3][2] = {{"commands", "key"}, {"commands", "text"}, {"views", "name"}};
  for (int i = 0; i < 3; ++i) {
    const OpenedPacket opened = openPacket(packets[i].data(), packets[i].size(), "request");
    // Each packet holds a single view or command, so the first element is the one under test.
    // `opened` has to stay alive while the node is read, since a node only refers into its
    // storage.
    const cv::FileNode node = (*opened.directory.root()[paths[i][0]].begin())[paths[i][1]];
    EXPECT_TRUE(node.isString());
    *fields[i] = node.string();
  }
  return arrival;
}

TEST(Request, AwkwardStringsArriveExactlyOrAreRefused) {
  const std::string refused = "命令文本/数值无效";
  std::string newlines(4095, '\n');
  // `arrives` false means refusal in all three places. Neighbouring rows mark the edges of a rule:
  // a quote at one end arrives but quotes at both ends do not, and a lone quote counts as both
  // ends. An apostrophe is refused anywhere. The length limit counts the bytes of the text itself,
  // so 4095 newlines still fit although JSON has to escape each one. The NUL row passes its
  // length, as a plain literal would stop after "a".
  struct Case {
    const char* name;
    std::string text;
    bool arrives;
  } cases[] = {
      {"empty", "", true},
      {"opening brace", "{a", true},
      {"opening bracket", "[b", true},
      {"closing brace", "}x", true},
      {"closing bracket", "]y", true},
      {"lone brace", "}", true},
      {"inline map marker", "{:", true},
      {"quotes at both ends", "\"q\"", false},
      {"lone quote", "\"", false},
      {"empty quotes", "\"\"", false},
      {"quote at the start", "\"a", true},
      {"quote at the end", "a\"", true},
      {"quote inside", "a\"b", true},
      {"apostrophes at both ends", "'s'", false},
      {"apostrophe inside", "a'b", false},
      {"Chinese", "面积·上限", true},
      {"emoji", "\xF0\x9F\x98\x80", true},
      {"backslash", "a\\b", true},
      {"escaped controls", "x\n\ty\r\b\f", true},
      {"other control byte", "a\x01", false},
      {"unit separator", "\x1F", false},
      {"NUL", std::string("a\0b", 3), false},
      {"DEL", "\x7F", true},
      {"blanks", "  spaced ", true},
      {"looks like a number", "-1", true},
      {"looks like a literal", "null", true},
      {"looks like YAML", "%YAML:1.0", true},
      {"4095 bytes", std::string(4095, 'k'), true},
      {"4095 newlines", newlines, true},
      {"4096 bytes, which its reader refuses", std::string(4096, 'k'), false},
      {"4097 bytes", std::string(4097, 'k'), false},
      {"stray continuation byte", "\x80", false},
      {"invalid lead byte", "\xFF", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short", "\xE4\xB8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Arrival arrival = sendEverywhere(c.text);
    if (c.arrives) {
      EXPECT_EQ(arrival.failure, "");
      EXPECT_EQ(arrival.key, c.text);
      EXPECT_EQ(arrival.text, c.text);
      EXPECT_EQ(arrival.name, c.text);
    } else {
      EXPECT_EQ(arrival.failure, refused);
    }
  }
}

TEST(Request, OneUnsendableCommandStopsTheWholeRequest) {
  // The bad command sits between two good ones, so a build that merely skipped it, or checked only
  // the first or last, would return a packet and fail the test. The long text belongs to a start
  // command, which shows that the text is checked even when no parameter is written.
  struct Case {
    const char* name;
    PendingCommand middle;
  } cases[] = {
      {"NaN", command(2, "k", std::nan(""))},
      {"infinity", command(2, "k", std::numeric_limits<double>::infinity())},
      {"minus infinity", command(2, "k", -std::numeric_limits<double>::infinity())},
      {"text of 4097 bytes", command(2, "", 0, std::string(4097, 't'))},
      {"action beyond int", command(2)},
  };
  // 0x80000000 is 2147483648, one more than a 32-bit int holds. It is set here because command()
  // chooses the action itself; the index must follow the row if the table changes.
  cases[4].middle.action = static_cast<CommandAction>(0x80000000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test_support::failureOf([&] {
                buildRequest(1, 2, {}, {command(1), c.middle, command(3)});
              }),
              "命令文本/数值无效");
  }
}

TEST(Request, RealValuesArriveExactly) {
  // Picked for the edges of number handling: whole numbers that could be written as integers, both
  // sides of the 32-bit int limit, fractions with no exact binary form, the smallest subnormal
  // 5e-324 and the largest finite values.
  const double values[] = {
      12.5,  0.1,     1.0 / 3, -2147483648.0, 2147483648.0, 3.0,         0.0,
      1e300, -1e-300, 5e-324,  DBL_MAX,       -DBL_MAX,     DBL_EPSILON, 123456789.123456789};
  for (const double value : values) {
    SCOPED_TRACE(value);
    const std::vector<uint8_t> packet = buildRequest(1, 2, {}, {command(1, "k", value)});
    const OpenedPacket opened = openPacket(packet.data(), packet.size(), "request");
    const cv::FileNode node = (*opened.directory.root()["commands"].begin())["value"];
    // Compared without tolerance, so losing even the last bit on the way through text fails.
    EXPECT_EQ(static_cast<double>(node), value);
  }
}

}  // namespace
}  // namespace bridge
