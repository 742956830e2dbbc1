/*
 * Publishes hand-built snapshots, calls one read tool by name and compares its text, structured
 * JSON or image with the expected result. Small builders make the values, snapshots and
 * single-colour frames, and most tests replace just the part of the demo snapshot they study. Time
 * moves when a test advances the fixture's clock, which is how a connection is made to go stale.
 * Images are decoded back to pixels, so size, channel order and alpha are checked instead of
 * encoded bytes. For image calls the request left for the application is read back as well.
 */
#include <gtest/gtest.h>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/tool_fixture.h"

namespace {

using bridge::LiveValue;
using bridge::Snapshot;
using test_support::demoSnapshot;

// Ends with the same status sentence that vision_status gives when disconnected, so a change to
// that wording affects both expectations.
const char* const kNotConnected =
    "Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 --vision-dir 指向 "
    "Lumetra.exe 所在目录。状态：视觉连接已断开，旧数据不可用于控制";

// The fixed label "L" keeps the expected lines short. The kind is left at its default, which the
// snapshot document shows as "number".
LiveValue number(std::string key, double value, bool valid = true, bool writable = false) {
  LiveValue v;
  v.key = std::move(key);
  v.label = "L";
  v.value = value;
  v.valid = valid;
  v.writable = writable;
  return v;
}

// The numeric value stays 0 and must not appear in the output. The kind is a plain integer so that
// a test can also pass one without a named constant.
LiveValue textual(std::string key, int32_t kind, std::string text) {
  LiveValue v = number(std::move(key), 0);
  v.value_kind = kind;
  v.text = std::move(text);
  return v;
}

Snapshot withValues(std::vector<LiveValue> values) {
  Snapshot snapshot = demoSnapshot(0, 0);
  snapshot.values = std::move(values);
  return snapshot;
}

// Keys and values follow the index (v0 = 0, v1 = 1), so the expected order is known; a count of 0
// gives a snapshot without values.
Snapshot manyValues(int count) {
  std::vector<LiveValue> values;
  for (int i = 0; i < count; ++i) values.push_back(number("v" + std::to_string(i), i));
  return withValues(values);
}

// Counts line ends, so the truncation note, which ends in a newline too, adds one to the number of
// value lines.
int countLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

class ReadTools : public test_support::ToolTest {};

// Nothing is published before the calls, so the tools meet a link that has never seen a snapshot.
TEST_F(ReadTools, EveryReadToolReportsADisconnectedApplication) {
  for (const char* tool :
       {"vision_list_flows", "vision_read_values", "vision_read_snapshot", "vision_get_image"}) {
    SCOPED_TRACE(tool);
    const tools::ToolResult result = call(tool);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, kNotConnected);
    EXPECT_FALSE(result.structured);
  }
}

TEST_F(ReadTools, StatusWithoutAnApplication) {
  const tools::ToolResult result = call("vision_status");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text,
            "connected=false\ncontrol_enabled=false\nproject=(none)\nflows=0\nepoch=0\n"
            "status=视觉连接已断开，旧数据不可用于控制");
}

TEST_F(ReadTools, StatusCountsFlowsAndKeepsTheLastStateWhenDisconnected) {
  Snapshot snapshot = demoSnapshot(0, 0);
  snapshot.sources.push_back({1, 0, "again"});  // duplicates count too
  publish(snapshot);
  // Control is a setting of the server and not part of the snapshot, so changing it after
  // publishing still shows in the next status.
  context.options.control_enabled = true;
  tools::ToolResult result = call("vision_status");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.text,
            "connected=true\ncontrol_enabled=true\nproject=Demo\nflows=3\nepoch=7\n"
            "status=等待视觉程序连接");

  // With no new snapshot for 2000 ms the link counts as disconnected. The call then fails, but
  // project, flow count and epoch are still those of the last snapshot.
  time.advance(2000);
  result = call("vision_status");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text,
            "connected=false\ncontrol_enabled=true\nproject=Demo\nflows=3\nepoch=7\n"
            "status=视觉连接已断开，旧数据不可用于控制");
}

