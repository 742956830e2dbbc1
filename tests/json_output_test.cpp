/*
 * Checks the bytes of JSON-RPC replies, from escaped strings through whole tool results to the
 * one-line envelopes around them. Expected text is written out in full, so member order and the
 * lack of spaces are part of the check. The Base64 tail is instead compared with
 * platform::appendBase64 run once over the whole buffer.
 */
#include "server/json_output.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/json_escape.h"
#include "platform/platform.h"

namespace server {
namespace {

// The malformed cases fix how many U+FFFD come out. A valid start that is cut short gives one, so
// E4 B8 before "x" gives one and keeps the "x". Bytes that cannot form a character give one
// apiece, so ED A0 80 gives three.
TEST(JsonOutput, EscapesControlBytesQuotesAndBackslashesOnly) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"short escapes", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"other control bytes upper-case hex", std::string("\x01\x1F\x00", 3),
       "\\u0001\\u001F\\u0000"},
      {"solidus and DEL unchanged", "/\x7F", "/\x7F"},
      {"Chinese unchanged", "未知工具：", "未知工具："},
      {"four-byte character unchanged", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"stray bytes become U+FFFD each",
       "a\xFF\x80"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"GBK text becomes U+FFFD", "\xD6\xD0", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut sequence is one U+FFFD", "\xE4\xB8x", "\xEF\xBF\xBDx"},
      {"cut sequence at the end", "\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bridge::escapeJsonString(c.input), c.expected);
  }
}

// Long plain runs are tested eight bytes at a time: whatever needs escaping is
// found at every place in such a word, and the bytes around it are kept.
TEST(JsonOutput, EscapesTheSameAtEveryPlaceInALongRun) {
  // The NUL is built with a count, because the literal "\0" would convert to an empty string. The
  // space, DEL and "~" need no escape and must come through unchanged.
  const std::string specials[] = {"\"",   "\\",       "\n", "\x01", "\x1F", std::string(1, '\0'),
                                  "\xFF", "\xC3\xA9", " ",  "\x7F", "~"};
  for (const std::string& special : specials) {
    const std::string alone = bridge::escapeJsonString(special);  // shorter than a word
    // Places 0 to 17 move the special bytes through two full words and into a third. At place 7
    // the two bytes of C3 A9 fall on either side of the first eight-byte boundary.
    for (size_t place = 0; place <= 17; ++place) {
      SCOPED_TRACE(testing::Message()
                   << "byte " << int(static_cast<unsigned char>(special[0])) << " at " << place);
      const std::string before(place, 'a');
      const std::string after(24 - place, 'z');
      EXPECT_EQ(bridge::escapeJsonString(before + special + after), before + alone + after);
    }
  }
}

// The id and the result go in as ready JSON, so "4" becomes the number 4 and "null" stays null.
// The error message is plain text and is escaped: its line feed must become \n, or the reply would
// span two lines.
TEST(JsonOutput, EnvelopesAreOneCompactLine) {
  std::ostringstream out;
  writeResult(out, "4", R"({"content":[{"type":"text","text":"未知工具：x"}],"isError":true})");
  writeError(out, "2", -32601, "未支持的方法：ping");
  writeError(out, "null", -32700, "a\"b\n");
  EXPECT_EQ(out.str(),
            "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
            "\"未知工具：x\"}],\"isError\":true}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"error\":{\"code\":-32601,\"message\":"
            "\"未支持的方法：ping\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":"
            "\"a\\\"b\\n\"}}\n");
}

TEST(JsonOutput, SerialisesTheThreeFormsOfAToolResult) {
  EXPECT_EQ(serialise(tools::textResult("a\tb")), R"({"content":[{"type":"text","text":"a\tb"}]})");
  EXPECT_EQ(serialise(tools::textResult("x", true)),
            R"({"content":[{"type":"text","text":"x"}],"isError":true})");
  // The second argument is JSON already and is embedded as an object, not as a quoted string.
  EXPECT_EQ(serialise(tools::structuredResult("s", R"({"a":1})")),
            R"({"content":[{"type":"text","text":"s"}],"structuredContent":{"a":1}})");
}

TEST(JsonOutput, ImageContentFollowsTheText) {
  tools::ToolResult result = tools::textResult("t");
  result.image_base64 = "iVBO";
  result.image_mime_type = "image/png";
  EXPECT_EQ(serialise(result),
            R"({"content":[{"type":"text","text":"t"},{"type":"image","data":"iVBO",)"
            R"("mimeType":"image/png"}]})");
  result.image_base64 = "/9j/";
  result.image_mime_type = "image/jpeg";
  EXPECT_EQ(serialise(result),
            R"({"content":[{"type":"text","text":"t"},{"type":"image","data":"/9j/",)"
            R"("mimeType":"image/jpeg"}]})");
}

// The Base64 tail of a data URL is written block by block after the escaped text:
// the blocks must join into the Base64 of the whole, whatever the length.
TEST(JsonOutput, TextBase64TailEndsTheTextAsOneEncoding) {
  // 48 * 1024 is a multiple of three, so that much data encodes without padding. The other sizes
  // leave one or two bytes over, and the "=" signs for them may stand at the very end alone.
  for (const size_t size : {size_t{1}, size_t{2}, size_t{48 * 1024}, size_t{48 * 1024 + 1},
                            size_t{3 * 48 * 1024 + 2}}) {
    SCOPED_TRACE(size);
    tools::ToolResult result = tools::textResult("a\n");
    for (size_t i = 0; i < size; ++i) {
      // With i * 131 alone the bytes would repeat every 256, making every 48 KiB stretch equal,
      // and blocks written twice or out of order would go unnoticed.
      result.text_base64_tail.push_back(static_cast<uint8_t>(i * 131 + i / 7));
    }
    std::string base64;
    ASSERT_TRUE(platform::appendBase64(result.text_base64_tail.data(), size, &base64));
    // In the raw literal \n is a backslash and an "n", the escaped form; wholeText below must give
    // the real line feed instead.
    EXPECT_EQ(serialise(result), R"({"content":[{"type":"text","text":"a\n)" + base64 + R"("}]})");
    EXPECT_EQ(tools::wholeText(result), "a\n" + base64);
  }
}

TEST(JsonOutput, NotConnectedResultEndsWithTheStatusText) {
  const std::string prefix =
      "Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 --vision-dir "
      "指向 Lumetra.exe 所在目录。状态：";
  tools::ToolResult empty = tools::notConnectedResult("");
  EXPECT_TRUE(empty.isError);
  // An empty status leaves the prefix as it is, ending in its colon; any other status follows
  // without a separator.
  EXPECT_EQ(empty.text, prefix);
  EXPECT_EQ(tools::notConnectedResult("视觉连接已断开").text, prefix + "视觉连接已断开");
}

}  // namespace
}  // namespace server
