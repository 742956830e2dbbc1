/*
 * Drives a VisionLink against a Peer that plays the vision application, both working on one
 * scratch directory, with a fake clock in place of real time. Snapshots travel from the peer to
 * the link and requests travel back; a poll() takes in a new snapshot, settles or cancels queued
 * commands and writes a request when one is due. A typical test calls connect(), changes the
 * clock, the queue or the published snapshot, polls once and reads the link's public state.
 * Commands leave the queue through a reply, a time-out, a project switch or a lost connection, and
 * each of these ends leaves an event for takeEvents().
 */
#include "bridge/vision_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/command_queue.h"
#include "support/fake_clock.h"
#include "support/peer.h"

namespace bridge {
namespace {

using test_support::demoSnapshot;
using test_support::FakeClock;
using test_support::Peer;
using test_support::ReceivedRequest;

// Members are built in declaration order, so the clock and the directory must stay above the peer
// and the link that take them. Both sides get the same directory, which is how they find each
// other.
class VisionLinkWithPeer : public ::testing::Test {
 protected:
  FakeClock time;
  std::filesystem::path directory = test_support::uniqueVisionDirectory();
  Peer peer{directory};
  VisionLink link{directory, time.clock()};

  // Publishes the demo snapshot stamped `age_ms` before now.
  Snapshot publish(uint64_t age_ms = 0) {
    // The snapshot names the link's own session, so replies added to such a snapshot may settle
    // this link's commands. An age larger than the current tick would wrap round, as ticks are
    // unsigned.
    Snapshot snapshot = demoSnapshot(time.tick - age_ms, link.session);
    peer.publish(snapshot);
    return snapshot;
  }

