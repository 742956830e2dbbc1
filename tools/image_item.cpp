#include "tools/image_item.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tools {

ImageSize scaledSize(int32_t width, int32_t height, int32_t max_edge) {
  const int32_t long_side = width > height ? width : height;
  if (max_edge <= 0 || long_side <= max_edge) return {width, height};
  // Rounded to the nearest pixel; the long side comes out at exactly max_edge.
  const auto shrink = [&](int32_t side) {
    const int64_t scaled = (int64_t{side} * max_edge + long_side / 2) / long_side;
    return static_cast<int32_t>(scaled < 1 ? 1 : scaled);
  };
  return {shrink(width), shrink(height)};
}

bool encodeImageItem(const bridge::PreviewFrame& frame, int32_t max_edge, ImageFormat format,
                     ImageItem* item) {
  try {
    // The pixels are borrowed: no poll cycle runs before the handler returns.
    const cv::Mat bgra(frame.height, frame.width, CV_8UC4,
                       const_cast<uint8_t*>(frame.pixels.data()));
    // Many cameras leave the fourth byte unset: as alpha it could hide the picture.
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    const ImageSize size = scaledSize(frame.width, frame.height, max_edge);
    if (size.width != frame.width || size.height != frame.height) {
      cv::Mat scaled;
      cv::resize(bgr, scaled, cv::Size(size.width, size.height), 0, 0, cv::INTER_AREA);
      bgr = scaled;
    }
    item->bytes.clear();
    bool encoded = false;
    if (format == ImageFormat::jpeg) {
      encoded =
          cv::imencode(".jpg", bgr, item->bytes, {cv::IMWRITE_JPEG_QUALITY, kImageItemJpegQuality});
      item->mime_type = "image/jpeg";
    } else {
      encoded = cv::imencode(".png", bgr, item->bytes);
      item->mime_type = "image/png";
    }
    item->size = size;
    return encoded && !item->bytes.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

const char* formatName(ImageFormat format) { return format == ImageFormat::jpeg ? "JPEG" : "PNG"; }

}  // namespace tools
