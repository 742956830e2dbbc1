#include "bridge/json_compat.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

TEST(JsonCompat, RewritesEscapesTheReaderCannotRead) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"BMP character", R"({"k":"\u9762\u79ef"})", "{\"k\":\"面积\"}"},
      {"surrogate pair", R"({"k":"\ud83d\ude00"})", "{\"k\":\"\xF0\x9F\x98\x80\"}"},
      {"quote and backslash", R"({"k":"\u0022\u005C"})", R"({"k":"\"\\"})"},
      {"controls with short escapes", R"({"k":"\u0008\u0009\u000a\u000C\u000d"})",
       R"({"k":"\b\t\n\f\r"})"},
      {"control without one", R"({"k":"\u0001"})", "{\"k\":\"\x01\"}"},
      {"HTML-safe escapes", R"({"k":"\u003ca\u0026b\u003e\u0027"})", R"({"k":"<a&b>'"})"},
      {"solidus", R"({"k":"a\/b"})", R"({"k":"a/b"})"},
      {"other escapes kept", R"({"k":"\"\\\n\u0041"})", R"({"k":"\"\\\nA"})"},
      {"escaped key", R"({"\u0061":1})", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string rewritten;
    ASSERT_TRUE(makeReaderCompatible(c.input, &rewritten));
    EXPECT_EQ(rewritten, c.expected);
  }
}

TEST(JsonCompat, NullMembersAreDroppedWithOneComma) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {R"({"a":null})", R"({})"},
      {R"({"a":null,"b":1})", R"({"b":1})"},
      {R"({"a":1,"b":null})", R"({"a":1})"},
      {R"({"a":1,"b":null,"c":2})", R"({"a":1,"c":2})"},
      {R"({"a":null,"b":null,"c":2})", R"({"c":2})"},
      {R"({ "a" : null , "b" : 1 })", R"({   "b" : 1 })"},
      {R"({"id":null,"params":{"arguments":{"key_contains":null,"limit":5}}})",
       R"({"params":{"arguments":{"limit":5}}})"},
      {R"({"a":[1,{"b":null}],"c":"null"})", R"({"a":[1,{}],"c":"null"})"},
      {R"({"a":"x\"null","b":null})", R"({"a":"x\"null"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string rewritten;
    ASSERT_TRUE(makeReaderCompatible(c.input, &rewritten));
    EXPECT_EQ(rewritten, c.expected);
  }
}

TEST(JsonCompat, LeavesAloneWhatNeedsNothingOrCannotBeCarried) {
  for (const char* input : {
           R"({"a":"plain \" \\ \n","b":[1,2],"c":{"d":true}})",
           R"({"a":"null"})",
           R"({"a":"\u0000"})",
           R"({"a":"\ud83d"})",
           R"({"a":"\ude00"})",
           R"({"a":"\ud83d\u0041"})",
           R"({"a":"\u12G4"})",
           R"({"a":"\u12"})",
           R"({"a":[1,null]})",
           R"(null)",
           R"({null:1})",
       }) {
    SCOPED_TRACE(input);
    std::string rewritten = "untouched";
    EXPECT_FALSE(makeReaderCompatible(input, &rewritten));
    EXPECT_EQ(rewritten, "untouched");
  }
}

}  // namespace
}  // namespace bridge
