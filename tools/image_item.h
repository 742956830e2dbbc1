// The picture that vision_get_image hands to the model with --image-content: the
// frame scaled down to the size vision models work at, without its alpha channel,
// encoded as JPEG or PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/snapshot.h"
#include "tools/server_options.h"

namespace tools {

constexpr int kImageItemJpegQuality = 85;

struct ImageSize {
  int32_t width = 0;
  int32_t height = 0;
};

struct ImageItem {
  std::vector<uint8_t> bytes;  // the encoded picture
  ImageSize size;              // its size in pixels
  const char* mime_type = "";  // "image/jpeg" or "image/png"
};

// `width` × `height` shrunk, aspect kept, so that the long side is at most
// `max_edge` (each side at least 1); unchanged when it already fits or when
// `max_edge` is 0. Never enlarges.
ImageSize scaledSize(int32_t width, int32_t height, int32_t max_edge);

// Scales `frame` (area interpolation) to scaledSize(..., max_edge), drops the
// alpha channel and encodes it in `format` into *item. False when the encoder
// fails or yields nothing.
bool encodeImageItem(const bridge::PreviewFrame& frame, int32_t max_edge, ImageFormat format,
                     ImageItem* item);

// "JPEG" or "PNG", for messages.
const char* formatName(ImageFormat format);

}  // namespace tools
