/*
 * Checks the rewrite that changes numbers in JSON text before the reader sees them: decimal
 * integers outside signed 32 bits gain ".0" and a capital exponent becomes small, while other text
 * is left alone. One test compares the rewritten text, the other expects false and an output that
 * was not written. That second test ends by passing a request line through prepareJsonText, which
 * changes the string in place.
 */
#include "bridge/json_numbers.h"

#include <gtest/gtest.h>

#include "bridge/json_text.h"

namespace bridge {
namespace {

// The bounds are exact: 2147483648 and -2147483649 are rewritten here, while 2147483647 and
// -2147483648 must pass unchanged in the next test.
TEST(JsonNumbers, IntegersTheReaderWouldWrapBecomeReals) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"({"value":3000000000})", R"({"value":3000000000.0})"},
      {R"({"id":2147483648})", R"({"id":2147483648.0})"},
      {R"({"id":-2147483649})", R"({"id":-2147483649.0})"},
      {R"({"v":-111111111111111111312})", R"({"v":-111111111111111111312.0})"},
      {R"({"a":[1, 12345678901 ,-9007199254740992]})",
       R"({"a":[1, 12345678901.0 ,-9007199254740992.0]})"},
      {R"({"v":1E15,"w":2.5E-3})", R"({"v":1e15,"w":2.5e-3})"},
      // Read by the reader as it reads them: a key ends at its first quote.
      {R"({"k\":3000000000})", R"({"k\":3000000000.0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string rewritten;
    ASSERT_TRUE(rewriteMisreadNumbers(c.input, &rewritten));
    EXPECT_EQ(rewritten, c.expected);
  }
}

TEST(JsonNumbers, EverythingElseReachesTheReaderByteForByte) {
  for (
      const char* input : {
          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"vision_start","arguments":{"confirm":true,"flow":2}}})",
          R"({"id":2147483647,"v":-2147483648,"w":1e15,"x":0.5,"y":-0})",
          R"({"s":"3000000000","t":"1E15 \" 4294967296"})",
          R"({"a":1 /* 3000000000 " */, "b":2})",
          R"({"a":1 // 3000000000)",
          R"({"a":0x100000000,"b":0100000000000})",
          R"({"a":true,"b":false,"c":x3000000000})",
      }) {
    SCOPED_TRACE(input);
    // A marker value: clearing or filling the output before returning false would fail the
    // comparison below.
    std::string rewritten = "untouched";
    EXPECT_FALSE(rewriteMisreadNumbers(input, &rewritten));
    EXPECT_EQ(rewritten, "untouched");
  }
  // A line the reader is given unchanged, apart from the final line feed.
  std::string line = R"({"id":7,"method":"ping","params":{"n":-5,"b":true}})";
  const std::string original = line;
  ASSERT_EQ(prepareJsonText(&line, JsonSource::request_line), JsonTextCheck::ok);
  EXPECT_EQ(line, original + "\n");
}

}  // namespace
}  // namespace bridge
