/*
 * Feeds hand-built packets to the snapshot parser and checks the fields it fills or the reason it
 * gives for refusing. Cases typically start from the smallest accepted directory, replace or drop
 * a key, turn the result into text and frame it with a payload, so a refusal can be traced to that
 * one change. Directories stay ordered lists of raw JSON text, which lets a case hold repeated
 * members, odd escapes or values of the wrong kind. The parse goes through one helper in nearly
 * every case, which also checks that the returned flag and the reason agree.
 */
#include "bridge/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "support/packets.h"

namespace bridge {
namespace {

// A snapshot directory as its top-level keys with their raw JSON values, in order.
using Directory = std::vector<std::pair<std::string, std::string>>;

// Keys are quoted but not escaped and values are pasted as they stand, so a string value has to
// bring its own quotes. An empty directory gives "{}".
std::string textOf(const Directory& directory) {
  std::string text = "{";
  for (const auto& [key, value] : directory) {
    // Anything longer than the opening brace means that an entry has been written, so the first
    // entry gets no comma.
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// The smallest directory that the vision application may publish.
Directory minimalDirectory() {
  // The epoch, stamp, session and reply id are decimal digits inside JSON strings, which is why
  // their raw values carry escaped quotes. Flow, node and the flags are plain numbers.
  return {
      {"protocol", "1"},
      {"kind", "\"snapshot\""},
      {"epoch", "\"7\""},
      {"stamp", "\"5123400\""},
      {"project", "\"demo\""},
      {"sources", R"([{"flow":1,"node":0,"name":"main"}])"},
      {"client_session", "\"42\""},
      {"values",
       R"([{"key":"area","label":"Area","value":12.5,"valid":1,"writable":0,"value_kind":0,"text":""}])"},
      {"frames", "[]"},
      {"replies", R"([{"id":"3","accepted":1,"message":"ok"}])"}};
}

// Works on its own copy, so calls can be nested and the caller's directory stays as it was. A key
// that is present keeps its position and a new one goes to the end; the result therefore holds no
// second entry for the key unless the input did.
Directory withKey(Directory directory, const std::string& key, const std::string& value) {
  for (auto& entry : directory) {
    if (entry.first == key) {
      entry.second = value;
      return directory;
    }
  }
  directory.emplace_back(key, value);
  return directory;
}

// Leaves the directory unchanged when the key is absent.
Directory withoutKey(Directory directory, const std::string& key) {
  for (auto it = directory.begin(); it != directory.end(); ++it) {
    if (it->first == key) {
      directory.erase(it);
      // The erase invalidates the iterator, so the loop may not go on to increment it.
      break;
    }
  }
  return directory;
}

// Takes any text, including one that a Directory cannot express, such as a string without its
// closing quote. The declared length is the true size of the text.
std::vector<uint8_t> packetOf(const std::string& text, const std::vector<uint8_t>& payload = {}) {
  return test_support::framePacket(text, payload);
}

std::vector<uint8_t> packetOf(const Directory& directory,
                              const std::vector<uint8_t>& payload = {}) {
  return packetOf(textOf(directory), payload);
}

// The reason a packet is rejected for; empty when it is accepted.
std::string rejection(const std::vector<uint8_t>& packet, Snapshot* out = nullptr) {
  Snapshot scratch;
  // Starts non-empty so that a parser which accepts without clearing the reason fails the check
  // below, and one which refuses without giving a reason returns "unchanged", which matches no
  // expected message.
  std::string reason = "unchanged";
  const bool accepted = parseSnapshot(packet, out != nullptr ? out : &scratch, &reason);
  // This has to be an EXPECT: a fatal ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(accepted, reason.empty()) << reason;
  return reason;
}

// A JSON array of `count` copies of `entry`.
std::string repeated(const std::string& entry, size_t count) {
  // A count of 0 gives "[]".
  std::string array = "[";
  for (size_t i = 0; i < count; ++i) array += (i == 0 ? "" : ",") + entry;
  return array + "]";
}

// The cycle is raw JSON, so it is passed with its quotes. An accepted frame also needs width *
// height * 4 payload bytes, which the caller supplies.
std::string frameEntry(int width, int height, const std::string& cycle = "\"1\"") {
  return "{\"flow\":1,\"node\":2,\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + ",\"cycle\":" + cycle + "}";
}

TEST(Snapshot, AcceptsTheMinimalDirectory) {
  const std::string text =
      R"({"protocol":1,"kind":"snapshot","epoch":"7","stamp":"5123400","project":"demo",)"
      R"("sources":[{"flow":1,"node":0,"name":"main"}],"client_session":"42",)"
      R"("values":[{"key":"area","label":"Area","value":12.5,"valid":1,"writable":0,)"
      R"("value_kind":0,"text":""}],"frames":[],"replies":[{"id":"3","accepted":1,"message":"ok"}]})";
  // Pins the helper's output to a text written out by hand, so the cases built on that directory
  // start from known JSON and not from whatever the helpers happen to produce.
  ASSERT_EQ(textOf(minimalDirectory()), text);

  Snapshot snapshot;
  // Non-empty beforehand, to show that success clears an old reason.
  std::string reason = "previous";
  ASSERT_TRUE(parseSnapshot(packetOf(text), &snapshot, &reason));
  EXPECT_EQ(reason, "");
  EXPECT_EQ(snapshot.epoch, 7u);
  EXPECT_EQ(snapshot.stamp, 5123400u);
  EXPECT_EQ(snapshot.client_session, 42u);
  EXPECT_EQ(snapshot.project, "demo");
  ASSERT_EQ(snapshot.sources.size(), 1u);
  EXPECT_EQ(snapshot.sources[0].flow, 1);
  EXPECT_EQ(snapshot.sources[0].node, 0);
  EXPECT_EQ(snapshot.sources[0].name, "main");
  ASSERT_EQ(snapshot.values.size(), 1u);
  const LiveValue& value = snapshot.values[0];
  EXPECT_EQ(value.key, "area");
  EXPECT_EQ(value.label, "Area");
  EXPECT_EQ(value.value, 12.5);
  EXPECT_TRUE(value.valid);
  EXPECT_FALSE(value.writable);
  EXPECT_EQ(value.value_kind, kNumberValue);
  EXPECT_EQ(value.text, "");
  EXPECT_TRUE(snapshot.frames.empty());
  ASSERT_EQ(snapshot.replies.size(), 1u);
  EXPECT_EQ(snapshot.replies[0].id, 3u);
  EXPECT_TRUE(snapshot.replies[0].accepted);
  EXPECT_EQ(snapshot.replies[0].message, "ok");
}

TEST(Snapshot, AcceptsEmptyArrays) {
  Directory directory = minimalDirectory();
  // An empty array is accepted where a missing key is not; the next test drops the same keys and
  // expects a refusal.
  for (const char* key : {"sources", "values", "frames", "replies"}) {
    directory = withKey(directory, key, "[]");
  }
  Snapshot snapshot;
  EXPECT_EQ(rejection(packetOf(directory), &snapshot), "");
  EXPECT_TRUE(snapshot.sources.empty());
  EXPECT_TRUE(snapshot.values.empty());
  EXPECT_TRUE(snapshot.replies.empty());
}

// Walks the four arrays through the same steps: exactly the limit passes, while one entry more, a
// missing key and a value that is not an array are refused with that array's one message.
TEST(Snapshot, EachArrayMustBeAnArrayWithinItsLimit) {
  struct Array {
    const char* key;
    std::string entry;
    size_t limit;
    const char* message;
  } arrays[] = {
      {"sources", R"({"flow":1,"node":2,"name":"s"})", 10000, "图像来源数量无效"},
      {"values", R"({"key":"k","value":1.5,"valid":true})", 20000, "视觉变量目录超限"},
      {"frames", frameEntry(1, 1), 16, "预览窗口超过16个"},
      {"replies", R"({"id":"9","accepted":0,"message":"m"})", 64, "命令回执数量无效"},
  };
  for (const Array& array : arrays) {
    SCOPED_TRACE(array.key);
    const bool frames = std::string(array.key) == "frames";
    auto packet = [&](size_t count) {
      // Each 1x1 frame needs 4 bytes, so the payload grows with the count. At 17 frames the 68
      // bytes still match, which leaves the count as the only fault.
      return packetOf(withKey(minimalDirectory(), array.key, repeated(array.entry, count)),
                      std::vector<uint8_t>(frames ? count * 4 : 0, 0x11));
    };
    Snapshot snapshot;
    EXPECT_EQ(rejection(packet(array.limit), &snapshot), "");
    // The minimal directory holds one source, one value, one reply and no frame. Filling frames
    // leaves three other entries, 16 + 3 = 19; filling sources replaces the one there and leaves
    // two, 10000 + 2 = 10002.
    EXPECT_EQ(snapshot.sources.size() + snapshot.values.size() + snapshot.frames.size() +
                  snapshot.replies.size(),
              array.limit + (frames ? 3 : 2));  // the other arrays of the minimal directory
    EXPECT_EQ(rejection(packet(array.limit + 1)), array.message);

    EXPECT_EQ(rejection(packetOf(withoutKey(minimalDirectory(), array.key))), array.message);
    // An object that contains an array and a string that looks like one are refused as well, so
    // the check is on the kind of the node itself.
    for (const char* other_kind : {"{}", "{\"a\":[]}", "\"[]\"", "3", "true"}) {
      SCOPED_TRACE(other_kind);
      EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), array.key, other_kind))),
                array.message);
    }
  }
}