  // Publishes a fresh snapshot and takes it in with one poll, which also writes the first request.
  // A failed assertion here ends only this helper, not the test that called it.
  void connect() {
    publish();
    link.poll({});
    ASSERT_TRUE(link.isConnected());
  }
};

// The session must differ from zero before any contact, and command numbering starts at 1.
TEST_F(VisionLinkWithPeer, StartsWaitingWithANonZeroSession) {
  EXPECT_NE(link.session, 0u);
  EXPECT_EQ(link.status_text, "等待视觉程序连接");
  EXPECT_EQ(link.queue.next_id, 1u);
  EXPECT_FALSE(link.isConnected());
}

// The snapshot is there before the first cycle, so refresh() returns without sleeping. The status
// still says "waiting" afterwards: a successful connection does not touch the text.
TEST_F(VisionLinkWithPeer, ApplicationAlreadyPublishingConnectsInOneCycle) {
  publish();
  EXPECT_TRUE(link.refresh({}, 450));
  EXPECT_EQ(time.sleeps, 0);
  EXPECT_EQ(link.snapshot.project, "Demo");
  EXPECT_EQ(link.status_text, "等待视觉程序连接");
}

// The wait ends with the first cycle that reaches the limit. For 450 ms, eight sleeps of 55 ms
// give 440, which is too little, and the ninth gives 495.
TEST_F(VisionLinkWithPeer, NoApplicationCostsNineCyclesOf55Ms) {
  EXPECT_FALSE(link.refresh({}, 450));
  EXPECT_EQ(time.sleeps, 9);
  EXPECT_EQ(time.slept_ms, 495u);
  EXPECT_EQ(link.status_text, "视觉连接已断开，旧数据不可用于控制");

  // Only the sleep counter is reset, not the slept time. For 800 ms, 14 sleeps give 770 and the
  // 15th gives 825.
  time.sleeps = 0;
  EXPECT_FALSE(link.refresh({{1, 0, ""}}, 800));
  EXPECT_EQ(time.sleeps, 15);
}

// Sets the snapshot's fields directly, without a poll, so that isConnected() is judged alone. The
// limit excludes its end: an age of 1999 ms counts as connected and 2000 ms does not.
TEST_F(VisionLinkWithPeer, ConnectionRuleOnTheStampsAge) {
  struct Case {
    const char* name;
    int64_t age_ms;  // negative: a stamp in the future
    bool connected;
  } cases[] = {
      {"fresh", 0, true},
      {"1999 ms old", 1999, true},
      {"2000 ms old", 2000, false},
      {"in the future", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link.snapshot.epoch = 7;
    // For the age of -1 the stamp becomes tick + 1, one millisecond ahead of the clock, which must
    // count as disconnected rather than as very fresh.
    link.snapshot.stamp = time.tick - c.age_ms;
    EXPECT_EQ(link.isConnected(), c.connected);
  }
  link.snapshot.stamp = 0;
  EXPECT_FALSE(link.isConnected());
  // A fresh stamp does not help when the epoch is zero; both fields have to be set.
  link.snapshot.stamp = time.tick;
  link.snapshot.epoch = 0;
  EXPECT_FALSE(link.isConnected());
}

// Acceptance and connection are separate steps: the content of a snapshot with stamp 0 is taken
// over, yet it never counts as live.
TEST_F(VisionLinkWithPeer, AcceptedButUnstampedSnapshotIsNotConnected) {
  Snapshot snapshot = demoSnapshot(0, link.session);
  peer.publish(snapshot);
  link.poll({});
  EXPECT_EQ(link.snapshot.project, "Demo");
  EXPECT_FALSE(link.isConnected());
}

// The link stays connected through a bad packet, so the rejection text survives the poll and the
// last good snapshot remains in place.
TEST_F(VisionLinkWithPeer, RejectedPacketIsReportedAndNeverReadAgain) {
  connect();
  std::vector<uint8_t> bad = test_support::snapshotPacket(demoSnapshot(time.tick, link.session));
  bad.push_back(0);  // a payload byte no frame claims
  peer.publishRaw(bad);
  link.poll({});
  EXPECT_EQ(link.status_text, "视觉数据被拒绝: 视觉数据包存在多余载荷");
  EXPECT_EQ(link.snapshot.project, "Demo");

  // If the second poll read the same bad packet again, it would replace this marker with the
  // rejection text.
  link.status_text = "marker";
  link.poll({});
  EXPECT_EQ(link.status_text, "marker");
}

// Without a connection, the same poll first reports the rejection and then writes the
// disconnection text over it, so the status alone would hide the cause.
TEST_F(VisionLinkWithPeer, RejectionWhileDisconnectedIsOverwrittenInTheSameCycle) {
  peer.publishRaw({1, 2, 3});
  link.poll({});
  EXPECT_EQ(link.status_text, "视觉连接已断开，旧数据不可用于控制");
  // The reason is kept apart until a snapshot is accepted.
  EXPECT_EQ(link.last_rejection, "视觉数据被拒绝: 本机数据包长度无效");
  time.advance(10);
  link.poll({});
  EXPECT_EQ(link.last_rejection, "视觉数据被拒绝: 本机数据包长度无效");
  publish();
  link.poll({});
  EXPECT_EQ(link.last_rejection, "");
}

// An observer shares the directory with a client but must not disturb its requests, so it takes in
// snapshots and leaves the request side alone.
TEST_F(VisionLinkWithPeer, ObserverReadsSnapshotsButWritesNoRequest) {
  VisionLink observer(directory, time.clock(), LinkRole::observer);
  EXPECT_EQ(observer.request_channel.capacity, 0u);  // no request objects opened
  publish();
  EXPECT_TRUE(observer.refresh({}, 450));
  EXPECT_EQ(observer.snapshot.project, "Demo");
  // A full request interval passes, so a client would have a request due at this poll; the
  // observer still writes none.
  time.advance(kRequestIntervalMs);
  observer.poll({{1, 3, ""}});
  ReceivedRequest request;
  EXPECT_FALSE(peer.readRequest(&request));
  // A client beside it still writes.
  link.poll({});
  EXPECT_TRUE(peer.readRequest(&request));
  EXPECT_EQ(request.session, link.session);
}

// Losing the connection keeps what is still useful for display, such as project, sources and
// replies, but marks the values invalid and frees the frames. Code that acts on values must
// therefore look at their valid flag.
TEST_F(VisionLinkWithPeer, DisconnectionKeepsValuesAsInvalidAndDropsFrames) {
  Snapshot snapshot = demoSnapshot(time.tick, link.session);
  snapshot.frames.push_back(PreviewFrame{1, 0, 1, 1, 5, {0, 0, 255, 255}});
  snapshot.replies.push_back(CommandReply{99, true, "ok"});
  peer.publish(snapshot);
  link.poll({});
  ASSERT_EQ(link.snapshot.frames.size(), 1u);

  // The snapshot was stamped at the old tick, so its age is now exactly 2000 ms, the first age
  // that counts as disconnected.
  time.advance(2000);
  link.poll({});
  EXPECT_FALSE(link.isConnected());
  EXPECT_TRUE(link.snapshot.frames.empty());
  ASSERT_EQ(link.snapshot.values.size(), 2u);
  for (const LiveValue& value : link.snapshot.values) EXPECT_FALSE(value.valid);
  EXPECT_EQ(link.snapshot.project, "Demo");
  EXPECT_EQ(link.snapshot.sources.size(), 3u);
  EXPECT_EQ(link.snapshot.replies.size(), 1u);
  EXPECT_EQ(link.status_text, "视觉连接已断开，旧数据不可用于控制");

  // Reconnecting keeps the last message until another replaces it.
  publish();
  link.poll({});
  EXPECT_TRUE(link.isConnected());
  EXPECT_TRUE(link.snapshot.values[0].valid);
  EXPECT_EQ(link.status_text, "视觉连接已断开，旧数据不可用于控制");
}

// A frame of 2048 x 1024 (8 MiB of pixels, more than a read buffer kept for
// packets without frames), every byte `fill`, as flow 1 publishes it.
Snapshot largeFrameSnapshot(uint64_t stamp, uint64_t session, uint8_t fill, uint64_t cycle) {
  Snapshot snapshot = demoSnapshot(stamp, session);
  // The pixels take four bytes each: 2048 x 1024 x 4 = 8388608 bytes. The fill value lets a test
  // tell one frame's bytes from another's.
  snapshot.frames.push_back(
      PreviewFrame{1, 0, 2048, 1024, cycle, std::vector<uint8_t>(2048u * 1024u * 4u, fill)});
  return snapshot;
}

bool allBytesAre(const std::vector<uint8_t>& bytes, uint8_t fill) {
  for (const uint8_t byte : bytes) {
    if (byte != fill) return false;
  }
  return true;
}

// Follows two blocks of storage that change places: one holds the frame on show, the other waits
// as packet_buffer for the next packet. This spares a new 8 MiB allocation per frame.
TEST_F(VisionLinkWithPeer, AStreamOfLargeFramesReusesTheReplacedFramesStorage) {
  const size_t pixels = 2048u * 1024u * 4u;
  for (uint8_t fill = 1; fill <= 4; ++fill) {
    SCOPED_TRACE(static_cast<int>(fill));
    // The stamp is the same in each pass, as the clock stands still; the link must still see each
    // publication as new.
    peer.publish(largeFrameSnapshot(time.tick, link.session, fill, fill));
    link.poll({});
    ASSERT_TRUE(link.isConnected());
    ASSERT_EQ(link.snapshot.frames.size(), 1u);
    const PreviewFrame& frame = link.snapshot.frames[0];
    EXPECT_EQ(frame.cycle, fill);
    // The new packet's pixels alone, none left of the storage's earlier frames.
    ASSERT_EQ(frame.pixels.size(), pixels);
    EXPECT_TRUE(allBytesAre(frame.pixels, fill));
    // From the second frame on, the replaced frame's storage waits for the next
    // packet; never more than it and the frame.
    if (fill >= 2) {
      EXPECT_GE(link.packet_buffer.capacity(), pixels);
    }
    // The bound allows two frames with 4096 bytes of room each for the rest of the packet. A third
    // block of frame size would break it.
    EXPECT_LE(link.heldBytes(), 2 * (pixels + 4096));
  }
  // Remembers the address of the waiting storage, so that the checks below can tell reuse from a
  // new allocation of equal size.
  const uint8_t* kept = link.packet_buffer.data();

  // A packet refused after a frame was read into that storage: the frame shown is
  // still the last accepted one, whole.
  std::vector<uint8_t> refused =
      test_support::snapshotPacket(largeFrameSnapshot(time.tick, link.session, 9, 9));
  // The same size, under a protocol number this side does not speak.
  const std::string protocol = "\"protocol\":1";
  auto at = std::search(refused.begin(), refused.end(), protocol.begin(), protocol.end());
  ASSERT_NE(at, refused.end());
  // Changes the last character of the match, the digit 1, to 2. The packet keeps its length, so it
  // is refused for its protocol and not for its layout.
  at[protocol.size() - 1] = '2';
  peer.publishRaw(refused);
  link.poll({});
  EXPECT_EQ(link.status_text, "视觉数据被拒绝: 视觉连接协议不兼容");
  ASSERT_EQ(link.snapshot.frames.size(), 1u);
  EXPECT_EQ(link.snapshot.frames[0].cycle, 4u);
  EXPECT_TRUE(allBytesAre(link.snapshot.frames[0].pixels, 4));
  // A refusal hands the storage back to packet_buffer; dropping it there would cost a new
  // allocation for the next frame.
  EXPECT_EQ(link.packet_buffer.data(), kept);

  // The next good frame is read into it again.
  peer.publish(largeFrameSnapshot(time.tick, link.session, 5, 5));
  link.poll({});
  ASSERT_EQ(link.snapshot.frames.size(), 1u);
  EXPECT_EQ(link.snapshot.frames[0].pixels.data(), kept);
  EXPECT_TRUE(allBytesAre(link.snapshot.frames[0].pixels, 5));
}

// Large storage is worth holding only while large frames keep coming. Both ways of losing the
// frames must bring the read buffer back under its normal limit.
TEST_F(VisionLinkWithPeer, TheKeptStorageGoesWithTheLargeFrames) {
  struct Case {
    const char* name;
    bool small_snapshot;  // else the snapshot grows too old
  } cases[] = {{"a snapshot without frames", true}, {"a disconnection", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two frames are needed: the first goes on show, and only when the second replaces it is there
    // spare storage to wait in packet_buffer.
    for (uint8_t fill = 1; fill <= 2; ++fill) {
      peer.publish(largeFrameSnapshot(time.tick, link.session, fill, fill));
      link.poll({});
    }
    ASSERT_GT(link.packet_buffer.capacity(), kKeptPacketBufferBytes);
    if (c.small_snapshot) {
      publish();
      link.poll({});
      EXPECT_TRUE(link.isConnected());
    } else {
      time.advance(2000);
      link.poll({});
      EXPECT_FALSE(link.isConnected());
    }
    EXPECT_TRUE(link.snapshot.frames.empty());
    EXPECT_LE(link.packet_buffer.capacity(), kKeptPacketBufferBytes);
    EXPECT_LE(link.heldBytes(), kKeptPacketBufferBytes);
  }
}

// Storage given back after an answer (an image's PNG, a little larger than the
// frame when its pixels barely compress) is kept for the next read; storage far
// larger than any frame the snapshot holds is not.
TEST_F(VisionLinkWithPeer, GivenBackStorageIsKeptWithinAMarginOfTheLargestFrame) {
  peer.publish(largeFrameSnapshot(time.tick, link.session, 1, 1));
  link.poll({});
  ASSERT_EQ(link.snapshot.frames.size(), 1u);
  // The margin is measured against the frame's capacity, which may be larger than its size.
  const size_t frame = link.snapshot.frames[0].pixels.capacity();
  // With a frame of 8 MiB, the first case gives back 128 KiB more than the frame, which is kept;
  // the second gives back twice the frame, which is freed.
  for (const auto& [extra, kept] : {std::pair{frame / 64, true}, std::pair{frame, false}}) {
    SCOPED_TRACE(extra);
    // Swapping with an empty vector drops the capacity too, which clear() would not, so each case
    // starts without a read buffer.
    std::vector<uint8_t>().swap(link.packet_buffer);
    std::vector<uint8_t> given_back;
    given_back.reserve(frame + extra);
    link.returnReadBuffer(std::move(given_back));
    ASSERT_EQ(link.packet_buffer.capacity(), frame + extra);
    link.poll({});  // nothing new: only the rule on large read buffers
    EXPECT_EQ(link.packet_buffer.capacity() != 0, kept);
  }
}

// The demo snapshot has epoch 7, so 8 stands for another project. The status must say so even when
// no queued command is cancelled by it.
TEST_F(VisionLinkWithPeer, EpochChangeIsReportedEvenWithoutCommands) {
  connect();
  time.advance(100);
  Snapshot switched = demoSnapshot(time.tick, link.session);
  switched.epoch = 8;
  peer.publish(switched);
  link.poll({});
  EXPECT_EQ(link.status_text, "视觉工程已切换，旧命令已取消");
  EXPECT_EQ(link.snapshot.epoch, 8u);
}

// connect() wrote a request at the current tick. Polls 10 and 49 ms later write nothing, and the
// one at 50 ms does. A queued command makes the next poll write at once, here 1 ms later.
TEST_F(VisionLinkWithPeer, RequestsAreWrittenAtMostEvery50MsUnlessACommandIsQueued) {
  connect();
  ReceivedRequest request;
  ASSERT_TRUE(peer.readRequest(&request));
  EXPECT_EQ(request.session, link.session);
  EXPECT_EQ(request.stamp, time.tick);
  EXPECT_TRUE(request.views.empty());
  EXPECT_TRUE(request.commands.empty());

  time.advance(10);
  link.poll({});
  EXPECT_FALSE(peer.readRequest(&request));

  time.advance(39);
  link.poll({});
  EXPECT_FALSE(peer.readRequest(&request));
  time.advance(1);
  link.poll({});
  EXPECT_TRUE(peer.readRequest(&request));

  time.advance(1);
  publish();
  ASSERT_TRUE(link.enqueueCommand(CommandAction::start, 2, "", 0, ""));
  link.poll({});
  ASSERT_TRUE(peer.readRequest(&request));
  ASSERT_EQ(request.commands.size(), 1u);
  EXPECT_EQ(request.commands[0].id, 1u);
  EXPECT_EQ(request.commands[0].action, CommandAction::start);
  EXPECT_EQ(request.commands[0].flow, 2);
  EXPECT_EQ(request.commands[0].epoch, 7u);
  EXPECT_EQ(request.commands[0].created, time.tick);
}

// The limit also holds for the link's own list of views. The first 16 are kept in order, so flow
// 17 is dropped. No snapshot has arrived, which shows that requests do not wait for a connection.
TEST_F(VisionLinkWithPeer, RequestCarriesTheFirst16Views) {
  std::vector<ViewRequest> views;
  for (int i = 1; i <= 17; ++i) views.push_back(ViewRequest{i, 0, ""});
  link.poll(views);
  EXPECT_EQ(link.views.size(), 16u);
  ReceivedRequest request;
  ASSERT_TRUE(peer.readRequest(&request));
  ASSERT_EQ(request.views.size(), 16u);
  EXPECT_EQ(request.views[15].flow, 16);
}

// The poll does not wait for a lock held by the other side. It leaves last_request_write as it
// was, so the request stays due and goes out at the next poll, without another 50 ms wait.
TEST_F(VisionLinkWithPeer, BusyRequestLockRetriesOnTheNextCycle) {
  connect();
  time.advance(100);
  const uint64_t written = link.last_request_write;
  ASSERT_EQ(peer.requests.lock.acquire(0), platform::LockWait::acquired);
  link.poll({});
  EXPECT_EQ(link.last_request_write, written);
  peer.requests.lock.release();
  time.advance(1);
  link.poll({});
  EXPECT_EQ(link.last_request_write, time.tick);
}

TEST_F(VisionLinkWithPeer, RequestWriterFailureLandsInTheStatusText) {
  connect();
  PendingCommand broken;
  broken.id = 1;
  broken.created = time.tick;
  broken.value = std::numeric_limits<double>::quiet_NaN();
  // Put straight into the queue, because enqueueCommand() refuses a value that is not a number and
  // the writer would never see it.
  link.queue.commands.push_back(broken);
  // Zero makes the request due at once, as enqueueCommand() would have done. It is still zero
  // after the failed write, since only a written request counts.
  link.last_request_write = 0;
  link.poll({});
  EXPECT_EQ(link.status_text, "命令文本/数值无效");
  EXPECT_EQ(link.last_request_write, 0u);
}

// ---- Command tracking ----

TEST_F(VisionLinkWithPeer, CommandIdsCountOnlyAdmittedCommands) {
  EXPECT_FALSE(link.enqueueCommand(CommandAction::run_once, 1, "", 0, ""));
  EXPECT_EQ(link.status_text, "视觉未连接，命令未发送");
  connect();
  ASSERT_TRUE(link.enqueueCommand(CommandAction::run_once, 1, "", 0, ""));
  EXPECT_EQ(link.queue.next_id - 1, 1u);
  EXPECT_EQ(link.status_text, "命令已排队，等待视觉程序确认");
  // Zero means that the next poll writes a request without waiting for the interval.
  EXPECT_EQ(link.last_request_write, 0u);
  EXPECT_FALSE(link.enqueueCommand(CommandAction::run_once, -1, "", 0, ""));
  ASSERT_TRUE(link.enqueueCommand(CommandAction::stop, 0, "", 0, ""));
  EXPECT_EQ(link.queue.commands.back().id, 2u);
}

// Admission checks what the request writer could not handle later, because one bad command in the
// queue would hold up the requests for all the others.
TEST_F(VisionLinkWithPeer, InvalidCommandsAreRefused) {
  connect();
  struct Case {
    const char* name;
    int32_t flow;
    double value;
    size_t text_bytes;
    bool admitted;
  } cases[] = {
      {"negative flow", -1, 0, 0, false},
      {"NaN value", 0, std::numeric_limits<double>::quiet_NaN(), 0, false},
      {"infinite value", 0, std::numeric_limits<double>::infinity(), 0, false},
      {"text of 4097 bytes", 0, 0, 4097, false},
      // The request writer's reader refuses strings of 4096 bytes: such a command
      // would stop every request.
      {"text of 4096 bytes", 0, 0, 4096, false},
      {"text of 4095 bytes", 0, 0, 4095, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that a message left by the case before cannot pass for this one's.
    link.status_text.clear();
    EXPECT_EQ(link.enqueueCommand(CommandAction::write_parameter, c.flow, "k", c.value,
                                  std::string(c.text_bytes, 'x')),
              c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(link.status_text, "命令参数无效或队列已满");
    }
  }
}

// The queue has no reply to make room, so the 65th command is refused; next_id stays at 65, as 64
// ids were given out.
TEST_F(VisionLinkWithPeer, QueueHoldsAtMost64Commands) {
  connect();
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(link.enqueueCommand(CommandAction::start, 1, "", 0, ""));
  EXPECT_FALSE(link.enqueueCommand(CommandAction::start, 1, "", 0, ""));
  EXPECT_EQ(link.status_text, "命令参数无效或队列已满");
  EXPECT_EQ(link.queue.next_id, 65u);
}

// Ids start at 1 in each session, so a reply meant for another client may carry the same id. The
// session in the snapshot has to match before a reply counts.
TEST_F(VisionLinkWithPeer, RepliesSettleOnlyCommandsOfThisSession) {
  connect();
  ASSERT_TRUE(link.enqueueCommand(CommandAction::start, 1, "", 0, ""));
  link.poll({});

  time.advance(10);
  Snapshot foreign = demoSnapshot(time.tick, link.session + 1);
  foreign.replies = {{1, true, "ok"}};
  peer.publish(foreign);
  link.poll({});
  EXPECT_EQ(link.queue.commands.size(), 1u);
  EXPECT_TRUE(link.takeEvents().empty());

  time.advance(10);
  Snapshot answered = demoSnapshot(time.tick, link.session);
  // Id 5 matches nothing and is skipped. The first reply to id 1 refuses the command and removes
  // it, so the repeat finds nothing to settle and cannot turn the refusal into an acceptance.
  answered.replies = {{5, true, "unknown id"}, {1, false, "流程不存在"}, {1, true, "repeat"}};
  peer.publish(answered);
  link.poll({});
  EXPECT_TRUE(link.queue.commands.empty());
  EXPECT_EQ(link.status_text, "拒绝：流程不存在");
  const std::vector<CommandReply> events = link.takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 1u);
  EXPECT_FALSE(events[0].accepted);
  EXPECT_TRUE(link.takeEvents().empty());
}

// An empty message leaves an empty status, replacing the "queued" text. A refusal, by contrast,
// gets a prefix.
TEST_F(VisionLinkWithPeer, AcceptedReplySetsTheStatusToItsMessageAlone) {
  connect();
  ASSERT_TRUE(link.enqueueCommand(CommandAction::start, 1, "", 0, ""));
  Snapshot answered = demoSnapshot(time.tick, link.session);
  answered.replies = {{1, true, ""}};
  peer.publish(answered);
  link.poll({});
  EXPECT_EQ(link.status_text, "");
}

// The epoch is compared before replies are matched. The reply to id 2 came with the new project,
// so it must not settle that command as accepted; all three end as cancelled, in queue order.
TEST_F(VisionLinkWithPeer, EpochChangeCancelsQueuedCommandsBeforeMatchingReplies) {
  connect();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(link.enqueueCommand(CommandAction::start, 1, "", 0, ""));
  Snapshot switched = demoSnapshot(time.tick, link.session);
  switched.epoch = 8;
  switched.replies = {{2, true, "ok"}};
  peer.publish(switched);
  link.poll({});
  EXPECT_TRUE(link.queue.commands.empty());
  const std::vector<CommandReply> events = link.takeEvents();
  ASSERT_EQ(events.size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].id, i + 1);
    EXPECT_FALSE(events[i].accepted);
    EXPECT_EQ(events[i].message, "视觉工程已切换，旧命令已取消");
  }
}

TEST_F(VisionLinkWithPeer, LostConnectionCancelsQueuedCommands) {
  connect();
  ASSERT_TRUE(link.enqueueCommand(CommandAction::stop, 0, "", 0, ""));
  // After 2000 ms the command is also past its own 1000 ms limit. The event names the lost
  // connection, so that check comes before the time-out.
  time.advance(2000);
  link.poll({});
  const std::vector<CommandReply> events = link.takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "视觉连接已断开，旧数据不可用于控制");
  EXPECT_TRUE(link.queue.commands.empty());
}

// Each command is judged by its own age, not by its place in the queue, and a command aged exactly
// 1000 ms is still kept. The snapshots published along the way keep the connection alive, so
// nothing else cancels the commands.
TEST_F(VisionLinkWithPeer, CommandsTimeOutAfterMoreThan1000MsWithoutReplay) {
  connect();
  const uint64_t start = time.tick;
  for (int flow = 1; flow <= 3; ++flow) {
    ASSERT_TRUE(link.enqueueCommand(CommandAction::start, flow, "", 0, ""));
  }
  // The middle command is the oldest.
  link.queue.commands[0].created = start + 60;
  link.queue.commands[1].created = start;
  link.queue.commands[2].created = start + 60;

  time.advance(1000);
  publish();
  link.poll({});
  EXPECT_EQ(link.queue.commands.size(), 3u);

  // The middle command is now 1001 ms old and goes; the other two are 941 ms old and stay, in
  // their order.
  time.advance(1);
  publish();
  link.poll({});
  ASSERT_EQ(link.queue.commands.size(), 2u);
  EXPECT_EQ(link.queue.commands[0].flow, 1);
  EXPECT_EQ(link.queue.commands[1].flow, 3);
  EXPECT_EQ(link.status_text, "视觉命令未在期限内确认，不会自动重放");
  const std::vector<CommandReply> events = link.takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 2u);
  EXPECT_FALSE(events[0].accepted);
  EXPECT_EQ(events[0].message, "视觉命令未在期限内确认，不会自动重放");

