#include "bridge/json_compat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bridge {
namespace {

struct DirectoryRewrite {
  const char* name;
  std::string input;
  std::string expected;
};

void expectDirectoryRewrites(const std::vector<DirectoryRewrite>& cases) {
  for (const DirectoryRewrite& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rewritten;
    ASSERT_EQ(makeReaderCompatible(c.input, JsonSource::directory, &rewritten),
              CompatRewrite::rewritten);
    EXPECT_EQ(rewritten, c.expected);
  }
}

TEST(JsonCompat, RewritesEscapesTheReaderCannotRead) {
  expectDirectoryRewrites({
      {"BMP character", R"({"k":"\u9762\u79ef"})", "{\"k\":\"面积\"}"},
      {"surrogate pair", R"({"k":"\ud83d\ude00"})", "{\"k\":\"\xF0\x9F\x98\x80\"}"},
      {"quote and backslash", R"({"k":"\u0022\u005C"})", R"({"k":"\"\\"})"},
      {"controls with short escapes", R"({"k":"\u0008\u0009\u000a\u000C\u000d"})",
       R"({"k":"\b\t\n\f\r"})"},
      {"control without one", R"({"k":"a\u0001"})", "{\"k\":\"a\x01\"}"},
      {"HTML-safe escapes", R"({"k":"\u003ca\u0026b\u003e\u0027"})", R"({"k":"<a&b>'"})"},
      {"solidus", R"({"k":"a\/b"})", R"({"k":"a/b"})"},
      {"other escapes kept", R"({"k":"\"\\\n\u0041"})", R"({"k":"\"\\\nA"})"},
      {"escaped key", R"({"\u0061":1})", R"({"a":1})"},
  });
}

TEST(JsonCompat, NullMembersAreDroppedWithOneComma) {
  expectDirectoryRewrites({
      {"only member", R"({"a":null})", R"({})"},
      {"first", R"({"a":null,"b":1})", R"({"b":1})"},
      {"last", R"({"a":1,"b":null})", R"({"a":1})"},
      {"middle", R"({"a":1,"b":null,"c":2})", R"({"a":1,"c":2})"},
      {"two in a row", R"({"a":null,"b":null,"c":2})", R"({"c":2})"},
      {"spaced", R"({ "a" : null , "b" : 1 })", R"({   "b" : 1 })"},
      {"nested", R"({"id":null,"params":{"arguments":{"key_contains":null,"limit":5}}})",
       R"({"params":{"arguments":{"limit":5}}})"},
      {"in an array's object", R"({"a":[1,{"b":null}],"c":"null"})", R"({"a":[1,{}],"c":"null"})"},
      {"after an escaped quote", R"({"a":"x\"null","b":null})", R"({"a":"x\"null"})"},
  });
}

TEST(JsonCompat, LeavesAloneWhatNeedsNothing) {
  for (const char* input : {
           R"({"a":"plain \" \\ \n","b":[1,2],"c":{"d":true}})",
           R"({"a":"null"})",
           R"({null:1})",  // the reader refuses the key itself
           R"({"a":"$base64","b":"x$base64$","$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA":1})",
           R"({"a":1, /* "\u0041" null */ "b":2 // "\u0041"
})",
       }) {
    SCOPED_TRACE(input);
    std::string rewritten = "untouched";
    EXPECT_EQ(makeReaderCompatible(input, JsonSource::directory, &rewritten),
              CompatRewrite::unchanged);
    EXPECT_EQ(rewritten, "untouched");
  }
}

