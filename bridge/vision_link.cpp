#include "bridge/vision_link.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/platform.h"

namespace bridge {

const char* const kWaitingText = "等待视觉程序连接";
const char* const kDisconnectedText = "视觉连接已断开，旧数据不可用于控制";
const char* const kProjectSwitchedText = "视觉工程已切换，旧命令已取消";
const char* const kRejectedPrefix = "视觉数据被拒绝: ";

uint64_t newSessionId() {
  uint8_t bytes[8] = {};
  if (!platform::randomBytes(bytes, sizeof bytes)) {
    throw std::runtime_error("无法生成本机连接会话");
  }
  uint64_t session = 0;
  for (int i = 7; i >= 0; --i) session = (session << 8) | bytes[i];
  return session == 0 ? 1 : session;
}

VisionLink::VisionLink(const std::filesystem::path& vision_directory, Clock clock_source,
                       LinkRole link_role)
    : snapshot_channel(openVisionChannel(VisionObject::snapshot_channel,
                                         directoryTag(vision_directory), ChannelUse::reads)),
      request_channel(link_role == LinkRole::client
                          ? openVisionChannel(VisionObject::request_channel,
                                              directoryTag(vision_directory), ChannelUse::writes)
                          : SharedChannel{}),
      server_lock(link_role == LinkRole::client ? ServerLock::open(directoryTag(vision_directory))
                                                : ServerLock{}),
      session(newSessionId()),
      clock(std::move(clock_source)),
      role(link_role) {}

namespace {

// The snapshot's frame with the largest storage; null without frames.
PreviewFrame* largestFrame(Snapshot& snapshot) {
  PreviewFrame* largest = nullptr;
  for (PreviewFrame& frame : snapshot.frames) {
    if (largest == nullptr || frame.pixels.capacity() > largest->pixels.capacity()) {
      largest = &frame;
    }
  }
  return largest;
}

// The storage of the snapshot's largest frame (its capacity), 0 without frames.
size_t largestFrameStorage(const Snapshot& snapshot) {
  size_t largest = 0;
  for (const PreviewFrame& frame : snapshot.frames) {
    largest = std::max(largest, frame.pixels.capacity());
  }
  return largest;
}

}  // namespace

void VisionLink::returnReadBuffer(std::vector<uint8_t> storage) {
  if (storage.capacity() <= packet_buffer.capacity()) return;
  storage.clear();
  packet_buffer.swap(storage);
}

size_t VisionLink::heldBytes() const {
  size_t bytes = packet_buffer.capacity();
  for (const PreviewFrame& frame : snapshot.frames) bytes += frame.pixels.capacity();
  return bytes;
}

bool VisionLink::isConnected() const {
  const uint64_t now = clock.tick();
  return snapshot.epoch != 0 && snapshot.stamp != 0 && now >= snapshot.stamp &&
         now - snapshot.stamp < kFreshnessMs;
}

void VisionLink::poll(const std::vector<ViewRequest>& wanted_views) {
  uint64_t now = clock.tick();
  // Before any reply is matched: a late reply counts only within its window.
  forgetWithdrawn(queue, now);

  // The most that the snapshot's pixels and the read buffer hold during the cycle.
  size_t held_most = heldBytes();
  if (snapshot_channel.readPacket(&packet_buffer, &seen_sequence)) {
    held_most = std::max(held_most, heldBytes());
    Snapshot parsed;
    std::string reason;
    // The largest frame takes the buffer's storage over instead of a copy.
    if (!parseSnapshotTakingPacket(&packet_buffer, &parsed, &reason)) {
      status_text = kRejectedPrefix + reason;
      last_rejection = status_text;  // status_text is overwritten while disconnected
    } else {
      last_rejection.clear();
      if (snapshot.epoch != 0 && parsed.epoch != snapshot.epoch) {
        status_text = kProjectSwitchedText;
        // The application refuses commands of another project: no reply to await.
        cancelAllCommands(queue, status_text, false);
      }
      // Replies count only when the application is answering this session.
      if (parsed.client_session == session) matchReplies(queue, parsed.replies, &status_text);
      std::swap(snapshot, parsed);  // `parsed` now holds the snapshot replaced
      // The largest frame storage of the snapshot replaced becomes the read
      // buffer when it is larger: the next packet of a stream of large frames is
      // then read into memory already in use, not into a buffer made afresh whose
      // pages the system must find and clear during the copy.
      if (PreviewFrame* largest = largestFrame(parsed)) {
        returnReadBuffer(std::move(largest->pixels));
      }
    }
  }

  if (!isConnected()) {
    snapshot.frames.clear();
    for (LiveValue& value : snapshot.values) value.valid = false;
    status_text = kDisconnectedText;
    // A stalled application may still act on what it read before it stalled.
    cancelAllCommands(queue, status_text, true);
  }
  // A large read buffer is kept only while the snapshot holds a frame as large:
  // after a small snapshot, or once the frames are dropped, it goes.
  const size_t largest_frame = largestFrameStorage(snapshot);
  if (packet_buffer.capacity() >
      std::max(kKeptPacketBufferBytes, largest_frame + largest_frame / 32)) {
    std::vector<uint8_t>().swap(packet_buffer);
  }
  if (heldBytes() + kReturnedPixelBytes <= held_most) platform::returnFreedMemory();

  timeOutCommands(queue, now, &status_text);
  trimEvents(queue);

  if (role == LinkRole::client && now - last_request_write >= kRequestIntervalMs) {
    if (turn_wait_ms) {
      // Reads go on without turns when the lock cannot be used at all.
      if (server_lock.take(clock, *turn_wait_ms) == TurnWait::busy) throw TurnNotGiven();
      turn_wait_ms.reset();  // held to the end of the call
      now = clock.tick();    // the wait for the turn took time
    }
    request_stamp = now;
    views = wanted_views;
    if (views.size() > kMaxViews) views.resize(kMaxViews);
    try {
      if (request_channel.writePacket(
              buildRequest(session, request_stamp, views, queue.commands))) {
        last_request_write = now;
      }
    } catch (const std::exception& error) {
      status_text = error.what();
    }
  }
}

bool VisionLink::refresh(std::vector<ViewRequest> wanted_views, int32_t timeout_ms) {
  const int64_t deadline = clock.monotonic_microseconds() + int64_t{timeout_ms} * 1000;
  for (;;) {
    poll(wanted_views);
    if (isConnected()) return true;
    clock.sleep_milliseconds(kRefreshSleepMs);
    if (clock.monotonic_microseconds() >= deadline) return false;
  }
}

uint64_t VisionLink::enqueueCommand(CommandAction action, int32_t flow, std::string key,
                                    double value, std::string text) {
  if (!isConnected()) {
    status_text = kNotConnectedCommandText;
    return 0;
  }
  // Only what the request writer carries is admitted: one command it cannot write
  // would stop every later request, views and other commands alike.
  if (queue.commands.size() >= kMaxCommands || flow < 0 || !std::isfinite(value) ||
      text.size() > kMaxTextBytes || !requestCarriesText(key) || !requestCarriesText(text)) {
    status_text = kCommandRefusedText;
    return 0;
  }
  PendingCommand command;
  command.epoch = snapshot.epoch;
  command.created = clock.tick();
  command.action = action;
  command.flow = flow;
  command.key = std::move(key);
  command.value = value;
  command.text = std::move(text);
  const uint64_t id = queue.enqueue(std::move(command));
  status_text = kCommandQueuedText;
  last_request_write = 0;  // the next cycle carries the command at once
  return id;
}

void VisionLink::withdrawCommand(uint64_t id) {
  if (!bridge::withdrawCommand(queue, id)) return;
  status_text = kCommandTimedOutText;
  last_request_write = 0;  // the next cycle writes a request without it
}

std::vector<CommandReply> VisionLink::takeEvents() { return queue.takeEvents(); }

}  // namespace bridge
