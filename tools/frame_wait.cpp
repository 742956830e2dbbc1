/*
 * Looks up preview frames in a snapshot and polls the link until a wanted one appears or time runs
 * out.
 */
#include "tools/frame_wait.h"

#include <vector>

namespace tools {

const bridge::PreviewFrame* findFrame(const bridge::Snapshot& snapshot, int32_t flow,
                                      int32_t node) {
  for (const bridge::PreviewFrame& candidate : snapshot.frames) {
    if (candidate.flow == flow && candidate.node == node) return &candidate;
  }
  return nullptr;
}

FrameWait waitForFrame(bridge::VisionLink& link, const bridge::ViewRequest& view,
                       int32_t timeout_ms) {
  const std::vector<bridge::ViewRequest> views{view};
  // Widened before multiplying: 3000000 ms is 3000000000 µs, too much for 32 bits.
  const int64_t deadline = link.clock.monotonic_microseconds() + int64_t{timeout_ms} * 1000;
  FrameWait wait;
  for (;;) {
    link.poll(views);
    wait.connected = link.isConnected();
    // Looked up anew after each poll, since an earlier pointer may no longer hold.
    wait.frame = wait.connected ? findFrame(link.snapshot, view.flow, view.node) : nullptr;
    if (wait.frame != nullptr) return wait;
    link.clock.sleep_milliseconds(bridge::kRefreshSleepMs);
    // Tested after polling, so even a timeout of 0 polls once.
    if (link.clock.monotonic_microseconds() >= deadline) return wait;
  }
}

}  // namespace tools