TEST_F(ReadTools, ListFlowsInPublicationOrder) {
  Snapshot snapshot = demoSnapshot(0, 0);
  snapshot.project = "";
  // Flow 2 comes before flow 1 to show that nothing is sorted. The line break in the name is
  // passed through unescaped, so one source can take up two lines of output.
  snapshot.sources = {{2, 0, "B"}, {1, 5, "line\nbreak"}};
  publish(snapshot);
  const tools::ToolResult result = call("vision_list_flows");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.text, "工程：\n流程 2 / 算子 0：B\n流程 1 / 算子 5：line\nbreak\n");

  snapshot.project = "Demo";
  snapshot.sources.clear();
  time.advance(100);
  publish(snapshot);
  EXPECT_EQ(call("vision_list_flows").text, "工程：Demo\n");
}

// Numbers are written with six significant digits: 3.14159265 becomes 3.14159, 1234567 becomes
// 1.23457e+06 and 0.00001 becomes 1e-05. The writable mark appears only when set, and an empty
// text leaves two spaces before the bar.
TEST_F(ReadTools, ReadValuesFormatsEachKind) {
  publish(withValues({
      number("pi", 3.14159265),
      number("hundred", 100.0, false, true),
      number("big", 1234567.0),
      number("small", 0.00001),
      textual("code", bridge::kTextValue, "OK"),
      textual("json", bridge::kJsonValue, "{\"a\":1}"),
      textual("empty", bridge::kTextValue, ""),
  }));
  const tools::ToolResult result = call("vision_read_values");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.text,
            "pi = 3.14159 | L | 有效\n"
            "hundred = 100 | L | 无效 | 可写\n"
            "big = 1.23457e+06 | L | 有效\n"
            "small = 1e-05 | L | 有效\n"
            "code = OK | L | 有效\n"
            "json = {\"a\":1} | L | 有效\n"
            "empty =  | L | 有效\n");
}

// The filter is a case-sensitive substring of key or label. "area" finds AREA through its label,
// not its key, while "width" misses the key Width.
TEST_F(ReadTools, ReadValuesFiltersByKeyOrLabelExactly) {
  LiveValue upper = number("AREA", 1);
  upper.label = "面积 area";
  LiveValue other = number("Width", 2);
  other.label = "宽度";
  publish(withValues({upper, other}));
  struct Case {
    const char* filter;
    const char* expected;
  } cases[] = {
      {"area", "AREA = 1 | 面积 area | 有效\n"},
      {"宽", "Width = 2 | 宽度 | 有效\n"},
      {"width", "没有匹配的实时变量。\n"},
      {"", "AREA = 1 | 面积 area | 有效\nWidth = 2 | 宽度 | 有效\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(
        call("vision_read_values", std::string("{\"key_contains\":\"") + c.filter + "\"}").text,
        c.expected);
  }
}

// A filter that the JSON reader cannot carry is refused, never read as no filter
// (which would list every value); a null filter is no filter.
TEST_F(ReadTools, AFilterTheReaderCannotCarryIsRefused) {
  publish(withValues({number("a", 1)}));
  for (const char* tool : {"vision_read_values", "vision_read_snapshot"}) {
    SCOPED_TRACE(tool);
    // The filters are raw JSON with their own quotes, so the escapes are decoded by the tool's
    // reader and not by the C++ compiler.
    for (const char* filter :
         {R"("\u0000")", R"("a\u0000")", R"("$base64$YWJj")", R"("\u0001long-string:0")"}) {
      SCOPED_TRACE(filter);
      const tools::ToolResult result = call(tool, std::string("{\"key_contains\":") + filter + "}");
      EXPECT_TRUE(result.isError);
      EXPECT_EQ(
          result.text,
          "参数 key_contains 无效：文本含 U+0000，或以 U+0001 或 $base64$ 开头，无法原样读取。");
    }
    EXPECT_FALSE(call(tool, R"({"key_contains":null})").isError);
  }
  EXPECT_EQ(call("vision_read_values", R"({"key_contains":null})").text, "a = 1 | L | 有效\n");
}

