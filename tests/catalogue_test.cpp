/*
 * Pins the tool catalogue that clients receive: its exact bytes, its parsed content and its
 * agreement with the table in tools::kTools. A readable expected text with one tool per line is
 * reduced by compactJson, which is first tried on a small input, and then compared with what
 * toolCatalogue() returns. The later tests look at the same tools from other sides: names and
 * their order, a few schema fragments, a handler and a unique name per table row, and the hints of
 * each tool. Renaming a tool therefore touches the expected text, the name list and the hint table
 * together.
 */
#include "server/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/json_input.h"
#include "tools/arguments.h"
#include "tools/tool_table.h"

namespace server {
namespace {

// The catalogue as clients have always received it, laid out one tool per line.
const char* const kExpectedCatalogue = R"({"tools":[
{"name":"vision_status","description":"读取本机 Lumetra 连接状态、工程名、流程数和最新周期。只读。","inputSchema":{"type":"object","properties":{}}},
{"name":"vision_list_flows","description":"列出当前视觉工程中的流程及算子实时图来源。只读。","inputSchema":{"type":"object","properties":{}}},
{"name":"vision_read_values","description":"读取当前工程的实时结果和算子输出；可用 key_contains 按关键字过滤。只读。","inputSchema":{"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}}},
{"name":"vision_read_snapshot","description":"返回供其它软件稳定解析的结构化本机快照：版本、工程、流程图来源和实时变量。只读，不含图像像素。","inputSchema":{"type":"object","properties":{"key_contains":{"type":"string"},"limit":{"type":"number","minimum":1,"maximum":1000}}}},
{"name":"vision_get_image","description":"读取指定流程/算子的最新实时图，返回 PNG data URL。只读。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":1},"node":{"type":"number","minimum":0}},"required":["flow","node"]}},
{"name":"vision_run_once","description":"执行一次指定流程。必须以 --enable-control 启动服务，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]}},
{"name":"vision_start","description":"连续启动指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]}},
{"name":"vision_stop","description":"停止指定流程或 flow=0 的全部已使能流程。必须以 --enable-control 启动，并传 confirm=true。","inputSchema":{"type":"object","properties":{"flow":{"type":"number","minimum":0},"confirm":{"type":"boolean"}},"required":["confirm"]}},
{"name":"vision_write_parameter","description":"写入一个允许 HMI 修改的数值参数。必须以 --enable-control 启动，并传 confirm=true。不会提供相机 IO 手动输出。","inputSchema":{"type":"object","properties":{"key":{"type":"string","minLength":1},"value":{"type":"number"},"confirm":{"type":"boolean"}},"required":["key","value","confirm"]}}
]})";

// Drops whitespace outside string literals; every other byte is kept.
std::string compactJson(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  // Two flags carry the state of the scan: whether the byte lies inside a literal, and whether the
  // byte before it was a backslash that escapes it. Going byte by byte is enough for the UTF-8
  // descriptions, since no byte of a multi-byte character can equal a quote, a backslash or a
  // blank.
  bool in_string = false;
  bool escaped = false;
  for (char c : json) {
    if (in_string) {
      out += c;
      // An escaped byte is consumed without being looked at, so an escaped quote does not end the
      // literal and the second of two backslashes does not escape what follows it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      out += c;
      in_string = true;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
      out += c;
    }
  }
  return out;
}

TEST(Catalogue, CompactJsonDropsWhitespaceOutsideStringsOnly) {
  // The input holds each kind of whitespace that is dropped, and blanks inside names that must
  // stay. The last value is one escaped backslash: if its second half were taken as a new escape,
  // the closing quote would be missed and the blanks after it would be kept.
  EXPECT_EQ(compactJson("{ \"a b\" :\t[1,\n2]\r\n,\"c\\\" d\":\"\\\\\" }\v\f"),
            "{\"a b\":[1,2],\"c\\\" d\":\"\\\\\"}");
}

TEST(Catalogue, IsTheExpectedTextCompactedByteForByte) {
  const std::string stored = kExpectedCatalogue;
  // With a start position of 0, rfind can match only at the beginning. The opening line ends in
  // one line feed and each of the nine tool rows in another, which makes the ten counted below.
  EXPECT_EQ(stored.rfind("{\"tools\":[\n", 0), 0u);
  EXPECT_EQ(stored.substr(stored.size() - 3), "\n]}");
  size_t lines = 0;
  for (char c : stored) lines += c == '\n';
  EXPECT_EQ(lines, 10u);
  // Compaction only removes those line feeds.
  std::string without_line_feeds;
  for (char c : stored) {
    if (c != '\n') without_line_feeds += c;
  }
  // Checked ahead of the catalogue, so that a stray blank in the expected text shows up here and
  // not only as a difference from toolCatalogue().
  EXPECT_EQ(compactJson(stored), without_line_feeds);
  EXPECT_EQ(toolCatalogue(), without_line_feeds);
}