// The reader refuses such a directory at the first thing it cannot read, and reads
// nothing after it: a string in its Base64 form there could keep it forever.
TEST(JsonCompat, WhatCannotBeCarriedEndsWhereTheReaderRefusesIt) {
  const std::string base64 = "$base64$" + std::string(32, 'A');
  struct Case {
    std::string input;
    std::string refused;
  } cases[] = {
      {R"({"a":"\u0000","b":"$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})", R"({"a":"\u)"},
      {R"({"a":"\ud83d"})", R"({"a":"\u)"},
      {R"({"a":"\ude00"})", R"({"a":"\u)"},
      {R"({"a":"x\ud83d\u0041"})", R"({"a":"x\u)"},
      {R"({"a":"\u0041\u12G4"})", R"({"a":"A\u)"},
      {R"({"a":"\u12"})", R"({"a":"\u)"},
      {R"({"a":[1,null]})", R"({"a":[1,null)"},
      {R"(null)", R"(null)"},
      // A string value cut at the fault is carried all the same.
      {R"({"a":")" + base64 + R"(\u12G4"})", "{\"a\":\"\x01" + base64 + "\\u"},
      // Deeper than the nesting guard: cut after the bracket it refuses. (The
      // guard's own scan takes "x\" [[… for a string value, not a key.)
      {R"({"a":")" + base64 + R"(","b" "x\" )" + std::string(70, '['),
       "{\"a\":\"\x01" + base64 + R"(","b" "x\" )" + std::string(64, '[')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string rewritten;
    EXPECT_EQ(makeReaderCompatible(c.input, JsonSource::directory, &rewritten),
              CompatRewrite::uncarried);
    EXPECT_EQ(rewritten, c.refused);
  }
}

// A value the reader would decode as Base64 reaches it with one byte in front, as
// does one that begins with that byte; keys and comments are left as they are.
TEST(JsonCompat, CarriesStringsInTheReadersBase64Form) {
  expectDirectoryRewrites({
      {"value", R"({"a":"$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","b":["$base64$"]})",
       "{\"a\":\"\x01$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\",\"b\":[\"\x01$base64$\"]}"},
      {"escaped", R"({"a":"\u0024base64$x"})", "{\"a\":\"\x01$base64$x\"}"},
      {"the carrying byte", "{\"a\":\"\x01x\",\"b\":\"\\u0001\"}",
       "{\"a\":\"\x01\x01x\",\"b\":\"\x01\x01\"}"},
      {"after a comment with a quote", "{\"a\": /* \" */ \"$base64$x\"}",
       "{\"a\": /* \" */ \"\x01$base64$x\"}"},
      // The reader ends a key at its first quote: what follows is no value of it.
      {"after a key with an escaped quote", R"({"a\":"$base64$x"})", "{\"a\\\":\"\x01$base64$x\"}"},
      {"unterminated", R"({"a":"$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA)",
       "{\"a\":\"\x01$base64$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
  });
}

// A request line keeps its nulls and "\u0000" for the request's own passes, and
// writes every key so that the reader takes it and no escaped key reads as another.
TEST(JsonCompat, RequestLinesKeepNullsAndCarryEveryKey) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;  // empty: nothing to rewrite
  } cases[] = {
      {"null members and elements stay", R"({"id":null,"a":[null]})", ""},
      {"U+0000 stays as written", R"({"a":"x\u0000y\u0041"})", R"({"a":"x\u0000yA"})"},
      {"escaped key as what it means", R"({"flo\u0077":1})", R"({"flow":1})"},
      {"escaped quote in a key", R"({"a\"b":1})", R"({"a\u0022b":1})"},
      {"quote, backslash and controls in a key", R"({"\u0022\u005c\u0000\u0001":1})", ""},
      {"short escapes in a key", R"({"a\\b\n":1})", ""},
      {"empty key", R"({"":1,"b":{"":2}})", R"j({"\(empty key)":1,"b":{"\(empty key)":2}})j"},
      {"value escapes resolved as before", R"({"a":"\u0022\u0001"})", "{\"a\":\"\\\"\x01\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rewritten;
    const CompatRewrite result =
        makeReaderCompatible(c.input, JsonSource::request_line, &rewritten);
    if (c.expected.empty()) {
      EXPECT_EQ(result, CompatRewrite::unchanged);
    } else {
      ASSERT_EQ(result, CompatRewrite::rewritten);
      EXPECT_EQ(rewritten, c.expected);
    }
  }
  for (const char* input : {R"({"a":"\ud83d"})", R"({"\ude00":1})", R"({"a\u12":1})"}) {
    SCOPED_TRACE(input);
    std::string rewritten;
    EXPECT_EQ(makeReaderCompatible(input, JsonSource::request_line, &rewritten),
              CompatRewrite::uncarried);
  }
}

}  // namespace
}  // namespace bridge
