/*
 * Checks the packet layout and its limits: a four-byte length, then a JSON directory, then the raw
 * pixels of the frames. The tests build packets with buildPacket, or by hand through framePacket
 * where a malformed one is needed, and read them back with openPacket, which yields the offset
 * where the pixels begin. Failures are compared by message, and an empty message means success.
 * Several limits are tested on both sides, so a bound that moves by one is noticed. The ids
 * carried as decimal text are tested at the end.
 */
#include "bridge/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "bridge/reader_text/reader_text.h"
#include "support/packets.h"

namespace bridge {
namespace {

// Turns the outcome of opening into text, so tables can hold successes and failures in one column.
std::string openFailure(const std::vector<uint8_t>& packet, const std::string& kind = "snapshot") {
  return test_support::failureOf([&] { openPacket(packet.data(), packet.size(), kind); });
}

// Each call gives a new writer in memory with a JSON document just begun. The caller adds the keys
// and leaves the document open, since buildPacket receives it unfinished.
cv::FileStorage memoryWriter() {
  return cv::FileStorage(
      ".json", cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
}

// Has no closing brace, so tests can add further keys; each use must close the object itself.
const std::string kSnapshotHead = R"({"protocol":1,"kind":"snapshot")";

TEST(Packet, BuildPutsLengthThenDirectoryThenPixelsInListOrder) {
  // Writes the same keys twice because taking the text out of a storage ends it. The twin gives
  // the expected text, while the first goes unreleased to buildPacket.
  auto write = [](cv::FileStorage& directory) {
    cv::write(directory, "protocol", 1);
    cv::write(directory, "kind", std::string("snapshot"));
  };
  cv::FileStorage directory = memoryWriter();
  write(directory);
  cv::FileStorage same = memoryWriter();
  write(same);
  const std::string text = same.releaseAndGetString();

  const uint8_t first[4] = {1, 2, 3, 4};
  const uint8_t second[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  // The sizes follow from four bytes a pixel: one by one needs 4 bytes, two by one needs 8. Their
  // values run on from 1 to 12, so swapped frames or a gap between them would show.
  const std::vector<uint8_t> packet = buildPacket(directory, {{1, 1, first, 4}, {2, 1, second, 8}});

  ASSERT_EQ(packet.size(), 4 + text.size() + 12);
  // The length is stored with its lowest byte first: a directory of 300 bytes would give 44, 1, 0,
  // 0. The two zeros hold because this text is far shorter than 65536 bytes.
  EXPECT_EQ(packet[0], text.size() & 0xFF);
  EXPECT_EQ(packet[1], text.size() >> 8);
  EXPECT_EQ(packet[2], 0);
  EXPECT_EQ(packet[3], 0);
  EXPECT_EQ(std::string(packet.begin() + 4, packet.begin() + 4 + text.size()), text);
  EXPECT_EQ(std::vector<uint8_t>(packet.end() - 12, packet.end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  const OpenedPacket opened = openPacket(packet.data(), packet.size(), "snapshot");
  // The offset counts from the start of the packet, so it includes the four length bytes.
  EXPECT_EQ(opened.payload_offset, 4 + text.size());
}

// The last case has two frames that already exceed the total and then a malformed one, and must
// report the malformed one. All frames are therefore checked before the sum is judged, and the
// message does not depend on where the bad frame stands.
TEST(Packet, BuildChecksEveryFrameBeforeTheTotal) {
  // One frame of the largest size takes 2048 * 2048 * 4 = 16777216 bytes, which fits under the 24
  // MB total, while two take twice that and do not.
  const std::vector<uint8_t> big(2048u * 2048u * 4u, 0x5A);
  // Large enough for a frame of 2049 pixels in one row or column, so in those cases the side
  // length is the only thing wrong.
  const std::vector<uint8_t> small(2049u * 4u, 0);
  struct Case {
    const char* name;
    std::vector<FramePixels> frames;
    std::string expected;
  } cases[] = {
      {"largest frame", {{2048, 2048, big.data(), big.size()}}, ""},
      {"no frames", {}, ""},
      {"width 2049", {{2049, 1, small.data(), 2049 * 4}}, "预览图像格式无效"},
      {"height 2049", {{1, 2049, small.data(), 2049 * 4}}, "预览图像格式无效"},
      {"width 0", {{0, 1, small.data(), 0}}, "预览图像格式无效"},
      {"negative height", {{1, -1, small.data(), 4}}, "预览图像格式无效"},
      {"2x2 with 15 bytes", {{2, 2, small.data(), 15}}, "预览图像格式无效"},
      {"2x2 with 17 bytes", {{2, 2, small.data(), 17}}, "预览图像格式无效"},
      {"no pixels", {{1, 1, nullptr, 4}}, "预览图像格式无效"},
      {"two largest frames",
       {{2048, 2048, big.data(), big.size()}, {2048, 2048, big.data(), big.size()}},
       "预览图像总量超过24MB"},
      {"bad frame after the total is exceeded",
       {{2048, 2048, big.data(), big.size()},
        {2048, 2048, big.data(), big.size()},
        {2, 2, small.data(), 15}},
       "预览图像格式无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::FileStorage directory = memoryWriter();
    cv::write(directory, "protocol", 1);
    // Declared outside the lambda so that a packet built without failure can be examined
    // afterwards.
    std::vector<uint8_t> packet;
    EXPECT_EQ(test_support::failureOf([&] { packet = buildPacket(directory, c.frames); }),
              c.expected);
    if (c.expected.empty()) {
      size_t pixels = 0;
      for (const FramePixels& frame : c.frames) pixels += frame.size;
      // Must stop the test when it fails: the step back from the end below would otherwise leave
      // the packet.
      ASSERT_GE(packet.size(), pixels);
      // Comparing with big is enough because the cases that succeed have either one frame made of
      // it or no frame, for which the range is empty.
      EXPECT_TRUE(std::equal(packet.end() - static_cast<std::ptrdiff_t>(pixels), packet.end(),
                             big.begin()));
    }
  }
}

TEST(Packet, BuildRefusesDirectoryOver2MB) {
  cv::FileStorage directory = memoryWriter();
  const std::string filler(4000, 'x');
  // The values alone come to 530 * 4000 = 2120000 bytes, just above the 2097152 bytes of 2 MiB,
  // before keys and punctuation are counted.
  for (int i = 0; i < 530; ++i) cv::write(directory, "k" + std::to_string(i), filler);
  EXPECT_EQ(test_support::failureOf([&] { buildPacket(directory, {}); }), "视觉数据目录超过2MB");
}

// Three bytes cannot even hold the length field. A null pointer is refused with the same message
// although the size given with it would do.
TEST(Packet, OpenChecksThePacketLength) {
  EXPECT_EQ(openFailure(std::vector<uint8_t>(3, 0)), "本机数据包长度无效");
  EXPECT_EQ(openFailure({}), "本机数据包长度无效");
  std::vector<uint8_t> oversized = test_support::framePacket(kSnapshotHead + "}");
  // Grows a valid packet to one byte above the limit, so its directory is still good and only the
  // total length can be the reason.
  oversized.resize(kMaxPacketSize + 1);
  EXPECT_EQ(openFailure(oversized), "本机数据包长度无效");
  EXPECT_EQ(test_support::failureOf([] { openPacket(nullptr, 8, "snapshot"); }),
            "本机数据包长度无效");
}

TEST(Packet, OpenChecksTheDirectoryLength) {
  // A directory of exactly 2 MiB: the keys, then blanks up to the limit.
  std::string largest = kSnapshotHead + "}";
  // Blanks after the closing brace are still valid JSON, so the text reaches the limit without any
  // change of content.
  largest.resize(kMaxDirectorySize, ' ');
  const std::vector<uint8_t> at_limit = test_support::framePacket(largest, {9, 9});
  EXPECT_EQ(openFailure(at_limit), "");
  EXPECT_EQ(openPacket(at_limit.data(), at_limit.size(), "snapshot").payload_offset,
            4 + kMaxDirectorySize);

  // One more blank passes the limit, and everything else stays as in the accepted packet.
  std::string over = largest + " ";
  EXPECT_EQ(openFailure(test_support::framePacket(over, {9, 9})), "本机数据包目录无效");
  // Nine bytes follow, but the length field claims ten, so the directory would run past the end of
  // the packet.
  EXPECT_EQ(openFailure(test_support::framePacket("123456789", {}, 10)),
            "本机数据包目录无效");  // 13 bytes

  // A packet without pixels is valid; its offset then equals its size, so there is nothing to read
  // at that offset.
  const std::vector<uint8_t> exact = test_support::framePacket(kSnapshotHead + "}");
  EXPECT_EQ(openPacket(exact.data(), exact.size(), "snapshot").payload_offset, exact.size());
}

// The order of the two keys is free, but type and spelling are exact: the number 1 passes while
// the text "1" does not, and neither letter case nor a trailing blank in the kind is forgiven. All
// mismatches share one message.
TEST(Packet, OpenChecksProtocolAndKind) {
  struct Case {
    const char* name;
    std::string directory;
    std::string kind;
    std::string expected;
  } cases[] = {
      {"snapshot", R"({"protocol":1,"kind":"snapshot"})", "snapshot", ""},
      {"request", R"({"kind":"request","protocol":1})", "request", ""},
      {"protocol 2", R"({"protocol":2,"kind":"snapshot"})", "snapshot", "视觉连接协议不兼容"},
      {"no protocol", R"({"kind":"snapshot"})", "snapshot", "视觉连接协议不兼容"},
      {"protocol as text", R"({"protocol":"1","kind":"snapshot"})", "snapshot",
       "视觉连接协议不兼容"},
      {"capital S", R"({"protocol":1,"kind":"Snapshot"})", "snapshot", "视觉连接协议不兼容"},
      {"trailing blank", R"({"protocol":1,"kind":"snapshot "})", "snapshot", "视觉连接协议不兼容"},
      {"no kind", R"({"protocol":1})", "snapshot", "视觉连接协议不兼容"},
      {"kind as object", R"({"protocol":1,"kind":{"a":1}})", "snapshot", "视觉连接协议不兼容"},
      {"other kind", R"({"protocol":1,"kind":"request"})", "snapshot", "视觉连接协议不兼容"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openFailure(test_support::framePacket(c.directory), c.kind), c.expected);
  }
}

TEST(Packet, OpenPassesTheReadersOwnErrorsWithoutEchoingTheText) {
  // The first two texts carry a run of 3000 equal letters where the reader will stumble, so any
  // echo of the input would show up in the message. The last two test an empty directory and one
  // that starts with a blank.
  const std::string texts[] = {
      kSnapshotHead + ",\"x\":" + std::string(3000, 'x') + "}",
      kSnapshotHead + ",\"x\" \"" + std::string(3000, 'y') + "\"}",
      "",
      " {}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::string message = openFailure(test_support::framePacket(text));
    EXPECT_NE(message, "");
    // The bound is far below the 3000 filler letters, and the searches for four in a row also
    // catch a shortened echo.
    EXPECT_LT(message.size(), 200u) << message;
    EXPECT_EQ(message.find("xxxx"), std::string::npos);
    EXPECT_EQ(message.find("yyyy"), std::string::npos);
  }
}

TEST(Packet, OpenRefusesOtherStorageFormats) {
  // Both other formats hold the right protocol and kind, so they must be refused for their form
  // alone. The third text puts a byte order mark first, which must not hide the XML behind it.
  const std::string texts[] = {
      "%YAML:1.0\n---\nprotocol: 1\nkind: snapshot\n",
      "<?xml version=\"1.0\"?>\n<opencv_storage><protocol>1</protocol>"
      "<kind>snapshot</kind></opencv_storage>\n",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<opencv_storage><protocol>1</protocol>"
      "<kind>snapshot</kind></opencv_storage>\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 12));
    EXPECT_EQ(openFailure(test_support::framePacket(text)), "视觉数据目录不是JSON");
  }
}

// kSnapshotHead plus a key "x" whose value nests `levels` arrays, so the whole
// directory nests levels + 1 deep.
std::string nestedDirectory(size_t levels, const std::string& before_value = ",\"x\":") {
  // before_value must leave the text at a place where a value may begin. Other prefixes than the
  // default are used to mislead the depth count.
  return kSnapshotHead + before_value + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(Packet, OpenRefusesNestingDeeperThan64) {
  // The enclosing object counts as a level: kMaxJsonNesting - 1 arrays inside it reach the limit
  // exactly and pass, and one more array is refused.
  EXPECT_EQ(
      openFailure(test_support::framePacket(nestedDirectory(reader_text::kMaxJsonNesting - 1))),
      "");
  EXPECT_EQ(openFailure(test_support::framePacket(nestedDirectory(reader_text::kMaxJsonNesting))),
            "视觉数据目录嵌套过深");
  // Deep enough to overflow the reader's stack if it ever saw it.
  struct Case {
    const char* name;
    // Each prefix has a quote that a careless scan could take for the start or the middle of a
    // string, so that the brackets after it would not be counted. In the key "x\" the quote after
    // the backslash still ends the key, and quotes within comments open nothing.
    std::string before_value;
  } cases[] = {
      {"plain", ",\"x\":"},
      {"key ending in a backslash", ",\"x\\\":"},
      {"quote in a block comment", ",\"x\": /* \" */ "},
      {"quote in a line comment", ",\"x\": // \"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openFailure(test_support::framePacket(nestedDirectory(200000, c.before_value))),
              "视觉数据目录嵌套过深");
  }
  // A carriage return is plain whitespace, so the quote after it opens a string
  // that the line feed leaves unterminated: the reader refuses the text before
  // it reaches the brackets.
  EXPECT_NE(openFailure(test_support::framePacket(nestedDirectory(200000, ",\"x\":\r\"\n"))), "");
  // Brackets inside strings are text.
  const std::string in_text = kSnapshotHead + ",\"x\":\"" + std::string(4000, '[') + "\"}";
  // 4000 brackets would be far too deep if counted, so success shows that the scan skips string
  // contents.
  EXPECT_EQ(openFailure(test_support::framePacket(in_text)), "");
}

// The digits are checked before the range: a sign, blank, point or exponent gives the format
// message, while digits beyond 18446744073709551615 give the conversion's own error. A JSON number
// is refused even when its value would fit, so ids must be written as text. Leading zeros are
// accepted.
TEST(Packet, ReadDecimalId) {
  struct Case {
    const char* name;
    std::string value;  // raw JSON
    uint64_t expected;
    std::string failure;
  } cases[] = {
      {"zero", "\"0\"", 0, ""},
      {"leading zeros", "\"00012\"", 12, ""},
      {"largest", "\"18446744073709551615\"", 18446744073709551615u, ""},
      {"one too many", "\"18446744073709551616\"", 0, "stoull argument out of range"},
      {"far too many", "\"999999999999999999999999\"", 0, "stoull argument out of range"},
      {"empty", "\"\"", 0, "编号格式错误"},
      {"minus", "\"-1\"", 0, "编号格式错误"},
      {"plus", "\"+5\"", 0, "编号格式错误"},
      {"exponent", "\"1e3\"", 0, "编号格式错误"},
      {"decimal point", "\"1.0\"", 0, "编号格式错误"},
      {"leading blank", "\" 1\"", 0, "编号格式错误"},
      {"letter", "\"3a\"", 0, "编号格式错误"},
      {"a number", "5", 0, "编号格式错误"},
      {"an object", "{\"a\":\"1\"}", 0, "编号格式错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::FileStorage storage("{\"id\":" + c.value + "}\n",
                            cv::FileStorage::READ | cv::FileStorage::MEMORY);
    // Stays 0 when the read fails, because the assignment is not reached; that is why the failing
    // rows expect 0.
    uint64_t value = 0;
    EXPECT_EQ(test_support::failureOf([&] { value = readDecimalId(storage["id"]); }), c.failure);
    EXPECT_EQ(value, c.expected);
  }
  cv::FileStorage storage("{\"id\":\"1\"}\n", cv::FileStorage::READ | cv::FileStorage::MEMORY);
  // A key that is not there gives an empty node, which is refused like a malformed id and is not
  // read as zero.
  EXPECT_EQ(test_support::failureOf([&] { readDecimalId(storage["missing"]); }), "编号格式错误");
}

TEST(Packet, DecimalTextIsPlainDigits) {
  EXPECT_EQ(decimalText(0), "0");
  EXPECT_EQ(decimalText(10), "10");
  // The largest 64-bit value must come out in full, without sign or exponent, so that
  // readDecimalId can take it back.
  EXPECT_EQ(decimalText(18446744073709551615u), "18446744073709551615");
}

}  // namespace
}  // namespace bridge
