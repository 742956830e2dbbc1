// The rules of reader text, as one table of {source, input, what the reader gets},
// written out by hand: the whole preparation's result, the line feed at the end
// included, and for a request line its literals marked. (The rows of the separate
// passes that the one pass replaced all live here.)
#include "bridge/reader_text/reader_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "server/json_input.h"
#include "server/read_keys.h"
#include "tools/arguments.h"

namespace bridge::reader_text {
namespace {

constexpr JsonSource D = JsonSource::directory;
constexpr JsonSource R = JsonSource::request_line;

std::string nested(size_t levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

const std::string kBase64 = "$base64$" + std::string(32, 'A');

struct Row {
  const char* name;
  JsonSource source;
  std::string input;
  JsonTextCheck check;
  std::string prepared;  // only when ok
  std::vector<std::string> taken = {};
};

void expectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = row.input;
    std::vector<std::string> taken;
    ASSERT_EQ(prepareReaderText(&text, row.source,
                                row.source == R ? &server::keysTheServerReads() : nullptr, &taken),
              row.check);
    if (row.check != JsonTextCheck::ok) continue;
    EXPECT_EQ(text, row.prepared);
    EXPECT_EQ(taken, row.taken);
  }
}

// A directory, prepared whole.
TEST(ReaderText, PreparesADirectory) {
  expectRows({
      {"plain", D, R"({"a":1,"b":"x","c":[true,-2.5e3]})", JsonTextCheck::ok,
       "{\"a\":1,\"b\":\"x\",\"c\":[true,-2.5e3]}\n"},
      {"blanks before the document", D, " \t\n{\"a\":1}", JsonTextCheck::ok, "{\"a\":1}\n"},
      {"cut at a NUL", D, std::string("{\"a\":1}\0{", 9), JsonTextCheck::ok, "{\"a\":1}\n"},
      {"unicode escape", D, R"({"a":"\u0041"})", JsonTextCheck::ok, "{\"a\":\"A\"}\n"},
      {"escaped slash", D, R"({"a":"x\/y"})", JsonTextCheck::ok, "{\"a\":\"x/y\"}\n"},
      {"escaped backslash before u", D, R"({"a":"\\u"})", JsonTextCheck::ok, "{\"a\":\"\\\\u\"}\n"},
      {"null member", D, R"({"a":null,"b":1})", JsonTextCheck::ok, "{\"b\":1}\n"},
      {"null in a string", D, R"({"a":"null"})", JsonTextCheck::ok, "{\"a\":\"null\"}\n"},
      {"integer above 32 bits", D, R"({"a":3000000000})", JsonTextCheck::ok,
       "{\"a\":3000000000.0}\n"},
      {"32-bit bounds", D, R"({"a":-2147483648,"b":2147483647})", JsonTextCheck::ok,
       "{\"a\":-2147483648,\"b\":2147483647}\n"},
      {"below 32 bits", D, R"({"a":-2147483649})", JsonTextCheck::ok, "{\"a\":-2147483649.0}\n"},
      {"capital exponent", D, R"({"a":1E5})", JsonTextCheck::ok, "{\"a\":1e5}\n"},
      {"digits in a string", D, R"({"a":"30000000000E1"})", JsonTextCheck::ok,
       "{\"a\":\"30000000000E1\"}\n"},
      {"carriage return", D, "{\"a\":1,\r\"b\":2}", JsonTextCheck::ok, "{\"a\":1, \"b\":2}\n"},
      {"backslash in a key", D, R"({"a\\":1})", JsonTextCheck::ok, "{\"a\\\\\":1}\n"},
      {"comment", D, R"({"a":1 /* "x */})", JsonTextCheck::ok, "{\"a\":1 /* \"x */}\n"},
      {"64 levels", D, nested(64), JsonTextCheck::ok, nested(64) + "\n"},
      {"65 levels", D, nested(65), JsonTextCheck::too_deep, ""},
      {"65 levels after a rewrite", D, "[\"\\/\"," + nested(64) + "]", JsonTextCheck::too_deep, ""},
      {"YAML", D, "%YAML:1.0\na: 1", JsonTextCheck::not_json, ""},
  });
}