// The whole text must be digits. stoull alone would stop at the letter in "3a" and wrap "-1"
// around to a huge number, so the format has to be checked apart from the conversion. The value
// 18446744073709551616 is 2^64: it passes as digits and is refused for its range, with another
// message.
TEST(Snapshot, DecimalTextKeys) {
  struct Case {
    const char* name;
    std::string key;
    std::string value;
    std::string message;
  } cases[] = {
      {"epoch letters", "epoch", "\"3a\"", "编号格式错误"},
      {"epoch as a number", "epoch", "7", "编号格式错误"},
      {"epoch too large", "epoch", "\"18446744073709551616\"", "stoull argument out of range"},
      {"stamp empty", "stamp", "\"\"", "编号格式错误"},
      {"stamp signed", "stamp", "\"-1\"", "编号格式错误"},
      {"client_session exponent", "client_session", "\"1e3\"", "编号格式错误"},
      {"reply id letters", "replies", R"([{"id":"3a","accepted":1,"message":""}])", "编号格式错误"},
      {"reply without id", "replies", R"([{"accepted":1}])", "编号格式错误"},
      {"frame without cycle", "frames", R"([{"width":1,"height":1}])", "编号格式错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 4 bytes are the pixels of the 1x1 frame in the last row, whose only fault is then the
    // missing cycle. In the other rows they are surplus, yet the number is what gets reported, so
    // it is checked before leftover payload.
    EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), c.key, c.value), {1, 2, 3, 4})),
              c.message);
  }
  for (const char* key : {"epoch", "stamp", "client_session"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(rejection(packetOf(withoutKey(minimalDirectory(), key))), "编号格式错误");
  }
  Snapshot snapshot;
  // 2^64 - 1, the largest value that fits in uint64_t, is still accepted.
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "epoch", "\"18446744073709551615\"")),
                      &snapshot),
            "");
  EXPECT_EQ(snapshot.epoch, 18446744073709551615u);
}