TEST(Catalogue, ListsTheNineToolsWithTheirSchemas) {
  const std::string compact = toolCatalogue();
  const ParsedRequest parsed = parseRequestLine(compact);
  // Fatal, like the size check below: the loop indexes nine entries and means nothing on a text
  // that did not parse.
  ASSERT_TRUE(parsed.ok);
  const cv::FileNode listed = parsed.root()["tools"];
  ASSERT_EQ(listed.size(), 9u);
  const char* names[] = {"vision_status",        "vision_list_flows", "vision_read_values",
                         "vision_read_snapshot", "vision_get_image",  "vision_run_once",
                         "vision_start",         "vision_stop",       "vision_write_parameter"};
  // The order counts: entry i must be names[i], so the same nine tools in another order fail.
  for (size_t i = 0; i < 9; ++i)
    EXPECT_EQ(tools::readString(listed[static_cast<int>(i)]["name"]), names[i]);

  // These fragments are searched in the raw text, so the order of the keys inside an entry is
  // checked too.
  EXPECT_NE(compact.find("{\"name\":\"vision_status\",\"description\":\"读取本机 Lumetra "
                         "连接状态、工程名、流程数和最新周期。只读。\",\"inputSchema\":{\"type\":"
                         "\"object\",\"properties\":{}}}"),
            std::string::npos);
  EXPECT_NE(compact.find("\"inputSchema\":{\"type\":\"object\",\"properties\":{\"flow\":{\"type\":"
                         "\"number\",\"minimum\":1},\"node\":{\"type\":\"number\",\"minimum\":0}},"
                         "\"required\":[\"flow\",\"node\"]}"),
            std::string::npos);
  // This fragment runs on into the bracket that closes the tool array, so vision_write_parameter
  // has to be the last entry.
  EXPECT_NE(compact.find("{\"name\":\"vision_write_parameter\",\"description\":\"写入一个允许 HMI "
                         "修改的数值参数。必须以 --enable-control 启动，并传 confirm=true。不会提供"
                         "相机 IO 手动输出。\",\"inputSchema\":{\"type\":\"object\",\"properties\":"
                         "{\"key\":{\"type\":\"string\",\"minLength\":1},\"value\":{\"type\":"
                         "\"number\"},\"confirm\":{\"type\":\"boolean\"}},\"required\":[\"key\","
                         "\"value\",\"confirm\"]}}]}"),
            std::string::npos);
}

TEST(Catalogue, EveryRowHasAHandlerAndAUniqueName) {
  std::set<std::string> names;
  for (size_t i = 0; i < tools::kToolCount; ++i) {
    const tools::Tool& tool = tools::kTools[i];
    SCOPED_TRACE(tool.name);
    // insert gives false in second for a name already in the set. The lookup below is compared by
    // address, so it must lead back to this very row and not to an equal one elsewhere.
    EXPECT_TRUE(names.insert(tool.name).second);
    EXPECT_NE(tool.handler, nullptr);
    EXPECT_EQ(tools::findTool(tool.name), &tool);
  }
  // Names are matched with their case, and a name without a row gives a null pointer.
  EXPECT_EQ(tools::findTool("vision_Status"), nullptr);
  EXPECT_EQ(tools::findTool(""), nullptr);
}

TEST(Catalogue, HintsSayWhichToolsOnlyReadAndWhichChangeWhatRuns) {
  // In this table a tool is read-only exactly when it is not a control tool. vision_run_once is
  // the one control tool that is not idempotent, as a second call runs the flow again, while
  // repeating a start, a stop or a write of the same value asks for the state already reached.
  struct Case {
    const char* name;
    bool read_only, destructive, idempotent, control;
  } cases[] = {
      {"vision_status", true, false, true, false},
      {"vision_list_flows", true, false, true, false},
      {"vision_read_values", true, false, true, false},
      {"vision_read_snapshot", true, false, true, false},
      {"vision_get_image", true, false, true, false},
      {"vision_run_once", false, false, false, true},
      {"vision_start", false, true, true, true},
      {"vision_stop", false, true, true, true},
      {"vision_write_parameter", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::Tool* tool = tools::findTool(c.name);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->hints.read_only, c.read_only);
    EXPECT_EQ(tool->hints.destructive, c.destructive);
    EXPECT_EQ(tool->hints.idempotent, c.idempotent);
    // Not a column of the table, because the expected value is false for each tool.
    EXPECT_FALSE(tool->hints.open_world);
    EXPECT_EQ(tool->hints.control, c.control);
  }
}

}  // namespace
}  // namespace server
