// The request loop's line reader: lines split across reads, a time-out that keeps
// what came, the last line without a line feed.
#include "server/input_lines.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace server {
namespace {

// Each read gives the next piece; an empty piece is a time-out; then the end.
InputSource pieces(std::deque<std::string>& script) {
  return {[&script](char* buffer, size_t size, int32_t, size_t* count) {
    *count = 0;
    if (script.empty()) return platform::InputRead::ended;
    std::string piece = std::move(script.front());
    script.pop_front();
    if (piece.empty()) return platform::InputRead::timed_out;
    if (piece.size() > size) {
      script.push_front(piece.substr(size));
      piece.resize(size);
    }
    piece.copy(buffer, piece.size());
    *count = piece.size();
    return platform::InputRead::data;
  }};
}

TEST(InputLines, LinesComeWholeWhateverTheReads) {
  std::deque<std::string> script = {"{\"a\":", "1}\n{\"b\"", "", ":2}\r\n\nlast", ""};
  InputLines lines{pieces(script)};
  std::string line;
  EXPECT_EQ(lines.next(&line), LineRead::line);
  EXPECT_EQ(line, "{\"a\":1}");
  // A wait with a limit ends at the time-out and keeps the half line.
  EXPECT_EQ(lines.next(&line, 100), LineRead::timed_out);
  EXPECT_EQ(lines.next(&line, 0), LineRead::line);
  EXPECT_EQ(line, "{\"b\":2}\r");  // the loop removes the carriage return
  EXPECT_EQ(lines.next(&line, 0), LineRead::line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(lines.next(&line, 0), LineRead::timed_out);
  EXPECT_EQ(lines.next(&line), LineRead::line);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(lines.next(&line), LineRead::end);
  EXPECT_EQ(lines.next(&line, 0), LineRead::end);
}

TEST(InputLines, ManyLinesInOneReadAreTakenInOrder) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::to_string(i) + "\n";
  std::deque<std::string> script = {text};
  InputLines lines{pieces(script)};
  std::string line;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(lines.next(&line), LineRead::line);
    ASSERT_EQ(line, std::to_string(i));
  }
  EXPECT_EQ(lines.next(&line), LineRead::end);
}

}  // namespace
}  // namespace server