TEST(Snapshot, TextsUpTo4095BytesPassTheReader) {
  // The text limit is 4096 bytes, but OpenCV's reader itself refuses a string of
  // 4096 bytes or more with its own message, before the limit is looked at.
  Snapshot snapshot;
  const std::string longest(4095, 'p');
  EXPECT_EQ(
      rejection(packetOf(withKey(minimalDirectory(), "project", "\"" + longest + "\"")), &snapshot),
      "");
  EXPECT_EQ(snapshot.project, longest);
  for (size_t size : {4096, 4097}) {
    SCOPED_TRACE(size);
    const std::string text = "\"" + std::string(size, 'p') + "\"";
    // The same text is tried at the top level and inside entries of three arrays, since the
    // reader's bound applies to a string wherever it stands.
    for (const Directory& directory :
         {withKey(minimalDirectory(), "project", text),
          withKey(minimalDirectory(), "sources", "[{\"name\":" + text + "}]"),
          withKey(minimalDirectory(), "values", "[{\"label\":" + text + "}]"),
          withKey(minimalDirectory(), "replies", "[{\"id\":\"1\",\"message\":" + text + "}]")}) {
      const std::string reason = rejection(packetOf(directory));
      EXPECT_NE(reason.find("string is too long"), std::string::npos) << reason;
      // Keeps the reason short: it may not drag the oversized text along.
      EXPECT_LT(reason.size(), 200u);
    }
  }
}

