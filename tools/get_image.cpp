#include "tools/get_image.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tools/arguments.h"
#include "tools/frame_wait.h"
#include "tools/image_item.h"
#include "tools/timing.h"

namespace tools {
namespace {

// A number argument truncated toward zero, never below `minimum`; huge values
// stop at the largest 32-bit integer.
int32_t readIndex(const cv::FileNode& arguments, const char* key, int32_t minimum) {
  const double value = readNumber(member(arguments, key), 0);
  if (value >= 2147483647.0) return 2147483647;
  if (value < minimum) return minimum;
  return static_cast<int32_t>(value);
}

std::string firstLine(int32_t flow, int32_t node, const bridge::PreviewFrame& frame) {
  return "flow=" + std::to_string(flow) + " node=" + std::to_string(node) +
         " cycle=" + std::to_string(frame.cycle);
}

// The frame as a PNG data URL on the text's second line. The PNG's Base64 is
// written as the answer goes out (ToolResult::text_base64_tail), never held
// beside the picture. The PNG is written into `read_buffer`, the link's, when it
// holds the pixels' size: in a stream of fresh frames it holds the storage of the
// frame before, whose pages are in use already, so the PNG needs no memory made
// afresh; the answer takes it, and the next read finds its storage free again.
ToolResult dataUrlResult(int32_t flow, int32_t node, const bridge::PreviewFrame& frame,
                         std::vector<uint8_t>& read_buffer) {
  // The pixels are borrowed: no poll cycle runs before the handler returns.
  const cv::Mat image(frame.height, frame.width, CV_8UC4,
                      const_cast<uint8_t*>(frame.pixels.data()));
  const size_t raw = frame.pixels.size();
  std::vector<uint8_t> png;
  if (read_buffer.capacity() >= raw) {
    png.swap(read_buffer);
    png.clear();
  }
  bool encoded = false;
  try {
    // Else room for the PNG of incompressible pixels up front: the encoder's output
    // is not copied as it grows, and pages are used only as it writes them.
    if (png.capacity() < raw) {
      png.reserve(raw + raw / 64 + static_cast<size_t>(frame.height) + 4096);
    }
    encoded = cv::imencode(".png", image, png);
  } catch (const cv::Exception&) {
    encoded = false;
  }
  // An empty data URL would read as an image that is not there.
  if (!encoded || png.empty()) return textResult("实时图 PNG 编码失败", true);

  ToolResult result = textResult(firstLine(flow, node, frame) + "\nimage=data:image/png;base64,");
  result.text_base64_tail = std::move(png);
  return result;
}

// --image-content: the first line (with the delivered size when the picture was
// scaled) and the picture as an image item, for the model to look at.
ToolResult imageItemResult(const ServerOptions& options, int32_t flow, int32_t node,
                           const bridge::PreviewFrame& frame) {
  const std::string failed =
      std::string("实时图 ") + formatName(options.image_format) + " 编码失败";
  ImageItem item;
  if (!encodeImageItem(frame, options.image_max_edge, options.image_format, &item)) {
    return textResult(failed, true);
  }
  std::string base64;
  if (!platform::appendBase64(item.bytes.data(), item.bytes.size(), &base64)) {
    return textResult(failed, true);
  }

  std::string text = firstLine(flow, node, frame);
  if (item.size.width != frame.width || item.size.height != frame.height) {
    text += " size=" + std::to_string(item.size.width) + "x" + std::to_string(item.size.height) +
            " original=" + std::to_string(frame.width) + "x" + std::to_string(frame.height);
  }
  ToolResult result = textResult(std::move(text));
  result.image_base64 = std::move(base64);
  result.image_mime_type = item.mime_type;
  return result;
}

}  // namespace

ToolResult getImage(ServerContext& context, const cv::FileNode& arguments) {
  const int32_t flow = readIndex(arguments, "flow", 1);
  const int32_t node = readIndex(arguments, "node", 0);

  bridge::VisionLink& link = context.link;
  const FrameWait wait =
      waitForFrame(link, bridge::ViewRequest{flow, node, ""}, kImageRefreshDeadlineMs);
  if (!wait.connected) return notConnectedResult(link);
  if (wait.frame == nullptr) {
    return textResult("尚未收到流程 " + std::to_string(flow) + " / 算子 " + std::to_string(node) +
                          " 的图像。请确认该算子已运行并产生图像。",
                      true);
  }
  if (context.options.image_content) {
    return imageItemResult(context.options, flow, node, *wait.frame);
  }
  return dataUrlResult(flow, node, *wait.frame, link.packet_buffer);
}

}  // namespace tools
