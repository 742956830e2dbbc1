// vision_get_image's picture: the wait for the wanted view's frame, and with
// --image-content the scaled, re-encoded image item in place of the data URL.
#include <gtest/gtest.h>

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include "server/tool_dispatch.h"
#include "sim/pictures.h"
#include "support/tool_fixture.h"
#include "tools/frame_wait.h"
#include "tools/image_item.h"

namespace {

using bridge::PreviewFrame;
using bridge::Snapshot;
using test_support::demoSnapshot;

const char* const kNoImage = "尚未收到流程 1 / 算子 0 的图像。请确认该算子已运行并产生图像。";

std::vector<uint8_t> base64Decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const size_t at = alphabet.find(c);
    if (at == std::string::npos) return {};
    bits = (bits << 6) | static_cast<uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

cv::Mat decode(const std::string& base64) {
  return cv::imdecode(base64Decode(base64), cv::IMREAD_UNCHANGED);
}

PreviewFrame solidFrame(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  PreviewFrame f{1, 0, width, height, 42, {}};
  for (int i = 0; i < width * height; ++i) f.pixels.insert(f.pixels.end(), {b, g, r, a});
  return f;
}

// The simulator's camera picture: the demo scene's 320 x 240 view, or a 2048 x
// 2048 frame with the sensor noise of a real camera (sigma 2 grey levels).
PreviewFrame cameraFrame(int32_t width, int32_t height, double noise) {
  PreviewFrame frame{1, 0, width, height, 4711, {}};
  sim::PictureRequest picture;
  picture.flow = 1;
  picture.width = width;
  picture.height = height;
  picture.picture = sim::Picture::part;
  picture.noise = noise;
  picture.readings.cycle = frame.cycle;
  frame.pixels = sim::drawPicture(picture);
  return frame;
}

class ImageTool : public test_support::ToolTest {
 protected:
  void publishFrames(std::vector<PreviewFrame> frames) {
    Snapshot snapshot = demoSnapshot(0, 0);
    snapshot.frames = std::move(frames);
    publish(snapshot);
  }
};

TEST(ImageItem, ScaledSizeKeepsTheAspectAndNeverEnlarges) {
  struct Case {
    int32_t width, height, max_edge, expected_width, expected_height;
  } cases[] = {
      {2048, 2048, 1568, 1568, 1568},
      {2048, 1536, 1568, 1568, 1176},
      {1536, 2048, 1568, 1176, 1568},
      {320, 240, 1568, 320, 240},
      {1568, 100, 1568, 1568, 100},
      {2048, 2048, 0, 2048, 2048},
      {640, 480, 100, 100, 75},
      {2048, 1, 1568, 1568, 1},
      {1, 2048, 100, 1, 100},
      {2048, 3, 100, 100, 1},
      {1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                 std::to_string(c.max_edge));
    const tools::ImageSize size = tools::scaledSize(c.width, c.height, c.max_edge);
    EXPECT_EQ(size.width, c.expected_width);
    EXPECT_EQ(size.height, c.expected_height);
  }
}

// Without the option the result is the data URL, as it always was; with it the
// first line and a picture small enough for a host to pass to the model.
TEST_F(ImageTool, ContentWithAndWithoutTheOptionForTheDemoViewAndANoisyCameraFrame) {
  const PreviewFrame demo = cameraFrame(320, 240, 0);
  const PreviewFrame noisy = cameraFrame(2048, 2048, 2);
  struct Case {
    const char* name;
    const PreviewFrame* frame;
    bool image_content;
    std::string first_line;
    int width, height;        // of the delivered picture
    size_t max_base64_bytes;  // 0: no limit
  } cases[] = {
      {"demo, plain", &demo, false, "flow=1 node=0 cycle=4711", 320, 240, 0},
      {"noisy, plain", &noisy, false, "flow=1 node=0 cycle=4711", 2048, 2048, 0},
      {"demo, image content", &demo, true, "flow=1 node=0 cycle=4711", 320, 240, 30 * 1000},
      {"noisy, image content", &noisy, true,
       "flow=1 node=0 cycle=4711 size=1568x1568 original=2048x2048", 1568, 1568, 400 * 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.options.image_content = c.image_content;
    time.advance(100);
    publishFrames({*c.frame});
    const tools::ToolResult result = call("vision_get_image", R"({"flow":1,"node":0})");
    ASSERT_FALSE(result.isError) << result.text.substr(0, 200);
    cv::Mat picture;
    if (!c.image_content) {
      const std::string prefix = c.first_line + "\nimage=data:image/png;base64,";
      ASSERT_EQ(result.text.rfind(prefix, 0), 0u);
      EXPECT_FALSE(result.image_base64);
      picture = decode(tools::wholeText(result).substr(prefix.size()));
      EXPECT_EQ(picture.channels(), 4);
    } else {
      EXPECT_EQ(result.text, c.first_line);
      ASSERT_TRUE(result.image_base64);
      EXPECT_EQ(result.image_mime_type, "image/jpeg");
      EXPECT_LT(result.image_base64->size(), c.max_base64_bytes);
      picture = decode(*result.image_base64);
      EXPECT_EQ(picture.channels(), 3);
    }
    EXPECT_EQ(picture.cols, c.width);
    EXPECT_EQ(picture.rows, c.height);
  }
}

// A stream of fresh 2048 x 1024 frames, answered as the server answers: from the
// third on, the PNG is written into the link's read buffer (the storage of the
// frame before), and once the answer is out that storage is where the next frame
// is read. Each picture must still be its own frame's, the incompressible one
// (whose PNG outgrows that buffer) included.
TEST_F(ImageTool, EachFrameOfAStreamOfLargeFramesIsItsOwnPicture) {
  PreviewFrame noise{1, 0, 2048, 1024, 42, std::vector<uint8_t>(2048u * 1024u * 4u)};
  uint32_t state = 12345;
  for (uint8_t& byte : noise.pixels) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  const PreviewFrame frames[] = {
      solidFrame(2048, 1024, 10, 20, 30, 255), solidFrame(2048, 1024, 40, 50, 60, 255),
      solidFrame(2048, 1024, 70, 80, 90, 255), noise,
      solidFrame(2048, 1024, 1, 2, 3, 255),    solidFrame(2048, 1024, 4, 5, 6, 255),
  };
  std::ostream nowhere(nullptr);
  const uint8_t* returned = nullptr;  // the storage the last answer gave back
  int index = 0;
  for (const PreviewFrame& frame : frames) {
    SCOPED_TRACE(index++);
    time.advance(100);
    publishFrames({frame});
    tools::ToolResult result = call("vision_get_image", R"({"flow":1,"node":0})");
    // Read into the storage the last answer gave back: none made afresh.
    if (index >= 2) {
      EXPECT_EQ(context.link.snapshot.frames.at(0).pixels.data(), returned);
    }
    ASSERT_FALSE(result.isError) << result.text.substr(0, 200);
    const std::string prefix = "flow=1 node=0 cycle=42\nimage=data:image/png;base64,";
    ASSERT_EQ(result.text.rfind(prefix, 0), 0u);
    const cv::Mat picture = decode(tools::wholeText(result).substr(prefix.size()));
    const cv::Mat expected(1024, 2048, CV_8UC4, const_cast<uint8_t*>(frame.pixels.data()));
    ASSERT_EQ(picture.type(), expected.type());
    EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0);
    server::writeToolAnswer(context, nowhere, "1", std::move(result));
    // Never more than the frame, the storage kept for the next and the PNG's
    // growth past it.
    EXPECT_LE(context.link.heldBytes(), 4 * frame.pixels.size());
    EXPECT_GE(context.link.packet_buffer.capacity(), frame.pixels.size());
    returned = context.link.packet_buffer.data();
  }
}

TEST_F(ImageTool, PngKeepsTheColoursAndDropsTheAlpha) {
  context.options.image_content = true;
  context.options.image_format = tools::ImageFormat::png;
  // An alpha of 0, as cameras that leave the fourth byte unset send it.
  publishFrames({solidFrame(3, 2, 0, 0, 255, 0)});
  const tools::ToolResult result = call("vision_get_image", R"({"flow":1,"node":0})");
  ASSERT_FALSE(result.isError) << result.text;
  EXPECT_EQ(result.text, "flow=1 node=0 cycle=42");
  EXPECT_EQ(result.image_mime_type, "image/png");
  const cv::Mat picture = decode(*result.image_base64);
  ASSERT_EQ(picture.type(), CV_8UC3);
  EXPECT_EQ(picture.cols, 3);
  EXPECT_EQ(picture.rows, 2);
  EXPECT_EQ(picture.at<cv::Vec3b>(1, 2), cv::Vec3b(0, 0, 255));
}

TEST_F(ImageTool, MaxEdgeScalesWithAreaInterpolationAndZeroKeepsFullSize) {
  context.options.image_content = true;
  context.options.image_format = tools::ImageFormat::png;
  // Columns alternate black and white: area interpolation averages them to grey,
  // where picking pixels would keep black or white.
  PreviewFrame stripes = solidFrame(640, 480, 0, 0, 0, 255);
  for (size_t i = 0; i < stripes.pixels.size(); i += 8) {
    for (size_t k = 0; k < 3; ++k) stripes.pixels[i + k] = 255;
  }
  struct Case {
    int32_t max_edge;
    std::string text;
    int width, height;
  } cases[] = {
      {80, "flow=1 node=0 cycle=42 size=80x60 original=640x480", 80, 60},
      {0, "flow=1 node=0 cycle=42", 640, 480},
      {640, "flow=1 node=0 cycle=42", 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_edge);
    context.options.image_max_edge = c.max_edge;
    time.advance(100);
    publishFrames({stripes});
    const tools::ToolResult result = call("vision_get_image", R"({"flow":1,"node":0})");
    ASSERT_FALSE(result.isError) << result.text;
    EXPECT_EQ(result.text, c.text);
    const cv::Mat picture = decode(*result.image_base64);
    EXPECT_EQ(picture.cols, c.width);
    EXPECT_EQ(picture.rows, c.height);
    if (c.width == 80) {
      // Each pixel averages eight columns, four black and four white.
      const cv::Vec3b grey = picture.at<cv::Vec3b>(30, 40);
      EXPECT_NEAR(grey[0], 128, 1);
    }
  }
}

// ---- the wait for the wanted view ----

// The application as it behaves: it publishes a frame for a view only after a
// request has asked for it, `delay_ms` later, in a snapshot of its own.
class FirstImageCall : public test_support::ToolTest {
 protected:
  // Runs on every sleep of the link: reads the request and publishes.
  void answerViews(uint64_t delay_ms) {
    time.on_sleep = [this, delay_ms] {
      test_support::ReceivedRequest request;
      if (peer.readRequest(&request) && !request.views.empty() && asked_at == 0) {
        asked_at = time.tick;
      }
      Snapshot snapshot = demoSnapshot(0, 0);
      if (asked_at != 0 && time.tick >= asked_at + delay_ms) {
        snapshot.frames = {solidFrame(2, 2, 0, 0, 255, 255)};
      }
      publish(snapshot);
    };
  }