// Kinds 0 to 2 are accepted, and a missing one counts as 0. The value must be finite: 1e999 is too
// large for a double and is refused just like a written infinity. A value or kind of the wrong
// JSON type is no error and reads as 0, so "12" gives 0 and not 12.
TEST(Snapshot, ValueRules) {
  struct Case {
    const char* name;
    std::string entry;
    std::string message;
    // This column and the next are compared for accepted rows only; in refused rows the zeros have
    // no meaning.
    int32_t value_kind;
    double value;
  } cases[] = {
      {"kind -1", R"({"key":"k","value_kind":-1})", "参数类型无效", 0, 0},
      {"kind 3", R"({"key":"k","value_kind":3})", "参数类型无效", 0, 0},
      {"kind 2", R"({"key":"k","value_kind":2,"text":"{}"})", "", 2, 0},
      {"kind missing", R"({"key":"k","value":4})", "", 0, 4},
      {"NaN", R"({"key":"k","value":.Nan})", "视觉数值无效", 0, 0},
      {"infinity", R"({"key":"k","value":.Inf})", "视觉数值无效", 0, 0},
      {"minus infinity", R"({"key":"k","value":-.Inf})", "视觉数值无效", 0, 0},
      {"overflow", R"({"key":"k","value":1e999})", "视觉数值无效", 0, 0},
      {"kind checked before the value", R"({"value":.Nan,"value_kind":5})", "参数类型无效", 0, 0},
      {"value as a string", R"({"key":"k","value":"12"})", "", 0, 0},
      {"value as an object", R"({"key":"k","value":{"a":1}})", "", 0, 0},
      {"kind as a string", R"({"key":"k","value_kind":"1","value":-2.5})", "", 0, -2.5},
      {"integer value", R"({"key":"k","value":-3})", "", 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot snapshot;
    EXPECT_EQ(
        rejection(packetOf(withKey(minimalDirectory(), "values", "[" + c.entry + "]")), &snapshot),
        c.message);
    if (c.message.empty()) {
      // Fatal, because the lines below index the first value.
      ASSERT_EQ(snapshot.values.size(), 1u);
      EXPECT_EQ(snapshot.values[0].value_kind, c.value_kind);
      EXPECT_EQ(snapshot.values[0].value, c.value);
    }
  }
}

// The reader keeps repeated members; the first of each name is the one read.
TEST(Snapshot, TheFirstOfRepeatedMembersCounts) {
  // The repeated members would be refused if they were read: 7 is no valid kind and a source may
  // not have flow -1. A parser that took the last member would therefore fail at the first check
  // below.
  Directory directory =
      withKey(minimalDirectory(), "values",
              R"([{"key":"k","value":4,"value_kind":1,"key":"other","value":5,"value_kind":7}])");
  directory = withKey(directory, "sources", R"([{"flow":2,"name":"a","flow":-1,"name":"b"}])");
  Snapshot snapshot;
  ASSERT_EQ(rejection(packetOf(directory), &snapshot), "");
  ASSERT_EQ(snapshot.values.size(), 1u);
  EXPECT_EQ(snapshot.values[0].key, "k");
  EXPECT_EQ(snapshot.values[0].value, 4);
  EXPECT_EQ(snapshot.values[0].value_kind, 1);
  ASSERT_EQ(snapshot.sources.size(), 1u);
  EXPECT_EQ(snapshot.sources[0].flow, 2);
  EXPECT_EQ(snapshot.sources[0].name, "a");
}

// A member of the wrong kind falls back to 0, false or empty text and does not refuse the packet.
// An entry that is no object still counts, with all its members missing, so three array elements
// give three sources.
TEST(Snapshot, NodesOfTheWrongKindReadAsMissing) {
  Directory directory = minimalDirectory();
  directory = withKey(directory, "project", "5");
  directory = withKey(directory, "sources", R"([{"flow":"1","node":[2],"name":7}, 5, "x"])");
  directory = withKey(directory, "values",
                      R"([{"key":1,"label":{},"valid":"1","writable":true,"text":2.5}, [], "v"])");
  directory = withKey(directory, "replies", R"([{"id":"4","accepted":"1","message":["m"]}])");
  Snapshot snapshot;
  ASSERT_EQ(rejection(packetOf(directory), &snapshot), "");
  EXPECT_EQ(snapshot.project, "");
  ASSERT_EQ(snapshot.sources.size(), 3u);
  for (const ImageSource& source : snapshot.sources) {
    EXPECT_EQ(source.flow, 0);
    EXPECT_EQ(source.node, 0);
    EXPECT_EQ(source.name, "");
  }
  ASSERT_EQ(snapshot.values.size(), 3u);
  // A JSON true counts as set, while the string "1" given for valid does not.
  EXPECT_TRUE(snapshot.values[0].writable);
  for (const LiveValue& value : snapshot.values) {
    EXPECT_EQ(value.key, "");
    EXPECT_EQ(value.label, "");
    EXPECT_EQ(value.value, 0);
    EXPECT_FALSE(value.valid);
    EXPECT_EQ(value.text, "");
  }
  ASSERT_EQ(snapshot.replies.size(), 1u);
  EXPECT_FALSE(snapshot.replies[0].accepted);
  EXPECT_EQ(snapshot.replies[0].message, "");

  // An entry that is not an object has no id or cycle.
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "replies", "[3]"))), "编号格式错误");
  // This entry has no width or height either, but the reason is about the number, so the cycle is
  // checked before the size.
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "frames", "[[1]]"))), "编号格式错误");
}