// A directory's escapes, null members and strings in the reader's Base64 form.
TEST(ReaderText, RewritesADirectorysEscapesNullsAndBase64Forms) {
  expectRows({
      {"BMP character", D, R"({"k":"\u9762\u79ef"})", JsonTextCheck::ok, "{\"k\":\"面积\"}\n"},
      {"surrogate pair", D, R"({"k":"\ud83d\ude00"})", JsonTextCheck::ok,
       "{\"k\":\"\xF0\x9F\x98\x80\"}\n"},
      {"quote and backslash", D, R"({"k":"\u0022\u005C"})", JsonTextCheck::ok,
       "{\"k\":\"\\\"\\\\\"}\n"},
      {"controls with short escapes", D, R"({"k":"\u0008\u0009\u000a\u000C\u000d"})",
       JsonTextCheck::ok, "{\"k\":\"\\b\\t\\n\\f\\r\"}\n"},
      {"control without one", D, R"({"k":"a\u0001"})", JsonTextCheck::ok, "{\"k\":\"a\x01\"}\n"},
      {"HTML-safe escapes", D, R"({"k":"\u003ca\u0026b\u003e\u0027"})", JsonTextCheck::ok,
       "{\"k\":\"<a&b>'\"}\n"},
      {"solidus", D, R"({"k":"a\/b"})", JsonTextCheck::ok, "{\"k\":\"a/b\"}\n"},
      {"other escapes kept", D, R"({"k":"\"\\\n\u0041"})", JsonTextCheck::ok,
       "{\"k\":\"\\\"\\\\\\nA\"}\n"},
      {"escaped key", D, R"({"\u0061":1})", JsonTextCheck::ok, "{\"a\":1}\n"},
      {"only null member", D, R"({"a":null})", JsonTextCheck::ok, "{}\n"},
      {"last null", D, R"({"a":1,"b":null})", JsonTextCheck::ok, "{\"a\":1}\n"},
      {"middle null", D, R"({"a":1,"b":null,"c":2})", JsonTextCheck::ok, "{\"a\":1,\"c\":2}\n"},
      {"two nulls in a row", D, R"({"a":null,"b":null,"c":2})", JsonTextCheck::ok, "{\"c\":2}\n"},
      {"spaced null", D, R"({ "a" : null , "b" : 1 })", JsonTextCheck::ok, "{   \"b\" : 1 }\n"},
      {"nested nulls", D, R"({"id":null,"params":{"arguments":{"key_contains":null,"limit":5}}})",
       JsonTextCheck::ok, "{\"params\":{\"arguments\":{\"limit\":5}}}\n"},
      {"null in an array's object", D, R"({"a":[1,{"b":null}],"c":"null"})", JsonTextCheck::ok,
       "{\"a\":[1,{}],\"c\":\"null\"}\n"},
      {"null after an escaped quote", D, R"({"a":"x\"null","b":null})", JsonTextCheck::ok,
       "{\"a\":\"x\\\"null\"}\n"},
      {"null as a key", D, R"({null:1})", JsonTextCheck::ok, "{null:1}\n"},
      {"Base64-like keys and values", D,
       R"({"a":"$base64","b":"x$base64$","$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA":1})",
       JsonTextCheck::ok,
       "{\"a\":\"$base64\",\"b\":\"x$base64$\",\"$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\":1}\n"},
      {"comments", D, "{\"a\":1, /* \"\\u0041\" null */ \"b\":2 // \"\\u0041\"\n}",
       JsonTextCheck::ok, "{\"a\":1, /* \"\\u0041\" null */ \"b\":2 // \"\\u0041\"\n}\n"},
      {"Base64 values", D, R"({"a":")" + kBase64 + R"(","b":["$base64$"]})", JsonTextCheck::ok,
       "{\"a\":\"\x01" + kBase64 + "\",\"b\":[\"\x01$base64$\"]}\n"},
      {"escaped Base64 value", D, R"({"a":"\u0024base64$x"})", JsonTextCheck::ok,
       "{\"a\":\"\x01$base64$x\"}\n"},
      {"the carrying byte", D, "{\"a\":\"\x01x\",\"b\":\"\\u0001\"}", JsonTextCheck::ok,
       "{\"a\":\"\x01\x01x\",\"b\":\"\x01\x01\"}\n"},
      {"Base64 after a comment with a quote", D, "{\"a\": /* \" */ \"$base64$x\"}",
       JsonTextCheck::ok, "{\"a\": /* \" */ \"\x01$base64$x\"}\n"},
      {"Base64 after a key with an escaped quote", D, R"({"a\":"$base64$x"})", JsonTextCheck::ok,
       "{\"a\\\":\"\x01$base64$x\"}\n"},
      {"unterminated Base64", D, R"({"a":")" + kBase64, JsonTextCheck::ok,
       "{\"a\":\"\x01" + kBase64 + "\n"},
  });
}