  uint64_t asked_at = 0;
};

TEST_F(FirstImageCall, SucceedsOnceTheApplicationPublishesTheView) {
  publish(demoSnapshot(0, 0));  // connected, and no frame yet
  answerViews(0);
  const tools::ToolResult result = call("vision_get_image", R"({"flow":1,"node":0})");
  ASSERT_FALSE(result.isError) << result.text;
  EXPECT_EQ(result.text.rfind("flow=1 node=0 cycle=42\nimage=data:image/png;base64,", 0), 0u);
  // The first cycle asked, the application answered during the first sleep.
  EXPECT_EQ(time.sleeps, 1);
}

TEST_F(FirstImageCall, WaitsUpToTheImageDeadline) {
  struct Case {
    uint64_t delay_ms;
    bool succeeds;
    int sleeps;
  } cases[] = {
      {300, true, 7},    // asked by the first sleep (55 ms), published at 385 ms
      {700, true, 14},   // published at 770 ms, seen before the 800 ms are up
      {800, false, 15},  // too late: fifteen sleeps of 55 ms, as refresh takes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay_ms);
    time.sleeps = 0;
    asked_at = 0;
    time.advance(2000);  // every earlier request has gone
    publish(demoSnapshot(0, 0));
    answerViews(c.delay_ms);
    const tools::ToolResult result = call("vision_get_image", R"({"flow":1,"node":0})");
    EXPECT_EQ(result.isError, !c.succeeds) << result.text;
    if (!c.succeeds) {
      EXPECT_EQ(result.text, kNoImage);
    }
    EXPECT_EQ(time.sleeps, c.sleeps);
  }
}

TEST_F(FirstImageCall, WithoutNewSnapshotsItWaitsAsLongAsRefresh) {
  publish(demoSnapshot(0, 0));
  // No further snapshot: still connected when the 800 ms are up, stale 2000 ms later.
  const tools::ToolResult result = call("vision_get_image", R"({"flow":1,"node":0})");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text, kNoImage);
  EXPECT_EQ(time.sleeps, 15);
  time.sleeps = 0;
  time.advance(2000);
  const tools::ToolResult stale = call("vision_get_image", R"({"flow":1,"node":0})");
  EXPECT_EQ(stale.text.rfind("Lumetra 未连接。", 0), 0u);
  EXPECT_EQ(time.sleeps, 15);
}

TEST(FrameWait, FindFrameTakesTheFirstMatch) {
  Snapshot snapshot = demoSnapshot(0, 0);
  snapshot.frames = {solidFrame(1, 1, 0, 0, 0, 0), solidFrame(2, 2, 0, 0, 0, 0)};
  snapshot.frames[0].node = 5;
  EXPECT_EQ(tools::findFrame(snapshot, 1, 0), &snapshot.frames[1]);
  EXPECT_EQ(tools::findFrame(snapshot, 1, 5), &snapshot.frames[0]);
  EXPECT_EQ(tools::findFrame(snapshot, 2, 0), nullptr);
}

}  // namespace
