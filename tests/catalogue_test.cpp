#include "server/catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "server/json_input.h"
#include "tools/arguments.h"

namespace server {
namespace {

TEST(Catalogue, CompactJsonDropsWhitespaceOutsideStringsOnly) {
  EXPECT_EQ(compactJson("{ \"a b\" :\t[1,\n2]\r\n,\"c\\\" d\":\"\\\\\" }\v\f"),
            "{\"a b\":[1,2],\"c\\\" d\":\"\\\\\"}");
}

TEST(Catalogue, StoredLayoutHasOneToolPerLine) {
  const std::string stored = kToolCatalogue;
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
  EXPECT_EQ(compactJson(stored), without_line_feeds);
}

TEST(Catalogue, ListsTheNineToolsWithTheirSchemas) {
  const std::string compact = compactJson(kToolCatalogue);
  const ParsedRequest parsed = parseRequestLine(compact);
  ASSERT_TRUE(parsed.ok);
  const cv::FileNode listed = parsed.root()["tools"];
  ASSERT_EQ(listed.size(), 9u);
  const char* names[] = {"vision_status",        "vision_list_flows", "vision_read_values",
                         "vision_read_snapshot", "vision_get_image",  "vision_run_once",
                         "vision_start",         "vision_stop",       "vision_write_parameter"};
  for (size_t i = 0; i < 9; ++i)
    EXPECT_EQ(tools::readString(listed[static_cast<int>(i)]["name"]), names[i]);

  EXPECT_NE(compact.find("{\"name\":\"vision_status\",\"description\":\"读取本机 Lumetra "
                         "连接状态、工程名、流程数和最新周期。只读。\",\"inputSchema\":{\"type\":"
                         "\"object\",\"properties\":{}}}"),
            std::string::npos);
  EXPECT_NE(compact.find("\"inputSchema\":{\"type\":\"object\",\"properties\":{\"flow\":{\"type\":"
                         "\"number\",\"minimum\":1},\"node\":{\"type\":\"number\",\"minimum\":0}},"
                         "\"required\":[\"flow\",\"node\"]}"),
            std::string::npos);
  EXPECT_NE(compact.find("{\"name\":\"vision_write_parameter\",\"description\":\"写入一个允许 HMI "
                         "修改的数值参数。必须以 --enable-control 启动，并传 confirm=true。不会提供"
                         "相机 IO 手动输出。\",\"inputSchema\":{\"type\":\"object\",\"properties\":"
                         "{\"key\":{\"type\":\"string\",\"minLength\":1},\"value\":{\"type\":"
                         "\"number\"},\"confirm\":{\"type\":\"boolean\"}},\"required\":[\"key\","
                         "\"value\",\"confirm\"]}}]}"),
            std::string::npos);
}

}  // namespace
}  // namespace server
