// A long request line reaches the reader in lines of about 64 KiB, read as before.
#include "bridge/json_lines.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "server/json_input.h"
#include "tools/arguments.h"

namespace bridge {
namespace {

TEST(JsonLines, ALongLineIsBrokenAfterCommasOutsideStringsOnly) {
  // Strings full of commas, escaped quotes and backslashes, between numbers.
  const std::string tricky = R"(a,\",b\\\",c,)" + std::string(70000, ',') + R"(\\)";
  std::string items;
  for (int i = 0; i < 30000; ++i) items += std::to_string(i) + ",";
  const std::string line = "{\"id\":1,\"s\":\"" + tricky + "\",\"a\":[" + items + "0],\"t\":\"" +
                           tricky + "\",\"b\":[" + items + "1]}";

  std::string text = line;
  breakIntoReaderLines(&text);
  std::string without_breaks;
  std::istringstream lines(text);
  size_t count = 0;
  for (std::string piece; std::getline(lines, piece); ++count) {
    // A line ends at the first comma past the bound, or holds one long string.
    EXPECT_TRUE(piece.size() <= kReaderLineBytes + 8 || piece.find(tricky) != std::string::npos)
        << piece.size();
    without_breaks += piece;
  }
  EXPECT_GT(count, 2u);
  EXPECT_EQ(without_breaks, line);  // only line feeds were added

  const server::ParsedRequest request = server::parseRequestLine(line);
  ASSERT_TRUE(request.ok) << request.message;
  const std::string expected_string = R"(a,",b\",c,)" + std::string(70000, ',') + "\\";
  EXPECT_EQ(server::fullText(request, tools::readString(tools::member(request.root(), "s"))),
            expected_string);
  EXPECT_EQ(server::fullText(request, tools::readString(tools::member(request.root(), "t"))),
            expected_string);
  const cv::FileNode b = tools::member(request.root(), "b");
  ASSERT_EQ(b.size(), 30001u);
  EXPECT_EQ(tools::readNumber(b[29999], -1), 29999);
  EXPECT_EQ(tools::readNumber(b[30000], -1), 1);

  // Commas in a comment are the comment's: a line feed would end a "//" one early.
  const std::string commented = "{\"a\":1, /* " + std::string(70000, ',') + " */ \"b\":2, // " +
                                std::string(70000, ',') + "\"c\":3}";
  text = commented;
  breakIntoReaderLines(&text);
  std::string expected = commented;
  expected.insert(expected.find("\"b\":2,") + 6, "\n");  // the first comma after the bound
  EXPECT_EQ(text, expected);

  std::string short_line = "{\"a\":[1,2,3]}";
  breakIntoReaderLines(&short_line);
  EXPECT_EQ(short_line, "{\"a\":[1,2,3]}");
}

}  // namespace
}  // namespace bridge