TEST_F(ReadTools, ReadValuesLimitIsTruncatedAndClamped) {
  // 1100 values exceed the upper limit of 1000, so every case is cut and must end with the note.
  publish(manyValues(1100));
  // Fractions are dropped (2.9 gives 2), the result is held to 1 through 1000, and a limit that is
  // not a number falls back to 200. 1e300 fits no integer type, so it has to be bounded before it
  // is converted.
  struct Case {
    const char* arguments;
    int lines;  // value lines
    bool note;
  } cases[] = {
      {"{}", 200, true},
      {"{\"limit\":0}", 1, true},
      {"{\"limit\":-4}", 1, true},
      {"{\"limit\":2.9}", 2, true},
      {"{\"limit\":1000.7}", 1000, true},
      {"{\"limit\":5000}", 1000, true},
      {"{\"limit\":1e300}", 1000, true},
      {"{\"limit\":\"7\"}", 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string text = call("vision_read_values", c.arguments).text;
    EXPECT_EQ(countLines(text), c.lines + (c.note ? 1 : 0));
    // The note names the limit that was applied, not the one requested: asking for 5000 reports
    // 1000.
    const std::string note = "已达到返回上限 " + std::to_string(c.lines) + "。\n";
    EXPECT_EQ(text.substr(text.size() - note.size()), note);
  }
}

// Reaching the limit is not enough for the note. Three matches with a limit of 3 are complete;
// with a limit of 2 a further match exists and the note appears.
TEST_F(ReadTools, ReadValuesNoteOnlyWhenMoreMatchThanTheLimit) {
  publish(manyValues(3));
  EXPECT_EQ(call("vision_read_values", "{\"limit\":3}").text,
            "v0 = 0 | L | 有效\nv1 = 1 | L | 有效\nv2 = 2 | L | 有效\n");
  EXPECT_EQ(call("vision_read_values", "{\"limit\":2}").text,
            "v0 = 0 | L | 有效\nv1 = 1 | L | 有效\n已达到返回上限 2。\n");
  publish(withValues({}));
  EXPECT_EQ(call("vision_read_values").text, "没有匹配的实时变量。\n");
}

TEST_F(ReadTools, SnapshotDocument) {
  Snapshot snapshot = demoSnapshot(0, 0);
  snapshot.project = "P";
  snapshot.sources = {{1, 0, "N"}};
  LiveValue k = number("K", 12.5, true, false);
  snapshot.values = {k};
  publish(snapshot);
  // Read while the clock still stands where the snapshot was published, because the document must
  // carry that tick as its stamp.
  const uint64_t stamp = time.tick;
  const tools::ToolResult result = call("vision_read_snapshot");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.text, "已返回结构化本机快照；变量 1 项。");
  ASSERT_TRUE(result.structured);
  // The whole text is compared, so the order of the keys is fixed too, not just their values.
  EXPECT_EQ(*result.structured,
            "{\"apiVersion\":\"1.0\",\"connected\":true,\"applicationVersion\":\"0.4.73\","
            "\"project\":\"P\",\"epoch\":7,\"snapshotStamp\":" +
                std::to_string(stamp) +
                ",\"sources\":[{\"flowId\":1,\"nodeId\":0,\"name\":\"N\"}],\"values\":[{\"key\":"
                "\"K\",\"label\":\"L\",\"kind\":\"number\",\"valid\":true,\"writable\":false,"
                "\"value\":12.5}],\"truncated\":false}");
}

