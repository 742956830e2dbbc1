// The simulator's reading of the server's request packets.
#include <gtest/gtest.h>

#include "bridge/request.h"
#include "sim/request_reader.h"
#include "support/packets.h"

namespace {

using bridge::CommandAction;

TEST(SimRequestReader, ChecksWhatTheServerSends) {
  // The object is left open so that each case can add its own fields and the closing brace.
  const std::string head = "{\"protocol\":1,\"kind\":\"request\",";
  // A complete, valid command. Its id, epoch and creation time are strings, as the 64-bit numbers
  // of the protocol are. Used twice in one packet, it breaks only the rule that an id is unique.
  const std::string command =
      "{\"id\":\"5\",\"epoch\":\"7\",\"created\":\"9\",\"action\":1,\"flow\":0,\"key\":\"\","
      "\"value\":0,\"text\":\"\"}";
  std::string seventeen_views;
  // One entry more than the 16 allowed. Each entry is valid by itself, so only the count can be
  // the reason for the refusal.
  for (int i = 0; i < 17; ++i) {
    seventeen_views += (i ? "," : "") + std::string("{\"flow\":1,\"node\":0,\"name\":\"\"}");
  }
  std::vector<uint8_t> with_payload = test_support::framePacket(
      head + "\"session\":\"1\",\"stamp\":\"1\",\"views\":[],\"commands\":[]}");
  // Added after framing, so the directory stays valid and the extra byte is the only thing wrong
  // with the packet.
  with_payload.push_back(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    const char* problem;
  } cases[] = {
      {"too short", {1, 0}, "本机数据包长度无效"},
      {"wrong protocol", test_support::framePacket("{\"protocol\":2,\"kind\":\"request\"}"),
       "视觉连接协议不兼容"},
      {"no session",
       test_support::framePacket(head + "\"stamp\":\"1\",\"views\":[],\"commands\":[]}"),
       "\"session\" is missing"},
      {"session 0",
       test_support::framePacket(head +
                                 "\"session\":\"0\",\"stamp\":\"1\",\"views\":[],\"commands\":[]}"),
       "\"session\" is 0"},
      {"session as a number",
       test_support::framePacket(head +
                                 "\"session\":12,\"stamp\":\"1\",\"views\":[],\"commands\":[]}"),
       "\"session\": 编号格式错误"},
      {"views not an array",
       test_support::framePacket(head +
                                 "\"session\":\"1\",\"stamp\":\"1\",\"views\":{},\"commands\":[]}"),
       "\"views\" is not an array"},
      {"17 views",
       test_support::framePacket(head + "\"session\":\"1\",\"stamp\":\"1\",\"views\":[" +
                                 seventeen_views + "],\"commands\":[]}"),
       "\"views\" holds more than 16 entries"},
      {"view without name",
       test_support::framePacket(
           head + "\"session\":\"1\",\"stamp\":\"1\",\"views\":[{\"flow\":1,\"node\":0}],"
                  "\"commands\":[]}"),
       "views[0]: \"name\" is missing"},
      {"id twice",
       test_support::framePacket(head +
                                 "\"session\":\"1\",\"stamp\":\"1\",\"views\":[],\"commands\":[" +
                                 command + "," + command + "]}"),
       "commands[1]: id given twice"},
      {"payload after the directory", with_payload, "payload bytes after the directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ReceivedRequest request;
    std::string problem;
    EXPECT_FALSE(sim::readRequest(c.packet, &request, &problem));
    // Only a part of the message is searched for, since a reason can be preceded by the place
    // where it was found, such as views[0].
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }

  sim::ReceivedRequest request;
  std::string problem;
  // The other direction: a packet built by the project's own writer must be accepted and come back
  // with the same contents, including text outside ASCII.
  ASSERT_TRUE(sim::readRequest(
      bridge::buildRequest(18446744073709551615ull, 3, {{1, 2, "相机"}},
                           {{5, 7, 9, CommandAction::write_parameter, 0, "k", 2.5, "t"}}),
      &request, &problem))
      << problem;
  // The largest 64-bit number. It would come back changed if it passed through a double on the
  // way, which is what sending it as a string avoids.
  EXPECT_EQ(request.session, 18446744073709551615ull);
  ASSERT_EQ(request.views.size(), 1u);
  EXPECT_EQ(request.views[0].name, "相机");
  ASSERT_EQ(request.commands.size(), 1u);
  EXPECT_EQ(request.commands[0].created, 9u);
  EXPECT_EQ(request.commands[0].action, CommandAction::write_parameter);
  // 2.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(request.commands[0].value, 2.5);
}

// A vision application whose writer escapes every non-ASCII character is read
// exactly as one that writes UTF-8.

}  // namespace
