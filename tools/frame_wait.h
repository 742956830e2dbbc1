// vision_get_image's wait: the link is polled until a snapshot carries the frame
// of the wanted view, not merely until it is connected. Asking for a view and
// the application's publishing it take a request and a snapshot, so a call that
// stopped at "connected" would miss the picture it just asked for.
#pragma once

#include <cstdint>

#include "bridge/vision_link.h"

namespace tools {

struct FrameWait {
  bool connected = false;                       // at the last poll cycle
  const bridge::PreviewFrame* frame = nullptr;  // in link.snapshot, until the next poll
};

// The first frame of `snapshot` for `flow` and `node`, or nullptr.
const bridge::PreviewFrame* findFrame(const bridge::Snapshot& snapshot, int32_t flow, int32_t node);

// Runs poll cycles wanting `view` (55 ms apart, as refresh does) until the link
// is connected and its snapshot carries a frame for the view, or `timeout_ms`
// has passed. Without an application it takes as long as refresh.
FrameWait waitForFrame(bridge::VisionLink& link, const bridge::ViewRequest& view,
                       int32_t timeout_ms);

}  // namespace tools
