#include "server/json_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tools/arguments.h"
#include "tools/audit_log.h"

namespace server {
namespace {

using tools::echoId;
using tools::isJsonBoolean;
using tools::member;
using tools::readBool;
using tools::readNumber;
using tools::readString;
using tools::readText;
using tools::StringProblem;

// The "v" member of a one-member object written as `value_json`.
struct Member {
  explicit Member(const std::string& value_json)
      : request(parseRequestLine("{\"v\":" + value_json + "}")) {}
  cv::FileNode node() const { return tools::member(request.root(), "v"); }
  ParsedRequest request;
};

TEST(JsonInput, ParsesObjectsAndRefusesWhatIsNotJson) {
  EXPECT_TRUE(parseRequestLine("{}").ok);
  EXPECT_TRUE(parseRequestLine(R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":{}}})").ok);
  for (const char* line :
       {"x", "   ", "{\"a\":", "[1,2]", "%YAML:1.0", "<?xml version=\"1.0\"?>"}) {
    SCOPED_TRACE(line);
    const ParsedRequest request = parseRequestLine(line);
    EXPECT_FALSE(request.ok);
    EXPECT_FALSE(request.message.empty());
  }
}

TEST(JsonInput, ReadsADocumentAfterLeadingWhitespace) {
  for (const char* line : {" {\"id\":7}", "\t\r\n {\"id\":7}", "\xEF\xBB\xBF {\"id\":7}"}) {
    SCOPED_TRACE(line);
    const ParsedRequest request = parseRequestLine(line);
    ASSERT_TRUE(request.ok) << request.message;
    EXPECT_EQ(tools::echoId(tools::member(request.root(), "id")), "7");
  }
  EXPECT_FALSE(parseRequestLine(" %YAML:1.0").ok);
}

TEST(JsonInput, ACarriageReturnIsWhitespaceNotTheEndOfTheLine) {
  const ParsedRequest request = parseRequestLine("{\"id\":7,\r\"method\":\r\"ping\"\r}");
  ASSERT_TRUE(request.ok) << request.message;
  EXPECT_EQ(tools::echoId(tools::member(request.root(), "id")), "7");
  EXPECT_EQ(tools::readString(tools::member(request.root(), "method")), "ping");
}

TEST(JsonInput, ReadsWhatRealClientsSend) {
  const ParsedRequest request = parseRequestLine(
      R"({"jsonrpc":"2.0","id":null,"method":"tools\/call","params":{"name":"vision_read_values",)"
      R"("arguments":{"key_contains":"\u9762\u79ef","limit":null},"_meta":{"progressToken":1}}})");
  ASSERT_TRUE(request.ok) << request.message;
  EXPECT_EQ(tools::echoId(tools::member(request.root(), "id")), "null");
  EXPECT_EQ(tools::readString(tools::member(request.root(), "method")), "tools/call");
  const cv::FileNode arguments =
      tools::member(tools::member(request.root(), "params"), "arguments");
  EXPECT_EQ(tools::readString(tools::member(arguments, "key_contains")), "面积");
  EXPECT_TRUE(tools::member(arguments, "limit").empty());
  EXPECT_TRUE(hasId(request));
  EXPECT_FALSE(hasId(parseRequestLine(R"({"method":"ping"})")));
}

// The id, method and params read once when the line is read, and the name,
// arguments and _meta of params, are what a lookup of each finds: the first of a
// repeated name, a null as absent.
TEST(JsonInput, OwnMembersAreWhatALookupFinds) {
  struct Case {
    const char* line;
    const char* id;  // echoed
    bool has_id;
    const char* method;
    bool params_map;
  } cases[] = {
      {R"({"id":1,"method":"ping"})", "1", true, "ping", false},
      {R"({"method":"a","id":"x","method":"b","id":2,"params":{}})", "\"x\"", true, "a", true},
      {R"({"id":null,"method":null,"params":null})", "null", true, "", false},
      {R"({"params":[],"method":"m"})", "null", false, "m", false},
      {R"({"x":{"id":3,"method":"inner"}})", "null", false, "", false},
      {R"({"id":4,"params":{"name":"a","arguments":{"k":1},"name":"b","_meta":{"p":2}}})", "4",
       true, "", true},
      {R"({"id":5,"params":{"name":null,"arguments":null,"x":{"name":"inner"}}})", "5", true, "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedRequest request = parseRequestLine(c.line);
    ASSERT_TRUE(request.ok) << request.message;
    EXPECT_EQ(echoRequestId(request), c.id);
    EXPECT_EQ(hasId(request), c.has_id);
    EXPECT_EQ(fullText(request, request.method), c.method);
    EXPECT_EQ(request.params.isMap(), c.params_map);
    EXPECT_EQ(request.params.empty(), tools::member(request.root(), "params").empty());
    for (const auto& [own, key] :
         {std::pair{&request.name, "name"}, std::pair{&request.arguments, "arguments"},
          std::pair{&request.meta, "_meta"}}) {
      const cv::FileNode looked_up = tools::member(request.params, key);
      EXPECT_EQ(own->empty(), looked_up.empty()) << key;
      if (!looked_up.empty()) {
        EXPECT_EQ(tools::nodeJson(*own, {}), tools::nodeJson(looked_up, {}));
      }
    }
  }
}

// Every number reaches the handlers and the id echo with its JSON value: integers
// up to 2^53 exactly, larger ones as the nearest double.
TEST(JsonInput, NumbersKeepTheirJsonValue) {
  struct Case {
    const char* json;
    const char* echoed;
    double value;
  } cases[] = {
      {"3000000000", "3000000000", 3000000000.0},
      {"2147483648", "2147483648", 2147483648.0},
      {"-2147483649", "-2147483649", -2147483649.0},
      {"2147483647", "2147483647", 2147483647.0},
      {"-2147483648", "-2147483648", -2147483648.0},
      {"12345678901", "12345678901", 12345678901.0},
      {"-9007199254740992", "-9007199254740992", -9007199254740992.0},
      {"9007199254740993", "9007199254740992", 9007199254740992.0},
      {"1e15", "1000000000000000", 1e15},
      {"1E15", "1000000000000000", 1e15},
      {"-111111111111111111312", "-111111111111111114752", -111111111111111111312.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Member id(c.json);
    EXPECT_EQ(tools::echoId(id.node()), c.echoed);
    EXPECT_EQ(tools::readNumber(id.node(), 0), c.value);
    EXPECT_TRUE(tools::readBool(id.node()));
  }
}

// Readers are kept from one line for the next: a request moved, kept while
// others are read, or read after a line the reader refused still reads its own.
TEST(JsonInput, RequestsKeepTheirOwnDocumentWhileOthersAreRead) {
  const auto id = [](const ParsedRequest& request) { return echoId(member(request.root(), "id")); };
  ParsedRequest first = parseRequestLine(R"({"id":1,"method":"a"})");
  std::vector<ParsedRequest> held;
  held.push_back(std::move(first));
  for (int i = 2; i < 12; ++i) {
    // A line the reader itself refuses, between good ones.
    EXPECT_FALSE(parseRequestLine("{\"a\":[1,2}").ok);
    {
      const ParsedRequest passing = parseRequestLine(R"({"id":"p"})");
      EXPECT_EQ(id(passing), "\"p\"");
    }
    held.push_back(parseRequestLine("{\"id\":" + std::to_string(i) + "}"));
  }
  for (size_t i = 0; i < held.size(); ++i) {
    ASSERT_TRUE(held[i].ok);
    EXPECT_EQ(id(held[i]), std::to_string(i + 1));
    EXPECT_EQ(echoRequestId(held[i]), std::to_string(i + 1));
  }
  EXPECT_EQ(fullText(held[0], held[0].method), "a");
}

TEST(JsonInput, ReaderErrorDoesNotQuoteTheLineBack) {
  const std::string line = "{\"x\":\"" + std::string(100000, 'a');
  const ParsedRequest request = parseRequestLine(line);
  ASSERT_FALSE(request.ok);
  EXPECT_LT(request.message.size(), 1000u);
}

// The reader recurses once a level: what nests deeper than it may go is emptied
// (no tool reads that deep), or refused when it is never closed.
TEST(JsonInput, DeepNestingIsCutOrRefusedBeforeTheReaderSeesIt) {
  const std::string deep =
      "{\"id\":5,\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const ParsedRequest cut = parseRequestLine(deep);
  ASSERT_TRUE(cut.ok) << cut.message;
  EXPECT_EQ(echoRequestId(cut), "5");
  cv::FileNode level = member(cut.root(), "a");
  for (int i = 2; i < 64; ++i) level = level[0];
  EXPECT_TRUE(level.isSeq());
  EXPECT_EQ(level.size(), 0u);
  EXPECT_EQ(parseRequestLine("{\"id\":5,\"a\":" + std::string(100000, '[') + "}").message,
            "JSON 嵌套过深");
  const std::string fine = "{\"a\":" + std::string(60, '[') + std::string(60, ']') + "}";
  EXPECT_TRUE(parseRequestLine(fine).ok);
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parseRequestLine("{\"a\":\"" + std::string(1000, '[') + "\"}").ok);
}

// Past the first 4096 keys of a line, a key that nothing reads reaches the reader
// under one stand-in, so that megabytes of distinct keys cost no more than one;
// the keys that are read, early or late, are read as written.
TEST(JsonInput, KeysNothingReadsBeyondTheFirstThousandsShareOneName) {
  std::string junk;
  for (int i = 0; i < 5000; ++i)
    junk += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const ParsedRequest request = parseRequestLine(
      "{\"jsonrpc\":\"2.0\"," + junk + "\"id\":7,\"method\":\"tools/call\",\"params\":{" + junk +
      "\"name\":\"vision_read_values\",\"arguments\":{" + junk + "\"key_contains\":\"温度\"}}}");
  ASSERT_TRUE(request.ok) << request.message;
  EXPECT_EQ(echoRequestId(request), "7");
  EXPECT_EQ(readString(member(request.root(), "method")), "tools/call");
  const cv::FileNode params = member(request.root(), "params");
  EXPECT_EQ(readString(member(params, "name")), "vision_read_values");
  EXPECT_EQ(readString(member(member(params, "arguments"), "key_contains")), "温度");

  std::set<std::string> names;
  for (const cv::FileNode& node : request.root()) names.insert(node.name());
  // jsonrpc and k0..k4094 are the first 4096 keys; then the stand-in, id, method, params.
  EXPECT_EQ(names.size(), 1u + 4095 + 1 + 3);
  EXPECT_TRUE(names.count("k4094"));
  EXPECT_FALSE(names.count("k4095"));
  EXPECT_TRUE(names.count("\\(unread key)"));
}

TEST(JsonInput, LookupInANonObjectGivesAnAbsentNode) {
  for (const char* params : {"[]", "\"x\"", "7", "[1,2]"}) {
    SCOPED_TRACE(params);
    Member m(params);
    EXPECT_TRUE(tools::member(m.node(), "name").empty());
    EXPECT_EQ(tools::readString(tools::member(m.node(), "name")), "");
  }
  EXPECT_TRUE(tools::member(cv::FileNode(), "x").empty());
}

TEST(JsonInput, EchoesIds) {
  struct Case {
    const char* id_json;
    const char* echoed;
  } cases[] = {
      {"7", "7"},
      {"1234567", "1234567"},
      {"-3", "-3"},
      {"0", "0"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"1e15", "1000000000000000"},
      {"1e400", "null"},
      {"\"abc\"", "\"abc\""},
      {"\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"\"\"", "\"\""},
      {"{}", "null"},
      {"[1]", "null"},
      {"true", "1"},
      {"false", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id_json);
    Member m(c.id_json);
    EXPECT_EQ(tools::echoId(m.node()), c.echoed);
  }
  EXPECT_EQ(tools::echoId(cv::FileNode()), "null");
}

TEST(JsonInput, ReadBool) {
  struct Case {
    const char* json;
    bool expected;
  } cases[] = {
      {"true", true},       {"\"true\"", true},   {"\"1\"", true}, {"2", true},
      {"1", true},          {"false", false},     {"0", false},    {"\"TRUE\"", false},
      {"\" true\"", false}, {"\"yes\"", false},   {"\"\"", false}, {"{}", false},
      {"[1]", false},       {"{\"a\":1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Member m(c.json);
    EXPECT_EQ(tools::readBool(m.node()), c.expected);
  }
  EXPECT_FALSE(tools::readBool(cv::FileNode()));
}

TEST(JsonInput, ReadNumberGivesTheDefaultForAnythingButAFiniteNumber) {
  struct Case {
    const char* json;
    double expected;
  } cases[] = {
      {"2.9", 2.9}, {"-3", -3}, {"0", 0},    {"1e400", -1}, {"\"1.5\"", -1},
      {"{}", -1},   {"[]", -1}, {"true", 1}, {"false", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Member m(c.json);
    EXPECT_EQ(tools::readNumber(m.node(), -1), c.expected);
  }
  EXPECT_EQ(tools::readNumber(cv::FileNode(), 200), 200);
  EXPECT_TRUE(std::isnan(tools::readNumber(cv::FileNode(), std::nan(""))));
}

TEST(JsonInput, ReadStringOnlyReadsStrings) {
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {"\"面积\"", "面积"}, {"\"a\\nb\"", "a\nb"}, {"5", ""},     {"{}", ""},
      {"[\"x\"]", ""},      {"true", ""},          {"false", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Member m(c.json);
    EXPECT_EQ(tools::readString(m.node()), c.expected);
  }
}

// The literals true and false are told apart from the numbers 1 and 0 (a flow
// refuses them), while every reader takes them as it always did.
TEST(JsonInput, LiteralsTrueAndFalseStayApartFromNumbers) {
  struct Case {
    const char* json;
    bool literal;
    bool as_bool;
    double as_number;
    const char* as_string;
    const char* echoed;
  } cases[] = {
      {"true", true, true, 1, "", "1"},
      {"false", true, false, 0, "", "0"},
      {" \t false ", true, false, 0, "", "0"},
      {"1", false, true, 1, "", "1"},
      {"0", false, false, 0, "", "0"},
      {"\"true\"", false, true, -1, "true", "\"true\""},
      {"\"false\"", false, false, -1, "false", "\"false\""},
      // A string that spells what stands for a literal is no literal: the request
      // cannot carry it (it begins with U+0001), and it reads as no string.
      {"\"\\u0001true\"", false, false, -1, "", "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Member m(c.json);
    ASSERT_TRUE(m.request.ok) << m.request.message;
    EXPECT_EQ(isJsonBoolean(m.node()), c.literal);
    EXPECT_EQ(readBool(m.node()), c.as_bool);
    EXPECT_EQ(readNumber(m.node(), -1), c.as_number);
    EXPECT_EQ(readString(m.node()), c.as_string);
    EXPECT_EQ(echoId(m.node()), c.echoed);
  }
  EXPECT_FALSE(isJsonBoolean(cv::FileNode()));
  EXPECT_EQ(readText(Member("\"\\u0001true\"").node()).problem, StringProblem::uncarried);
}

TEST(JsonInput, OnlyLiteralsInAValuesPlaceAreMarked) {
  const ParsedRequest request = parseRequestLine(
      R"({"a":[true,false,1],"true":/* true */false,"s":"true, false","n":{"false":true}})");
  ASSERT_TRUE(request.ok) << request.message;
  const cv::FileNode a = member(request.root(), "a");
  EXPECT_TRUE(isJsonBoolean(a[0]) && readBool(a[0]));
  EXPECT_TRUE(isJsonBoolean(a[1]) && !readBool(a[1]));
  EXPECT_FALSE(isJsonBoolean(a[2]));
  EXPECT_TRUE(isJsonBoolean(member(request.root(), "true")));
  EXPECT_EQ(readString(member(request.root(), "s")), "true, false");
  EXPECT_TRUE(readBool(member(member(request.root(), "n"), "false")));
  // What the reader refuses it still refuses.
  for (const char* line :
       {"{true:1}", "{\"a\":truex}", "{\"a\":True}", "true", "{\"a\":[1 true]}"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parseRequestLine(line).ok);
  }
}

// The id true is echoed as the reader always gave it; a string id that spells a
// literal's marker is echoed unchanged.
TEST(JsonInput, EchoesLiteralAndMarkerLikeIds) {
  EXPECT_EQ(echoRequestId(parseRequestLine(R"({"id":true})")), "1");
  EXPECT_EQ(echoRequestId(parseRequestLine(R"({"id":false})")), "0");
  EXPECT_EQ(echoRequestId(parseRequestLine(R"({"id":"\u0001false","x":false})")),
            "\"\\u0001false\"");
}

}  // namespace
}  // namespace server