// Fractions and out-of-range numbers are converted, not refused: 2.4 becomes 2 and 1e300 is held
// at the largest int32_t, 2147483647. Flags may be JSON booleans as well as 0 and 1.
TEST(Snapshot, NumbersReadAsIntegers) {
  Directory directory = withKey(minimalDirectory(), "sources", R"([{"flow":2.4,"node":1e300}])");
  directory = withKey(directory, "values", R"([{"valid":false,"writable":true}])");
  directory = withKey(directory, "replies", R"([{"id":"1","accepted":true}])");
  Snapshot snapshot;
  ASSERT_EQ(rejection(packetOf(directory), &snapshot), "");
  EXPECT_EQ(snapshot.sources[0].flow, 2);
  EXPECT_EQ(snapshot.sources[0].node, 2147483647);
  EXPECT_FALSE(snapshot.values[0].valid);
  EXPECT_TRUE(snapshot.values[0].writable);
  EXPECT_TRUE(snapshot.replies[0].accepted);

  // At the low end the converted number must stay negative, so the packet is refused by the rule
  // for sources and does not slip through as some wrapped positive number.
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "sources", R"([{"flow":-1e300}])"))),
            "图像来源编号无效");
}

TEST(Snapshot, SourceNumbersMayNotBeNegativeButFrameNumbersMay) {
  // The member left out reads as 0, which is allowed, so the negative one alone causes the
  // refusal.
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "sources", R"([{"flow":-1}])"))),
            "图像来源编号无效");
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "sources", R"([{"node":-1}])"))),
            "图像来源编号无效");

  Snapshot snapshot;
  const std::string frames = R"([{"flow":-1,"node":-7,"width":1,"height":1,"cycle":"5"}])";
  ASSERT_EQ(
      rejection(packetOf(withKey(minimalDirectory(), "frames", frames), {1, 2, 3, 4}), &snapshot),
      "");
  EXPECT_EQ(snapshot.frames[0].flow, -1);
  EXPECT_EQ(snapshot.frames[0].node, -7);
  EXPECT_EQ(snapshot.frames[0].cycle, 5u);
}