TEST_F(ReadTools, SnapshotDocumentKindsEscapingAndTruncation) {
  publish(manyValues(0));
  bridge::Snapshot& live = context.link.snapshot;
  // The result is dropped: this call takes the published snapshot into the link. With nothing new
  // published, the edits below are what the next call sees.
  call("vision_read_snapshot");
  // The largest 64-bit value must come out digit for digit; going through a double would round it.
  live.epoch = 18446744073709551615u;
  live.project = "";
  live.sources.clear();
  // Five values meet a limit of 4, so "e" is left out and truncated is true. JSON has no NaN, so
  // "c" must be written as null.
  live.values = {number("a", 0.1), number("b", 1234567.89), number("c", std::nan("")),
                 textual("d", bridge::kTextValue, "q\"b\\n\n"), textual("e", 5, "x")};
  const tools::ToolResult result = call("vision_read_snapshot", "{\"limit\":4}");
  ASSERT_TRUE(result.structured);
  const std::string& json = *result.structured;
  EXPECT_NE(json.find("\"project\":\"\",\"epoch\":18446744073709551615,"), std::string::npos);
  EXPECT_NE(json.find("\"sources\":[],"), std::string::npos);
  EXPECT_NE(json.find("\"value\":0.1}"), std::string::npos);
  EXPECT_NE(json.find("\"value\":1.23457e+06}"), std::string::npos);
  EXPECT_NE(json.find("\"value\":null}"), std::string::npos);
  EXPECT_NE(
      json.find("\"kind\":\"text\",\"valid\":true,\"writable\":false,\"text\":\"q\\\"b\\\\n\\n\"}"),
      std::string::npos);
  EXPECT_EQ(json.find("\"key\":\"e\""), std::string::npos);
  EXPECT_NE(json.find("],\"truncated\":true}"), std::string::npos);
  EXPECT_EQ(result.text, "已返回结构化本机快照；变量 4 项。");

  // An empty result because of the filter is not a truncation.
  const tools::ToolResult none = call("vision_read_snapshot", "{\"key_contains\":\"zzz\"}");
  EXPECT_NE(none.structured->find("\"values\":[],\"truncated\":false}"), std::string::npos);
  EXPECT_EQ(none.text, "已返回结构化本机快照；变量 0 项。");
}

// ---- vision_get_image ----

bridge::PreviewFrame frame(int32_t flow, int32_t node, int width, int height, uint8_t b, uint8_t g,
                           uint8_t r, uint8_t a) {
  // 42 is the cycle number that the expected texts repeat.
  bridge::PreviewFrame f{flow, node, width, height, 42, {}};
  // Pixels are four bytes in the order blue, green, red, alpha, with no padding between rows: a 2
  // by 3 frame holds 24 bytes.
  for (int i = 0; i < width * height; ++i) f.pixels.insert(f.pixels.end(), {b, g, r, a});
  return f;
}

