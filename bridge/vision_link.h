// The server's side of the bridge: both channels, the last accepted snapshot, the
// outgoing request (session, wanted views, queued commands) and the command
// outcomes. Nothing runs in the background: the link moves only while a tool
// runs a poll cycle or queues a command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/clock.h"
#include "bridge/command_queue.h"
#include "bridge/request.h"
#include "bridge/server_lock.h"
#include "bridge/shared_channel.h"
#include "bridge/snapshot.h"

namespace bridge {

constexpr uint64_t kFreshnessMs = 2000;
constexpr uint64_t kRequestIntervalMs = 50;
constexpr uint32_t kRefreshSleepMs = 55;
// Larger than any packet without frames (a 2 MiB directory): a read buffer beyond
// it is kept for the next packet only while the snapshot holds a frame as large
// (the storage of the frame it replaced, reused for a stream of large frames), or
// larger by at most a 32nd (an image answer's PNG of that frame, given back).
constexpr size_t kKeptPacketBufferBytes = 4u << 20;
// Freed memory goes back to the system when the pixels and the read buffer shrink
// by at least this much in a cycle (a small snapshot after a large one, frames
// dropped on a disconnection).
constexpr size_t kReturnedPixelBytes = 8u << 20;

extern const char* const kWaitingText;       // "等待视觉程序连接"
extern const char* const kDisconnectedText;  // "视觉连接已断开，旧数据不可用于控制"
extern const char* const kProjectSwitchedText;
extern const char* const kRejectedPrefix;  // "视觉数据被拒绝: "

// A client writes requests. An observer (the --check report) only reads snapshots:
// it opens no request objects and never replaces the request of a server that is
// using the region.
enum class LinkRole { client, observer };

struct VisionLink {
  SharedChannel snapshot_channel;
  SharedChannel request_channel;
  // Taken for each tool call's work with the link (a client's only): other
  // servers on this directory wait for their turn.
  ServerLock server_lock;
  Snapshot snapshot;  // the last accepted snapshot
  uint64_t session = 0;
  uint64_t request_stamp = 0;
  std::vector<ViewRequest> views;
  CommandQueue queue;  // carried by every request written
  uint64_t seen_sequence = 0;
  uint64_t last_request_write = 0;
  std::string status_text = kWaitingText;
  std::string last_rejection;  // why the last snapshot read was refused; empty once one is taken
  Clock clock;
  std::vector<uint8_t> packet_buffer;  // reused for every snapshot read
  LinkRole role = LinkRole::client;
  // Set while a call runs that takes its turn only when it comes to write a
  // request (TurnOnWrite): the longest wait for it then. Unset, a request is
  // written as it falls due: the caller holds the turn, or takes none.
  std::optional<uint32_t> turn_wait_ms;

  // Opens both channels for `vision_directory` (absolute). A channel that cannot
  // be opened leaves the link unable to connect. Throws std::runtime_error
  // "无法生成本机连接会话" when no session can be drawn.
  explicit VisionLink(const std::filesystem::path& vision_directory, Clock clock = systemClock(),
                      LinkRole role = LinkRole::client);
  VisionLink(const VisionLink&) = delete;
  VisionLink& operator=(const VisionLink&) = delete;

  // One poll cycle. `views` is used only when a request is written. Throws
  // TurnNotGiven when a request falls due under turn_wait_ms and another server
  // keeps the turn for the whole wait; nothing is written then.
  void poll(const std::vector<ViewRequest>& views);

  // The snapshot has an epoch and a stamp younger than 2000 ms on the tick.
  bool isConnected() const;

  // Polls until connected or `timeout_ms` has passed (at least one cycle, 55 ms
  // between cycles). True when connected.
  bool refresh(std::vector<ViewRequest> views, int32_t timeout_ms);

  // Queues a command for the vision application and returns its id; 0 when it is
  // refused: while not connected, when the queue is full or the arguments are
  // invalid. status_text says which.
  uint64_t enqueueCommand(CommandAction action, int32_t flow, std::string key, double value,
                          std::string text);

  // Takes the queued command `id` out unanswered (kept in queue.withdrawn), and
  // makes the next cycle write a request without it. Nothing happens when it is
  // not queued.
  void withdrawCommand(uint64_t id);

  // The command outcomes since the last call; leaves none behind.
  std::vector<CommandReply> takeEvents();

  // Storage a caller took from the read buffer and is done with (an answer's PNG,
  // written into it) becomes the read buffer again when it is the larger: the next
  // frame is read into pages in use already. The cycle's rule on large read
  // buffers applies to it as to any.
  void returnReadBuffer(std::vector<uint8_t> storage);

  // Bytes held by the read buffer and the snapshot's pixels.
  size_t heldBytes() const;
};

// A call whose request fell due while another server kept its turn for the
// whole wait: it ends having written nothing.
struct TurnNotGiven : std::runtime_error {
  TurnNotGiven() : std::runtime_error("另一个 varnix 正在使用与 Lumetra 的连接") {}
};

// For one call: its turn is taken when its first request falls due (a call that
// finds what it needs in the snapshot it has takes none and waits for no other
// server), kept to the call's end and given back on every way out.
struct TurnOnWrite {
  VisionLink& link;
  bool held_before;

  TurnOnWrite(VisionLink& l, uint32_t wait_ms) : link(l), held_before(l.server_lock.held) {
    link.turn_wait_ms = wait_ms;
  }
  TurnOnWrite(const TurnOnWrite&) = delete;
  TurnOnWrite& operator=(const TurnOnWrite&) = delete;
  ~TurnOnWrite() {
    link.turn_wait_ms.reset();
    if (!held_before) link.server_lock.release();
  }
};

// A random non-zero session number. Throws std::runtime_error "无法生成本机连接会话".
uint64_t newSessionId();

}  // namespace bridge