// Frames use up exactly width * height * 4 bytes each, and the payload must come out even: 2x2
// needs 16, so 15 is missing data and 17 is surplus. Sides run from 1 to 2048. The row with height
// 2049 brings its full 8196 bytes, so its size is the only fault. Two 2x2 frames need 32 bytes;
// with 31 the first takes 16 and the second finds 15.
TEST(Snapshot, FramePayloads) {
  struct Case {
    const char* name;
    std::string frames;
    size_t payload;
    std::string message;
  } cases[] = {
      {"2x2 with 16 bytes", repeated(frameEntry(2, 2), 1), 16, ""},
      {"2x2 with 15 bytes", repeated(frameEntry(2, 2), 1), 15, "图像载荷缺失"},
      {"2x2 with 17 bytes", repeated(frameEntry(2, 2), 1), 17, "视觉数据包存在多余载荷"},
      {"payload without frames", "[]", 1, "视觉数据包存在多余载荷"},
      {"width 0", repeated(frameEntry(0, 1), 1), 0, "图像尺寸无效"},
      {"height 2049", repeated(frameEntry(1, 2049), 1), 2049 * 4, "图像尺寸无效"},
      {"width as text", R"([{"width":"2","height":2,"cycle":"1"}])", 16, "图像尺寸无效"},
      {"largest", repeated(frameEntry(2048, 2048), 1), 2048 * 2048 * 4, ""},
      {"second frame short", repeated(frameEntry(2, 2), 2), 31, "图像载荷缺失"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "frames", c.frames),
                                 std::vector<uint8_t>(c.payload, 0x22))),
              c.message);
  }
}

TEST(Snapshot, FramesTakeTheirPixelsInArrayOrder) {
  const std::string frames =
      "[" + frameEntry(1, 1, "\"10\"") + "," + frameEntry(2, 1, "\"11\"") + "]";
  std::vector<uint8_t> payload(12);
  // Bytes count up from 1, so a pixel value tells its offset: the 1x1 frame must get 1 to 4 and
  // the 2x1 frame the next eight, 5 to 12.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> packet = packetOf(withKey(minimalDirectory(), "frames", frames), payload);

  Snapshot snapshot;
  ASSERT_EQ(rejection(packet, &snapshot), "");
  packet.assign(packet.size(), 0);  // the frames own their pixels
  ASSERT_EQ(snapshot.frames.size(), 2u);
  EXPECT_EQ(snapshot.frames[0].width, 1);
  EXPECT_EQ(snapshot.frames[0].cycle, 10u);
  EXPECT_EQ(snapshot.frames[0].pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(snapshot.frames[1].width, 2);
  EXPECT_EQ(snapshot.frames[1].height, 1);
  EXPECT_EQ(snapshot.frames[1].cycle, 11u);
  EXPECT_EQ(snapshot.frames[1].pixels, (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12}));
}