// A directory the reader is to refuse reaches it up to the first thing it cannot
// read, and nothing after it.
TEST(ReaderText, ADirectoryEndsWhereTheReaderRefusesIt) {
  expectRows({
      {"U+0000", D, R"({"a":"\u0000","b":")" + kBase64 + "\"}", JsonTextCheck::ok,
       "{\"a\":\"\\u\n"},
      {"lone high surrogate", D, R"({"a":"\ud83d"})", JsonTextCheck::ok, "{\"a\":\"\\u\n"},
      {"lone low surrogate", D, R"({"a":"\ude00"})", JsonTextCheck::ok, "{\"a\":\"\\u\n"},
      {"high surrogate before another", D, R"({"a":"x\ud83d\u0041"})", JsonTextCheck::ok,
       "{\"a\":\"x\\u\n"},
      {"bad hex digit", D, R"({"a":"\u0041\u12G4"})", JsonTextCheck::ok, "{\"a\":\"A\\u\n"},
      {"short escape", D, R"({"a":"\u12"})", JsonTextCheck::ok, "{\"a\":\"\\u\n"},
      {"null in an array", D, R"({"a":[1,null]})", JsonTextCheck::ok, "{\"a\":[1,null\n"},
      {"a lone null", D, "null", JsonTextCheck::ok, "null\n"},
      // The escape pass once dropped such a member from the start of the text.
      {"a null member without a key", D, R"({"a":1,"b":{:null}})", JsonTextCheck::ok,
       "{\"a\":1,\"b\":{:null\n"},
      // Only a member the reader reads up to its value (a key after the opener or
      // a comma, a colon, the null) is dropped: dropping any other back to its
      // comma would hand the reader a document the text does not hold.
      {"a null right after a number", D, R"({"a":1,"b":1e5null,"c":2})", JsonTextCheck::ok,
       "{\"a\":1,\"b\":1e5null\n"},
      {"a null after a value with no comma before it", D, R"({"a":"x""b":null})", JsonTextCheck::ok,
       "{\"a\":\"x\"\"b\":null\n"},
      {"Base64 value cut at the fault", D, R"({"a":")" + kBase64 + R"(\u12G4"})", JsonTextCheck::ok,
       "{\"a\":\"\x01" + kBase64 + "\\u\n"},
      {"deeper than the guard", D, "{\"a\":1," + std::string(70, '['), JsonTextCheck::too_deep, ""},
      // A string after a key is a value, read with its escapes, brackets and all
      // (the reader refuses the text there, for the colon it misses).
      {"a string where a colon belongs", D,
       R"({"a":")" + kBase64 + R"(","b" "x\" )" + std::string(70, '['), JsonTextCheck::ok,
       "{\"a\":\"\x01" + kBase64 + R"(","b" "x\" )" + std::string(70, '[') + "\n"},
  });
}

