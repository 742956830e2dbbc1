#include "tools/get_image.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/arguments.h"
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

}  // namespace

ToolResult getImage(ServerContext& context, const cv::FileNode& arguments) {
  const int32_t flow = readIndex(arguments, "flow", 1);
  const int32_t node = readIndex(arguments, "node", 0);

  bridge::VisionLink& link = context.link;
  if (!link.refresh({bridge::ViewRequest{flow, node, ""}}, kImageRefreshDeadlineMs)) {
    return notConnectedResult(link);
  }

  const bridge::PreviewFrame* frame = nullptr;
  for (const bridge::PreviewFrame& candidate : link.snapshot.frames) {
    if (candidate.flow == flow && candidate.node == node) {
      frame = &candidate;
      break;
    }
  }
  if (frame == nullptr) {
    return textResult("尚未收到流程 " + std::to_string(flow) + " / 算子 " + std::to_string(node) +
                          " 的图像。请确认该算子已运行并产生图像。",
                      true);
  }

  // The pixels are borrowed: no poll cycle runs before the handler returns.
  const cv::Mat image(frame->height, frame->width, CV_8UC4,
                      const_cast<uint8_t*>(frame->pixels.data()));
  std::vector<uint8_t> png;
  bool encoded = false;
  try {
    encoded = cv::imencode(".png", image, png);
  } catch (const cv::Exception&) {
    encoded = false;
  }
  if (!encoded || png.empty()) return textResult("实时图 PNG 编码失败", true);

  // An empty data URL would read as an image that is not there.
  std::string base64 = platform::base64Encode(png.data(), png.size());
  if (base64.empty()) return textResult("实时图 PNG 编码失败", true);
  ToolResult result = textResult("flow=" + std::to_string(flow) + " node=" + std::to_string(node) +
                                 " cycle=" + std::to_string(frame->cycle) +
                                 "\nimage=data:image/png;base64," + base64);
  if (context.options.image_content) result.image_base64 = std::move(base64);
  return result;
}

}  // namespace tools