// The link gives its read buffer up: the largest frame keeps it, the others copy.
TEST(Snapshot, TakingThePacketGivesTheLargestFrameItsStorage) {
  const std::string frames =
      "[" + frameEntry(1, 1, "\"10\"") + "," + frameEntry(2, 1, "\"11\"") + "]";
  std::vector<uint8_t> payload(12);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> packet = packetOf(withKey(minimalDirectory(), "frames", frames), payload);
  // Taken before the call, which empties the packet.
  const uint8_t* storage = packet.data();

  Snapshot snapshot;
  std::string reason = "old";
  ASSERT_TRUE(parseSnapshotTakingPacket(&packet, &snapshot, &reason));
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(packet.empty());
  ASSERT_EQ(snapshot.frames.size(), 2u);
  EXPECT_EQ(snapshot.frames[0].pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(snapshot.frames[1].pixels, (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12}));
  // Equal addresses prove that the allocation was handed over and not copied. The frame's bytes
  // lay behind the length, the directory and the first frame's 4 bytes, yet now begin at the start
  // of the buffer, so they were shifted down inside it.
  EXPECT_EQ(snapshot.frames[1].pixels.data(), storage);
  EXPECT_EQ(snapshot.frames[0].cycle, 10u);

  // Refused: the packet stays as it was, and so does the snapshot.
  std::vector<uint8_t> broken =
      packetOf(withKey(minimalDirectory(), "frames", frames), std::vector<uint8_t>(13, 7));
  // The 13 payload bytes are one more than the 4 + 8 that the frames use. Comparing with a copy
  // shows that the buffer is not touched before that count has passed.
  const std::vector<uint8_t> copy = broken;
  EXPECT_FALSE(parseSnapshotTakingPacket(&broken, &snapshot, &reason));
  EXPECT_EQ(reason, "视觉数据包存在多余载荷");
  EXPECT_EQ(broken, copy);
  // The refused payload is all 7s, so pixels leaking from it would show here.
  EXPECT_EQ(snapshot.frames[1].pixels, (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(Snapshot, RejectionLeavesThePreviousSnapshotAlone) {
  Snapshot snapshot;
  ASSERT_EQ(rejection(packetOf(minimalDirectory()), &snapshot), "");

  // Values that parse, then a frame whose pixels are missing.
  Directory broken = withKey(minimalDirectory(), "epoch", "\"8\"");
  broken = withKey(broken, "values", R"([{"key":"other","value":1},{"key":"third"}])");
  // A 4x4 frame needs 64 bytes. The new epoch and both values are fine by themselves, so a parser
  // that filled the caller's snapshot as it went could leave them behind when the frame fails.
  broken = withKey(broken, "frames", repeated(frameEntry(4, 4), 1));
  std::string reason;
  // One byte short of 64.
  EXPECT_FALSE(parseSnapshot(packetOf(broken, std::vector<uint8_t>(63)), &snapshot, &reason));
  EXPECT_EQ(reason, "图像载荷缺失");
  EXPECT_EQ(snapshot.epoch, 7u);
  ASSERT_EQ(snapshot.values.size(), 1u);
  EXPECT_EQ(snapshot.values[0].key, "area");
  EXPECT_EQ(snapshot.replies.size(), 1u);

  // A later success replaces everything and empties the reason.
  ASSERT_TRUE(parseSnapshot(packetOf(broken, std::vector<uint8_t>(64)), &snapshot, &reason));
  EXPECT_EQ(reason, "");
  EXPECT_EQ(snapshot.epoch, 8u);
  // Two and not three: the earlier value is replaced, not added to.
  EXPECT_EQ(snapshot.values.size(), 2u);
  EXPECT_EQ(snapshot.frames.size(), 1u);
}

TEST(Snapshot, FramingAndReaderFailuresBecomeReasons) {
  // Too short to hold even the 4-byte length.
  EXPECT_EQ(rejection({1, 2, 3}), "本机数据包长度无效");
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "protocol", "2"))),
            "视觉连接协议不兼容");
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "kind", "\"request\""))),
            "视觉连接协议不兼容");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The nesting bound covers keys that the snapshot has no field for, too. A reader that recursed
  // through 100000 levels could run out of stack.
  EXPECT_EQ(rejection(packetOf(withKey(minimalDirectory(), "extra", deep))),
            "视觉数据目录嵌套过深");
  const std::string unreadable =
      rejection(packetOf(withKey(minimalDirectory(), "extra", "[1,null]")));
  // The wording of this reason is left open; it only has to exist and stay short.
  EXPECT_NE(unreadable, "");
  EXPECT_LT(unreadable.size(), 200u);
}

