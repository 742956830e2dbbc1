// The simulator's snapshot directory text and packet, read back through OpenCV.
#include <gtest/gtest.h>

#include <limits>
#include <opencv2/core.hpp>

#include "bridge/packet.h"
#include "bridge/snapshot.h"
#include "sim/snapshot_writer.h"
#include "sim/utf8.h"

namespace {

// Each case is checked twice: the exact text, then the double that OpenCV parses back from it. A
// double that prints as a whole number stays an integer literal up to 2147483647; one more gets
// ".0".
TEST(SimSnapshotWriter, NumbersReadBackExactlyThroughOpenCV) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {128, "128"},
      {-0.25, "-0.25"},
      {1250.75, "1250.75"},
      {2147483647, "2147483647"},
      {-2147483648.0, "-2147483648"},
      // OpenCV reads an integer literal as a 32-bit int, so these need a point.
      {2147483648.0, "2147483648.0"},
      {-3e9, "-3000000000.0"},
      {1e20, "1e+20"},
      {1.5e-7, "1.5e-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sim::jsonNumber(c.value), c.text);
    cv::FileStorage reader("{\"v\":" + sim::jsonNumber(c.value) + "}\n",
                           cv::FileStorage::READ | cv::FileStorage::MEMORY);
    EXPECT_EQ(static_cast<double>(reader["v"]), c.value);
  }
  // JSON has no literal for infinity, so the writer puts 0 in its place and the directory stays
  // parseable.
  EXPECT_EQ(sim::jsonNumber(std::numeric_limits<double>::infinity()), "0");
}

// The input is finished JSON text, so existing backslashes must pass through without being
// doubled. C3 A9 decodes to 0xC0 + 0x29 = U+00E9.
TEST(SimSnapshotWriter, EscapesNonAsciiAsUtf16Units) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii and escapes kept", "a\\\"b\\n", "a\\\"b\\n"},
      {"two-byte", "\xC3\xA9", "\\u00E9"},
      {"chinese", "流程", "\\u6D41\\u7A0B"},
      {"above U+FFFF", "\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
      {"invalid byte",
       "a\xFF"
       "b",
       "a\\uFFFDb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim::escapeNonAscii(c.in), c.out);
  }
}

TEST(SimSnapshotWriter, OversizedPacketsAreRefused) {
  EXPECT_THROW(sim::framePacket(std::string(bridge::kMaxDirectorySize + 1, ' '), {}),
               std::runtime_error);
  bridge::PreviewFrame wrong;
  wrong.width = wrong.height = 2;
  // A 2 x 2 frame at four bytes a pixel needs 16 bytes; 15 is one short.
  wrong.pixels.resize(15);
  EXPECT_THROW(sim::framePacket("{}", {wrong}), std::runtime_error);
  const std::vector<uint8_t> packet = sim::framePacket("{}", {});
  // The directory length leads as four little-endian bytes, here 2, and no payload follows without
  // frames.
  EXPECT_EQ(packet, (std::vector<uint8_t>{2, 0, 0, 0, '{', '}'}));
}

}  // namespace