// Numbers the reader would misread.
TEST(ReaderText, RewritesNumbersTheReaderWouldMisread) {
  expectRows({
      {"above 32 bits", D, R"({"value":3000000000})", JsonTextCheck::ok,
       "{\"value\":3000000000.0}\n"},
      {"2^31", R, R"({"id":2147483648})", JsonTextCheck::ok, "{\"id\":2147483648.0}\n"},
      {"below -2^31", R, R"({"id":-2147483649})", JsonTextCheck::ok, "{\"id\":-2147483649.0}\n"},
      {"more than 20 digits", D, R"({"v":-111111111111111111312})", JsonTextCheck::ok,
       "{\"v\":-111111111111111111312.0}\n"},
      {"in an array", R, R"({"a":[1, 12345678901 ,-9007199254740992]})", JsonTextCheck::ok,
       "{\"a\":[1, 12345678901.0 ,-9007199254740992.0]}\n"},
      {"capital exponents", R, R"({"v":1E15,"w":2.5E-3})", JsonTextCheck::ok,
       "{\"v\":1e15,\"w\":2.5e-3}\n"},
      {"after a directory key with an escaped quote", D, R"({"k\":3000000000})", JsonTextCheck::ok,
       "{\"k\\\":3000000000.0}\n"},
      {"within range", D, R"({"id":2147483647,"v":-2147483648,"w":1e15,"x":0.5,"y":-0})",
       JsonTextCheck::ok, "{\"id\":2147483647,\"v\":-2147483648,\"w\":1e15,\"x\":0.5,\"y\":-0}\n"},
      {"in strings", D, R"({"s":"3000000000","t":"1E15 \" 4294967296"})", JsonTextCheck::ok,
       "{\"s\":\"3000000000\",\"t\":\"1E15 \\\" 4294967296\"}\n"},
      {"in a block comment", D, R"({"a":1 /* 3000000000 " */, "b":2})", JsonTextCheck::ok,
       "{\"a\":1 /* 3000000000 \" */, \"b\":2}\n"},
      {"in a line comment", D, R"({"a":1 // 3000000000)", JsonTextCheck::ok,
       "{\"a\":1 // 3000000000\n"},
      {"not decimal", D, R"({"a":0x100000000,"b":0100000000000})", JsonTextCheck::ok,
       "{\"a\":0x100000000,\"b\":0100000000000}\n"},
      {"in words", D, R"({"a":true,"b":false,"c":x3000000000})", JsonTextCheck::ok,
       "{\"a\":true,\"b\":false,\"c\":x3000000000}\n"},
      {"a line that needs nothing", R, R"({"id":7,"method":"ping","params":{"n":-5,"b":2}})",
       JsonTextCheck::ok, "{\"id\":7,\"method\":\"ping\",\"params\":{\"n\":-5,\"b\":2}}\n"},
  });
}