  // The timed-out command is never sent again.
  time.advance(50);
  publish();
  link.poll({});
  ReceivedRequest request;
  ASSERT_TRUE(peer.readRequest(&request));
  ASSERT_EQ(request.commands.size(), 2u);
  EXPECT_EQ(request.commands[0].id, 1u);
  EXPECT_EQ(request.commands[1].id, 3u);
}

// The command is 1500 ms old, past its limit, but replies are matched before ages are checked, so
// it ends once, as accepted.
TEST_F(VisionLinkWithPeer, ReplyInTheCycleOfTheTimeOutWins) {
  connect();
  ASSERT_TRUE(link.enqueueCommand(CommandAction::start, 1, "", 0, ""));
  time.advance(1500);
  Snapshot answered = demoSnapshot(time.tick, link.session);
  answered.replies = {{1, true, "ok"}};
  peer.publish(answered);
  link.poll({});
  const std::vector<CommandReply> events = link.takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].accepted);
}

// The application may take a command in its last fresh moment and answer it a
// snapshot later: until 200 ms after the time-out such a reply still settles it,
// as an event after the time-out's own; later, or a second time, it is ignored.
TEST_F(VisionLinkWithPeer, LateReplyOfAWithdrawnCommandIsReported) {
  struct Case {
    const char* name;
    uint64_t reply_at_ms;  // after the command was queued
    bool reported;
  } cases[] = {
      {"just after the time-out", 1050, true},
      {"at the end of the margin", 1200, true},
      {"after the margin", 1201, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect();
    ASSERT_TRUE(link.enqueueCommand(CommandAction::run_once, 1, "", 0, ""));
    // The link and its counter live on through all cases, so the id is read back here instead of
    // being taken as 1.
    const uint64_t id = link.queue.next_id - 1;
    const uint64_t created = time.tick;
    time.advance(1001);
    publish();
    link.poll({});
    ASSERT_TRUE(link.queue.commands.empty());
    std::vector<CommandReply> events = link.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "视觉命令未在期限内确认，不会自动重放");

    // Times count from the queueing, not from the poll that noticed the time-out. The 1000 ms
    // limit and the 200 ms margin make 1200, which is still reported; 1201 is not.
    time.tick = created + c.reply_at_ms;
    Snapshot answered = demoSnapshot(time.tick, link.session);
    answered.replies = {{id, true, "已执行单次运行"}, {id, true, "repeat"}};
    peer.publish(answered);
    link.poll({});
    events = link.takeEvents();
    if (c.reported) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].id, id);
      EXPECT_TRUE(events[0].accepted);
      EXPECT_EQ(link.status_text, "已执行单次运行");
    } else {
      EXPECT_TRUE(events.empty());
    }
    // Nothing may stay behind either way: a late reply removes the entry, and so does the end of
    // the margin.
    EXPECT_TRUE(link.queue.withdrawn.empty());
  }
}

// A project switch leaves nothing to await: the application refuses old commands.
TEST_F(VisionLinkWithPeer, ProjectSwitchWithdrawsWithoutAwaitingReplies) {
  connect();
  ASSERT_TRUE(link.enqueueCommand(CommandAction::start, 1, "", 0, ""));
  Snapshot switched = demoSnapshot(time.tick, link.session);
  switched.epoch = 8;
  peer.publish(switched);
  link.poll({});
  // Only a time-out leaves a command here to await its late reply.
  EXPECT_TRUE(link.queue.withdrawn.empty());
}

// Events nobody collects must not pile up. Of 70 events the oldest six are dropped, which leaves
// ids 7 to 70.
TEST_F(VisionLinkWithPeer, EventsKeepTheNewest64) {
  for (uint64_t id = 1; id <= 70; ++id) link.queue.events.push_back(CommandReply{id, false, ""});
  trimEvents(link.queue);
  ASSERT_EQ(link.queue.events.size(), 64u);
  EXPECT_EQ(link.queue.events.front().id, 7u);
  EXPECT_EQ(link.queue.events.back().id, 70u);
}

}  // namespace
}  // namespace bridge