TEST(Snapshot, EscapedTextReadsLikeItsRawTwin) {
  const Directory raw = withKey(
      withKey(minimalDirectory(), "project", "\"检测/工程 😀\""), "values",
      R"([{"key":"面积","label":"<a&b>","value":1,"valid":1,"writable":0,"value_kind":1,"text":"x\"y"}])");
  const Directory escaped = withKey(
      withKey(minimalDirectory(), "project", R"("\u68c0\u6d4b\/\u5de5\u7a0b \ud83d\ude00")"),
      "values",
      R"([{"key":"\u9762\u79ef","label":"\u003ca\u0026b\u003e","value":1,"valid":1,"writable":null,"value_kind":1,"text":"x\u0022y"}])");
  Snapshot from_raw;
  Snapshot from_escaped;
  ASSERT_EQ(rejection(packetOf(raw), &from_raw), "");
  ASSERT_EQ(rejection(packetOf(escaped), &from_escaped), "");
  // Compared with a literal first, since two equally wrong results would still match each other.
  EXPECT_EQ(from_escaped.project, "检测/工程 😀");
  EXPECT_EQ(from_escaped.project, from_raw.project);
  ASSERT_EQ(from_escaped.values.size(), 1u);
  EXPECT_EQ(from_escaped.values[0].key, from_raw.values[0].key);
  EXPECT_EQ(from_escaped.values[0].label, "<a&b>");
  EXPECT_EQ(from_escaped.values[0].text, "x\"y");
  EXPECT_EQ(from_escaped.values[0].writable, from_raw.values[0].writable);
}

// OpenCV's reader decodes a string that begins with "$base64$" as Base64, and
// never returns from some such strings: they reach it carried and read back as
// they were written, wherever they stand in the directory.
TEST(Snapshot, TextsInTheReadersBase64FormReadAsWritten) {
  const std::string base64 = "$base64$" + std::string(40, 'A');
  const std::string carrier = "\x01$base64$x";
  const Directory directory =
      withKey(withKey(minimalDirectory(), "project", "\"" + base64 + "\""), "values",
              "[{\"key\":\"" + base64 + "\",\"label\":\"" + carrier +
                  R"(","value":1,"valid":1,"writable":1,"value_kind":0,"text":"\u0024base64$"}])");
  Snapshot snapshot;
  ASSERT_EQ(rejection(packetOf(directory), &snapshot), "");
  EXPECT_EQ(snapshot.project, base64);
  ASSERT_EQ(snapshot.values.size(), 1u);
  EXPECT_EQ(snapshot.values[0].key, base64);
  EXPECT_EQ(snapshot.values[0].label, carrier);
  EXPECT_EQ(snapshot.values[0].text, "$base64$");
  // The reader ends a key at its first quote, escaped or not: the value after it
  // is one of that key.
  const std::string head = textOf(minimalDirectory());
  // Cutting the closing brace lets a member be added by hand. By JSON rules the escaped quote
  // would belong to the key, and the Base64 text would then stand outside any string; for the
  // reader the key ends there and the text is its value.
  EXPECT_EQ(rejection(packetOf(head.substr(0, head.size() - 1) + ",\"x\\\":\"" + base64 + "\"}")),
            "");

  // Carried, the longest such text is one byte shorter than any other.
  const std::string longest = "$base64$" + std::string(4086, 'A');
  // 8 marker bytes and 4086 letters make 4094. Carrying adds one byte and reaches the reader's
  // 4095; one letter more makes 4096 and is refused, although a plain text of 4095 passes.
  ASSERT_EQ(
      rejection(packetOf(withKey(minimalDirectory(), "project", "\"" + longest + "\"")), &snapshot),
      "");
  EXPECT_EQ(snapshot.project, longest);
  const std::string too_long =
      rejection(packetOf(withKey(minimalDirectory(), "project", "\"" + longest + "A\"")));
  EXPECT_NE(too_long.find("string is too long"), std::string::npos) << too_long;

  // Refused, never decoded: unterminated, or before something the reader refuses.
  for (const std::string& text : {
           head.substr(0, head.size() - 1) + ",\"x\":\"" + base64,
           textOf(withKey(minimalDirectory(), "extra", "[\"" + base64 + "\",null]")),
           textOf(withKey(minimalDirectory(), "extra", "[\"" + base64 + "\",\"\\ud800\"]")),
       }) {
    SCOPED_TRACE(text);
    // Only some reason is required. If such a text did reach the decoder, the test could hang here
    // instead of failing.
    EXPECT_NE(rejection(packetOf(text)), "");
  }
}

}  // namespace
}  // namespace bridge
