// The preparation of a snapshot directory before OpenCV's reader: a text that needs no
// rewrite passes with one scan and only its line feed added; every other goes
// through the rewrites. The expected texts are written out by hand.
#include "bridge/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace bridge {
namespace {

// Each level wraps the digit in one more pair of brackets, so nested(2) gives [[1]] and the
// nesting depth equals the argument.
std::string nested(size_t levels) {
  return std::string(levels, '[') + "1" + std::string(levels, ']');
}

// The NUL case passes its length, 9, because a string built from the bare literal would end at the
// NUL: seven bytes of document, the NUL, then a brace that must be dropped. The last too-deep case
// puts nested(64) inside one more array, which makes 65 levels, beside an escaped slash that needs
// a rewrite, so the depth limit is held on that path too.
TEST(JsonText, PreparesWhatTheReaderCannotReadAndPassesTheRest) {
  struct Case {
    const char* name;
    std::string text;
    JsonTextCheck check;
    std::string prepared;  // only when ok
  } cases[] = {
      {"plain", R"({"a":1,"b":"x","c":[true,-2.5e3]})", JsonTextCheck::ok,
       "{\"a\":1,\"b\":\"x\",\"c\":[true,-2.5e3]}\n"},
      {"blanks before the document", " \t\n{\"a\":1}", JsonTextCheck::ok, "{\"a\":1}\n"},
      {"cut at a NUL", std::string("{\"a\":1}\0{", 9), JsonTextCheck::ok, "{\"a\":1}\n"},
      {"unicode escape", R"({"a":"\u0041"})", JsonTextCheck::ok, "{\"a\":\"A\"}\n"},
      {"escaped slash", R"({"a":"x\/y"})", JsonTextCheck::ok, "{\"a\":\"x/y\"}\n"},
      {"escaped backslash before u", R"({"a":"\\u"})", JsonTextCheck::ok, "{\"a\":\"\\\\u\"}\n"},
      {"null member", R"({"a":null,"b":1})", JsonTextCheck::ok, "{\"b\":1}\n"},
      {"null in a string", R"({"a":"null"})", JsonTextCheck::ok, "{\"a\":\"null\"}\n"},
      {"integer above 32 bits", R"({"a":3000000000})", JsonTextCheck::ok, "{\"a\":3000000000.0}\n"},
      {"32-bit bounds", R"({"a":-2147483648,"b":2147483647})", JsonTextCheck::ok,
       "{\"a\":-2147483648,\"b\":2147483647}\n"},
      {"below 32 bits", R"({"a":-2147483649})", JsonTextCheck::ok, "{\"a\":-2147483649.0}\n"},
      {"capital exponent", R"({"a":1E5})", JsonTextCheck::ok, "{\"a\":1e5}\n"},
      {"digits in a string", R"({"a":"30000000000E1"})", JsonTextCheck::ok,
       "{\"a\":\"30000000000E1\"}\n"},
      {"carriage return", "{\"a\":1,\r\"b\":2}", JsonTextCheck::ok, "{\"a\":1, \"b\":2}\n"},
      {"backslash in a key", R"({"a\\":1})", JsonTextCheck::ok, "{\"a\\\\\":1}\n"},
      {"comment", R"({"a":1 /* "x */})", JsonTextCheck::ok, "{\"a\":1 /* \"x */}\n"},
      {"64 levels", nested(64), JsonTextCheck::ok, nested(64) + "\n"},
      {"65 levels", nested(65), JsonTextCheck::too_deep, ""},
      {"65 levels after a rewrite", "[\"\\/\"," + nested(64) + "]", JsonTextCheck::too_deep, ""},
      {"YAML", "%YAML:1.0\na: 1", JsonTextCheck::not_json, ""},
  };
  // The cases are not const because the text is rewritten in place through the pointer.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(prepareJsonText(&c.text, JsonSource::directory), c.check);
    // After a refusal nothing is expected of the text, so a caller has no promise about what it
    // then holds.
    if (c.check == JsonTextCheck::ok) {
      EXPECT_EQ(c.text, c.prepared);
    }
  }
}

}  // namespace
}  // namespace bridge