// The PNG of a successful image result, decoded with its alpha channel.
cv::Mat decodedImage(const std::string& text) {
  const std::string marker = "\nimage=data:image/png;base64,";
  const size_t at = text.find(marker);
  // An empty matrix fails the callers' type check, so a missing image stops the test before any
  // pixel is read.
  if (at == std::string::npos) return cv::Mat();
  const std::string base64 = text.substr(at + marker.size());
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : base64) {
    if (c == '=') break;
    // Each character adds six bits, and a byte is taken from the top once eight are there: two
    // characters make 12 bits, so one byte goes out and four bits stay. Older bits remain above
    // them, but the cast to uint8_t cuts them off.
    bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  // The unchanged mode keeps a fourth channel; the default would convert to three and hide whether
  // alpha was written.
  return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

TEST_F(ReadTools, ImageOfARedFrameIsAnOpaqueRedPng) {
  Snapshot snapshot = demoSnapshot(0, 0);
  // Both frames have flow 1 and node 3 but differ in size and colour, so the decoded image tells
  // which was chosen.
  snapshot.frames = {frame(1, 3, 2, 3, 0, 0, 255, 255), frame(1, 3, 1, 1, 255, 0, 0, 255)};
  publish(snapshot);
  const tools::ToolResult result = call("vision_get_image", "{\"flow\":1,\"node\":3}");
  ASSERT_FALSE(result.isError) << result.text;
  EXPECT_EQ(result.text.rfind("flow=1 node=3 cycle=42\nimage=data:image/png;base64,", 0), 0u);
  // The first line is 22 characters long, so position 30 lies beyond its newline; the Base64 must
  // not be broken into lines.
  EXPECT_EQ(result.text.find('\n', 30), std::string::npos);
  EXPECT_FALSE(result.image_base64);

  const cv::Mat image = decodedImage(tools::wholeText(result));
  ASSERT_EQ(image.type(), CV_8UC4);
  ASSERT_EQ(image.cols, 2);  // the first matching frame
  ASSERT_EQ(image.rows, 3);
  // Row 2, column 1 is the last pixel. OpenCV orders channels as blue, green, red, alpha, so red
  // is the third number.
  EXPECT_EQ(image.at<cv::Vec4b>(2, 1), cv::Vec4b(0, 0, 255, 255));
}

// Flow is at least 1 and node at least 0. Fractions are dropped, 1e12 is held to the largest
// 32-bit integer, and the string "3" counts as no number, giving node 0.
TEST_F(ReadTools, ImageRequestClampsFlowAndNodeAndAsksForTheView) {
  publishDemo();
  struct Case {
    const char* arguments;
    int32_t flow;
    int32_t node;
  } cases[] = {
      {"{}", 1, 0},
      {"{\"flow\":0,\"node\":-1}", 1, 0},
      {"{\"flow\":-3,\"node\":4.7}", 1, 4},
      {"{\"flow\":2.9,\"node\":0}", 2, 0},
      {"{\"flow\":1e12,\"node\":\"3\"}", 2147483647, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    time.advance(100);
    publishDemo();
    const tools::ToolResult result = call("vision_get_image", c.arguments);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text, "尚未收到流程 " + std::to_string(c.flow) + " / 算子 " +
                               std::to_string(c.node) + " 的图像。请确认该算子已运行并产生图像。");
    // Although the call fails for lack of a frame, it must leave a request for that view, with the
    // same bounded numbers as in the message, so that the application can supply the image.
    test_support::ReceivedRequest request;
    ASSERT_TRUE(peer.readRequest(&request));
    ASSERT_EQ(request.views.size(), 1u);
    EXPECT_EQ(request.views[0].flow, c.flow);
    EXPECT_EQ(request.views[0].node, c.node);
    EXPECT_EQ(request.views[0].name, "");
  }
}

// Switches image results from a data URL in the text to a separate image item.
class ImageContent : public test_support::ToolTest {
 protected:
  ImageContent() { context.options.image_content = true; }
};

TEST_F(ImageContent, ReplacesTheDataUrlWithAJpegItemWithoutAlpha) {
  Snapshot snapshot = demoSnapshot(0, 0);
  snapshot.frames = {frame(1, 0, 1, 1, 10, 20, 30, 40)};
  publish(snapshot);
  const tools::ToolResult result = call("vision_get_image", "{\"flow\":1,\"node\":0}");
  ASSERT_FALSE(result.isError) << result.text;
  EXPECT_EQ(result.text, "flow=1 node=0 cycle=42");
  ASSERT_TRUE(result.image_base64);
  EXPECT_EQ(result.image_mime_type, "image/jpeg");
  // The helper expects the marker, so it is put in front of the bare Base64. Its "png" has no
  // effect, since imdecode recognises the format from the bytes.
  const cv::Mat image = decodedImage("\nimage=data:image/png;base64," + *result.image_base64);
  ASSERT_EQ(image.type(), CV_8UC3);
  const cv::Vec3b pixel = image.at<cv::Vec3b>(0, 0);
  // Channels 0, 1 and 2 should be 10, 20 and 30, the frame's colour without its alpha of 40
  // applied; the margin of 3 allows for JPEG's loss.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], (k + 1) * 10, 3);
}

}  // namespace