// A request line's keys, written so that the reader takes each as JSON means it,
// and its values, with the literals and strings that its rules mark and take out.
TEST(ReaderText, WritesARequestLinesKeysAndCarriesItsValues) {
  expectRows({
      {"null members and elements", R, R"({"id":null,"a":[null]})", JsonTextCheck::ok,
       "{\"id\":\"\x01null\",\"a\":[\"\x01null\"]}\n"},
      {"U+0000 taken out",
       R,
       R"({"a":"x\u0000y\u0041"})",
       JsonTextCheck::ok,
       "{\"a\":\"\x01uncarried-string:0\"}\n",
       {std::string("x\0yA", 4)}},
      {"escaped key as what it means", R, R"({"flo\u0077":1})", JsonTextCheck::ok,
       "{\"flow\":1}\n"},
      {"escaped quote in a key", R, R"({"a\"b":1})", JsonTextCheck::ok, "{\"a\\u0022b\":1}\n"},
      {"quote, backslash and controls in a key", R, R"({"\u0022\u005c\u0000\u0001":1})",
       JsonTextCheck::ok, "{\"\\u0022\\u005c\\u0000\\u0001\":1}\n"},
      {"short escapes in a key", R, R"({"a\\b\n":1})", JsonTextCheck::ok, "{\"a\\\\b\\n\":1}\n"},
      {"empty key", R, R"({"":1,"b":{"":2}})", JsonTextCheck::ok,
       "{\"\\(empty key)\":1,\"b\":{\"\\(empty key)\":2}}\n"},
      {"value escapes resolved", R, R"({"a":"\u0022\u0001"})", JsonTextCheck::ok,
       "{\"a\":\"\\\"\x01\"}\n"},
      {"lone surrogate in a value", R, R"({"a":"\ud83d"})", JsonTextCheck::not_json, ""},
      {"lone surrogate in a key", R, R"({"\ude00":1})", JsonTextCheck::not_json, ""},
      {"short escape in a key", R, R"({"a\u12":1})", JsonTextCheck::not_json, ""},
      {"literals", R, R"({"a":true,"b":[false, null],"c":"true","true":1})", JsonTextCheck::ok,
       "{\"a\":\"\x01true\",\"b\":[\"\x01"
       "false\", \"\x01null\"],\"c\":\"true\",\"true\":1}\n"},
      {"strings the reader cannot carry",
       R,
       "{\"a\":\"" + std::string(4096, 'x') + "\",\"b\":\"" + std::string(4095, 'y') +
           "\",\"c\":\"$base64$\",\"d\":\"\\u0001x\"}",
       JsonTextCheck::ok,
       "{\"a\":\"\x01long-string:0\",\"b\":\"" + std::string(4095, 'y') +
           "\",\"c\":\"\x01uncarried-string:1\",\"d\":\"\x01uncarried-string:2\"}\n",
       {std::string(4096, 'x'), "$base64$", "\x01x"}},
      {"carriage returns", R, "{\"id\":7,\r\"method\":\r\"ping\"\r}", JsonTextCheck::ok,
       "{\"id\":7, \"method\": \"ping\" }\n"},
  });
}

// Deeper than the reader may go, a request is emptied at the limit and answered;
// one whose deep part never closes is refused. A comment is a comment here as
// everywhere: the depth cut once read the quote in "/* \" */" as a string's and
// refused the line that "/* x */" let through.
TEST(ReaderText, ARequestIsCutAtTheDepthLimitCommentsAndAll) {
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  const std::string kept = std::string(63, '[') + std::string(63, ']');
  expectRows({
      {"cut", R, R"({"id":5,"a":)" + deep + "}", JsonTextCheck::ok,
       R"({"id":5,"a":)" + kept + "}\n"},
      {"siblings inside the emptied container go too", R,
       R"({"id":5,"a":)" + std::string(63, '[') + "1,\"x\",[2]" + std::string(63, ']') + "}",
       JsonTextCheck::ok, R"({"id":5,"a":)" + kept + "}\n"},
      {"never closed", R, R"({"id":5,"a":)" + std::string(70, '['), JsonTextCheck::too_deep, ""},
      {"a comment with a quote", R,
       R"({"jsonrpc":"2.0","id":2,"method":"ping" /* " */ ,"y":)" + deep + "}", JsonTextCheck::ok,
       R"({"jsonrpc":"2.0","id":2,"method":"ping" /* " */ ,"y":)" + kept + "}\n"},
      {"a comment without one", R,
       R"({"jsonrpc":"2.0","id":2,"method":"ping" /* x */ ,"y":)" + deep + "}", JsonTextCheck::ok,
       R"({"jsonrpc":"2.0","id":2,"method":"ping" /* x */ ,"y":)" + kept + "}\n"},
      {"strings taken out of the cut part are not counted",
       R,
       "{\"y\":" + std::string(63, '[') + "\"" + std::string(5000, 'x') + "\",[1]" +
           std::string(63, ']') + ",\"z\":\"$base64$\"}",
       JsonTextCheck::ok,
       "{\"y\":" + kept + ",\"z\":\"\x01uncarried-string:0\"}\n",
       {"$base64$"}},
      // An escape that cannot be carried refuses the line only where the reader
      // would meet it: not in what the cut empties, even when it comes first.
      {"an uncarriable escape in the cut part", R,
       R"({"id":5,"a":)" + std::string(63, '[') + R"("\ud800",[1])" + std::string(63, ']') + "}",
       JsonTextCheck::ok, R"({"id":5,"a":)" + kept + "}\n"},
      {"an uncarriable escape before the cut part", R, R"({"id":5,"b":"\ud800","a":)" + deep + "}",
       JsonTextCheck::not_json, ""},
  });
}

