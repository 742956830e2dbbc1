// The signed state of an approval round trip: good for one command, once, for
// 120 s, from this server only.
#include "tools/approval_tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// The command that the states are made for. The variants in the first test change one field of it
// each, so a wrong_command result can be traced to that field alone.
const ApprovalBinding kStart{"vision_start", R"({"confirm":true,"flow":2})", "/opt/lumetra", 7};

// The case table calls make anew for each state, even for the same command and time. The first
// case therefore spends its own state only, and the later ones meet their own reason for refusal,
// not replayed.
TEST(ApprovalTokens, AStateIsGoodForItsCommandOnceWithinItsTime) {
  ApprovalTokens tokens;
  ASSERT_TRUE(tokens.start());
  ApprovalTokens other_server;
  ASSERT_TRUE(other_server.start());

  // Counts from the end, so 1 is the last character; from_end must lie between 1 and the length.
  // The character is sure to differ afterwards: '0' becomes '1', anything else becomes '0'.
  const auto tampered = [](std::string state, size_t from_end) {
    char& c = state[state.size() - from_end];
    c = c == '0' ? '1' : '0';
    return state;
  };
  ApprovalBinding other_epoch = kStart;
  other_epoch.epoch = 8;
  ApprovalBinding other_arguments = kStart;
  other_arguments.arguments_json = R"({"confirm":true,"flow":3})";
  ApprovalBinding other_tool = kStart;
  other_tool.tool = "vision_stop";
  ApprovalBinding other_directory = kStart;
  other_directory.vision_directory = "/opt/lumetra2";

  struct Case {
    const char* name;
    std::string state;
    ApprovalBinding binding;
    int64_t presented_ms;
    ApprovalTokenCheck expected;
  };
  // Ages are presented_ms minus the time of making: 119999 ms passes, 120001 ms is expired, and
  // 4000 - 5000 = -1000 ms counts as expired too.
  const Case cases[] = {
      {"as made", tokens.make(kStart, 1000), kStart, 1000 + 119999, ApprovalTokenCheck::valid},
      {"signature changed", tampered(tokens.make(kStart, 1000), 1), kStart, 2000,
       ApprovalTokenCheck::forged},
      {"binding digest changed", tampered(tokens.make(kStart, 1000), 70), kStart, 2000,
       ApprovalTokenCheck::forged},
      {"expired", tokens.make(kStart, 1000), kStart, 1000 + 120001, ApprovalTokenCheck::expired},
      {"from the future", tokens.make(kStart, 5000), kStart, 4000, ApprovalTokenCheck::expired},
      {"another project", tokens.make(kStart, 1000), other_epoch, 2000,
       ApprovalTokenCheck::wrong_command},
      {"other arguments", tokens.make(kStart, 1000), other_arguments, 2000,
       ApprovalTokenCheck::wrong_command},
      {"another tool", tokens.make(kStart, 1000), other_tool, 2000,
       ApprovalTokenCheck::wrong_command},
      {"another directory", tokens.make(kStart, 1000), other_directory, 2000,
       ApprovalTokenCheck::wrong_command},
      {"another server's", other_server.make(kStart, 1000), kStart, 2000,
       ApprovalTokenCheck::foreign},
      {"not a state", "approved", kStart, 2000, ApprovalTokenCheck::malformed},
      {"empty", "", kStart, 2000, ApprovalTokenCheck::malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens.accept(c.state, c.binding, c.presented_ms), c.expected);
  }
}

TEST(ApprovalTokens, AnAcceptedStateIsNotAcceptedAgain) {
  ApprovalTokens tokens;
  ASSERT_TRUE(tokens.start());
  const std::string state = tokens.make(kStart, 1000);
  EXPECT_EQ(tokens.accept(state, kStart, 1500), ApprovalTokenCheck::valid);
  // The age is 600 ms, well within the limit, so the refusal can come only from the acceptance
  // before it.
  EXPECT_EQ(tokens.accept(state, kStart, 1600), ApprovalTokenCheck::replayed);
  // Once it has expired it is refused as expired, and forgotten.
  EXPECT_EQ(tokens.accept(state, kStart, 1000 + 120001), ApprovalTokenCheck::expired);
  // A spent state needs remembering only while its age would still let it pass; after that expiry
  // refuses it by itself.
  EXPECT_TRUE(tokens.accepted.empty());
  // A second state for the same command is a new question, and good once.
  EXPECT_EQ(tokens.accept(tokens.make(kStart, 2000), kStart, 2100), ApprovalTokenCheck::valid);
}

TEST(ApprovalTokens, WithoutAKeyNothingIsMadeOrAccepted) {
  ApprovalTokens tokens;
  EXPECT_EQ(tokens.make(kStart, 1000), "");
  // The command and the time would both fit, yet without start() the answer is malformed.
  EXPECT_EQ(tokens.accept("v1.x.1.1000.a.b", kStart, 1000), ApprovalTokenCheck::malformed);
}

}  // namespace
}  // namespace tools