// A long request line reaches the reader in lines of about kReaderLineBytes, read
// as before: the line feeds go after commas outside strings and comments only.
TEST(ReaderText, ALongRequestLineIsBrokenAfterCommasOutsideStringsOnly) {
  // Strings full of commas, escaped quotes and backslashes, between numbers.
  const std::string tricky = R"(a,\",b\\\",c,)" + std::string(4000, ',') + R"(\\)";
  std::string strings;
  for (int i = 0; i < 40; ++i) strings += "\"" + tricky + "\",";
  std::string items;
  for (int i = 0; i < 30000; ++i) items += std::to_string(i) + ",";
  const std::string line =
      "{\"id\":1,\"s\":[" + strings + "0],\"a\":[" + items + "0],\"b\":[" + items + "1]}";

  std::string text = line;
  std::vector<std::string> taken;
  ASSERT_EQ(prepareReaderText(&text, R, &server::keysTheServerReads(), &taken), JsonTextCheck::ok);
  EXPECT_TRUE(taken.empty());
  std::string without_breaks;
  std::istringstream lines(text);
  size_t count = 0;
  for (std::string piece; std::getline(lines, piece); ++count) {
    // A line ends at the first comma past the bound, a string on it included.
    EXPECT_LE(piece.size(), kReaderLineBytes + tricky.size() + 8);
    without_breaks += piece;
  }
  EXPECT_GT(count, 2u);
  EXPECT_EQ(without_breaks, line);  // only line feeds were added

  const server::ParsedRequest request = server::parseRequestLine(line);
  ASSERT_TRUE(request.ok) << request.message;
  const cv::FileNode s = tools::member(request.root(), "s");
  ASSERT_EQ(s.size(), 41u);
  EXPECT_EQ(tools::readString(s[39]), R"(a,",b\",c,)" + std::string(4000, ',') + "\\");
  const cv::FileNode b = tools::member(request.root(), "b");
  ASSERT_EQ(b.size(), 30001u);
  EXPECT_EQ(tools::readNumber(b[29999], -1), 29999);
  EXPECT_EQ(tools::readNumber(b[30000], -1), 1);
}

TEST(ReaderText, ALongRequestLinesCommentsKeepTheirCommas) {
  // A line feed in a "//" comment would end it early.
  const std::string commented = "{\"a\":1, /* " + std::string(70000, ',') + " */ \"b\":2, // " +
                                std::string(70000, ',') + "\"c\":3}";
  std::string expected = commented;
  expected.insert(expected.find("\"b\":2,") + 6, "\n");  // the first comma after the bound
  expectRows({
      {"comments", R, commented, JsonTextCheck::ok, expected + "\n"},
      {"a short line", R, "{\"a\":[1,2,3]}", JsonTextCheck::ok, "{\"a\":[1,2,3]}\n"},
  });
}

// A line that needs no rule reaches the reader as it is: the same bytes, in the
// same buffer, with only its line feed added.
TEST(ReaderText, ALineThatNeedsNothingIsNotCopied) {
  std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"n":[1,2]}})";
  line.reserve(line.size() + 1);
  const char* buffer = line.data();
  const std::string original = line;
  ASSERT_EQ(prepareReaderText(&line, R), JsonTextCheck::ok);
  EXPECT_EQ(line, original + "\n");
  EXPECT_EQ(line.data(), buffer);
}

}  // namespace
}  // namespace bridge::reader_text
