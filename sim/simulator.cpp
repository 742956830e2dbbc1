// One publishing cycle of the simulated application: take the request, act on
// fresh commands, run the flows, publish the snapshot.
#include "sim/simulator.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <set>
#include <utility>

#include "bridge/packet.h"
#include "sim/commands.h"
#include "sim/drift.h"
#include "sim/pictures.h"
#include "sim/readings.h"
#include "sim/request_reader.h"
#include "sim/snapshot_writer.h"

namespace sim {
namespace {

// Pixels may take what a packet holds beyond the largest directory.
constexpr size_t kPixelBudget = bridge::kMaxPacketSize - 4 - bridge::kMaxDirectorySize;
// Counts the replies of all sessions together. With 300 replies still young enough to keep,
// forgetOld drops the 44 at the front, which are the oldest.
constexpr size_t kMaxKeptReplies = 256;

// `reported` is the caller's memory of the last problem printed. The same text stays silent on
// later steps until the caller clears it after a success, and then it is printed again if it
// returns.
void report(const Simulator& sim, std::string& reported, const std::string& what,
            const std::string& problem) {
  if (problem == reported) return;
  reported = problem;
  std::ostream& out = sim.diagnostics != nullptr ? *sim.diagnostics : std::cerr;
  out << "lumetra-sim: " << what << ": " << problem << std::endl;
}

bool alreadyHandled(const Simulator& sim, uint64_t session, uint64_t id) {
  return std::any_of(sim.handled.begin(), sim.handled.end(),
                     [&](const HandledCommand& c) { return c.session == session && c.id == id; });
}

// Answers go into sim.replies rather than straight into a snapshot, so repliesToPublish can repeat
// each one over several steps.
void takeCommands(Simulator& sim, const ReceivedRequest& request, uint64_t now) {
  for (const bridge::PendingCommand& command : request.commands) {
    // A request stays in its region after the server gave its commands up, so an
    // old command is never acted on, and each id only once per session.
    if (!isFresh(command, now) || alreadyHandled(sim, request.session, command.id)) continue;
    // Recorded before the mode is looked at, so a command taken in ignore mode stays unanswered
    // even if it is sent again after the mode changes.
    sim.handled.push_back({request.session, command.id, command.created});
    if (sim.mode == CommandMode::ignore) continue;
    bridge::CommandReply reply = sim.mode == CommandMode::reject
                                     ? refusal(command)
                                     : actOnCommand(sim.scene, sim.epoch, command);
    sim.replies.push_back({request.session, now, std::move(reply)});
  }
}

// When there is no packet to read, or it is malformed, the session and views of the last good
// request stay in force.
void readNewRequest(Simulator& sim, uint64_t now) {
  if (!sim.request_channel.readPacket(&sim.request_packet, &sim.request_sequence)) return;
  ReceivedRequest request;
  std::string problem;
  if (!readRequest(sim.request_packet, &request, &problem)) {
    report(sim, sim.reported_request_problem, "malformed request", problem);
    return;
  }
  sim.reported_request_problem.clear();
  sim.client_session = request.session;
  // Moving the views out is harmless here, because takeCommands uses just the session and the
  // commands of the request.
  sim.views = std::move(request.views);
  takeCommands(sim, request, now);
}

// Reaching the age counts as old: with tick 1000 and age 2000 the answer turns true at now 3000.
// The first test keeps the unsigned subtraction from wrapping when the tick lies ahead of now;
// such a tick is not old.
bool olderThan(uint64_t tick, uint64_t now, uint64_t age) {
  return now >= tick && now - tick >= age;
}

void forgetOld(Simulator& sim, uint64_t now) {
  // A command that is no longer fresh would not be acted on anyway.
  sim.handled.erase(std::remove_if(sim.handled.begin(), sim.handled.end(),
                                   [&](const HandledCommand& c) {
                                     // The same limit that ends a command's freshness ends its
                                     // entry. A shorter one would let a command that is sent again
                                     // run twice.
                                     return olderThan(c.created, now, kCommandFreshMs);
                                   }),
                    sim.handled.end());
  sim.replies.erase(
      std::remove_if(sim.replies.begin(), sim.replies.end(),
                     [&](const KeptReply& r) { return olderThan(r.answered, now, kReplyKeepMs); }),
      sim.replies.end());
  while (sim.replies.size() > kMaxKeptReplies) sim.replies.pop_front();
}

// The flows whose values or wanted views need their blobs measured.
std::set<int32_t> flowsToMeasure(const Simulator& sim) {
  std::set<int32_t> flows;
  for (const SceneValue& value : sim.scene.values) {
    // A number needs the blobs when it shows one of their measures, a text when it contains
    // something that expandReadings fills from them.
    if (value.value_kind == bridge::kNumberValue ? value.measure != Measure::none
                                                 : needsMeasurement(value.text)) {
      flows.insert(value.flow);
    }
  }
  for (const bridge::ViewRequest& view : sim.views) {
    if (sourcePicture(sim.scene, view.flow, view.node) == Picture::result) flows.insert(view.flow);
  }
  return flows;
}

// Gives one entry per scene flow, in scene order. readingsOf relies on this, since it uses the
// index of the flow as the index of its readings.
std::vector<FlowReadings> readingsOfFlows(const Simulator& sim) {
  const std::set<int32_t> measured = flowsToMeasure(sim);
  std::vector<FlowReadings> readings;
  for (const SceneFlow& flow : sim.scene.flows) {
    readings.push_back(takeReadings(flow, measured.count(flow.flow) != 0));
  }
  return readings;
}

// The pointer leads into `readings` and is valid no longer than that vector is left unchanged.
// Null means the scene has no such flow.
const FlowReadings* readingsOf(const Scene& scene, const std::vector<FlowReadings>& readings,
                               int32_t flow) {
  for (size_t i = 0; i < scene.flows.size(); ++i) {
    if (scene.flows[i].flow == flow) return &readings[i];
  }
  return nullptr;
}

std::vector<bridge::PreviewFrame> framesForViews(const Simulator& sim,
                                                 const std::vector<FlowReadings>& readings) {
  std::vector<bridge::PreviewFrame> frames;
  std::set<std::pair<int32_t, int32_t>> drawn;
  size_t pixel_bytes = 0;
  for (const bridge::ViewRequest& view : sim.views) {
    if (frames.size() == bridge::kMaxFrames) break;
    bridge::PreviewFrame frame;
    if (!sourceSize(sim.scene, view.flow, view.node, &frame.width, &frame.height)) continue;
    // A flow and node asked for twice are drawn once, so a repeated view takes neither a frame
    // slot nor pixel budget.
    if (!drawn.insert({view.flow, view.node}).second) continue;
    // Four bytes per pixel, so 640 x 480 takes 1228800. The cast comes first so that the whole
    // product is computed as size_t.
    const size_t size = static_cast<size_t>(frame.width) * frame.height * 4;
    // Goes on instead of stopping, because a smaller view later in the list may still fit in what
    // is left.
    if (pixel_bytes + size > kPixelBudget) continue;  // does not fit this packet
    pixel_bytes += size;
    frame.flow = view.flow;
    frame.node = view.node;
    PictureRequest picture;
    picture.flow = frame.flow;
    picture.node = frame.node;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.picture = sourcePicture(sim.scene, frame.flow, frame.node);
    picture.noise = sim.scene.noise;
    picture.readings = *readingsOf(sim.scene, readings, frame.flow);
    // Taken from the readings that are drawn, so the cycle number and the picture belong together.
    frame.cycle = picture.readings.cycle;
    frame.pixels = drawPicture(picture);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Walks from the newest reply back, so when more than kMaxReplies match, the oldest are left out;
// the reversal then restores oldest first. The age is checked here as well because currentSnapshot
// can be called with a later tick than the last forgetOld saw.
std::vector<bridge::CommandReply> repliesToPublish(const Simulator& sim, uint64_t now) {
  std::vector<bridge::CommandReply> replies;
  for (auto kept = sim.replies.rbegin(); kept != sim.replies.rend(); ++kept) {
    if (replies.size() == bridge::kMaxReplies) break;
    if (kept->session == sim.client_session && !olderThan(kept->answered, now, kReplyKeepMs)) {
      replies.push_back(kept->reply);
    }
  }
  std::reverse(replies.begin(), replies.end());
  return replies;
}

// Building and framing may throw. The error is then reported and the step ends without a write, so
// one bad snapshot does not stop the simulator.
void publish(Simulator& sim, uint64_t now) {
  std::vector<uint8_t> packet;
  try {
    bridge::Snapshot snapshot = currentSnapshot(sim, now);
    packet = framePacket(snapshotDirectory(snapshot, sim.options.escape_unicode), snapshot.frames);
  } catch (const std::exception& error) {
    report(sim, sim.reported_publish_problem, "snapshot not published", error.what());
    return;
  }
  // A busy lock skips this snapshot; the next step publishes again.
  if (sim.snapshot_channel.writePacket(packet)) {
    ++sim.snapshots_written;
    sim.reported_publish_problem.clear();
  }
}

}  // namespace

void Simulator::step(uint64_t now) {
  if (corrupt_pending) {
    // The flag stays set when the write fails, so the next step tries the corrupt packet again.
    if (snapshot_channel.writePacket(corruptPacket())) corrupt_pending = false;
    return;
  }
  if (paused) return;
  // The first step only records its tick. After that, steps at 1000 and 1040 drift the values by
  // 40. Paused steps return before drift_tick is updated, so the first step after a pause covers
  // the whole pause at once.
  if (drift_tick != 0 && now > drift_tick) driftValues(&scene, now - drift_tick);
  drift_tick = now;
  // Read before the flows run, so the effect of a command and its reply are already in the
  // snapshot this step publishes.
  readNewRequest(*this, now);
  for (SceneFlow& flow : scene.flows) {
    if (flow.enabled && flow.running) runCycle(scene, flow);
  }
  forgetOld(*this, now);
  publish(*this, now);
}

// Both channels use the tag of the same directory. If the second one fails, the first stays open
// in *sim.
bool openChannels(Simulator* sim, std::string* error) {
  const std::string tag = bridge::directoryTag(sim->options.vision_directory);
  sim->snapshot_channel = bridge::openVisionChannel(bridge::VisionObject::snapshot_channel, tag,
                                                    bridge::ChannelUse::writes);
  if (!sim->snapshot_channel.error.empty()) {
    *error = "snapshot channel: " + sim->snapshot_channel.error;
    return false;
  }
  sim->request_channel = bridge::openVisionChannel(bridge::VisionObject::request_channel, tag,
                                                   bridge::ChannelUse::reads);
  if (!sim->request_channel.error.empty()) {
    *error = "request channel: " + sim->request_channel.error;
    return false;
  }
  return true;
}

namespace {

// The snapshot with the flows' readings given. The widest one, for size checks, keeps
// the numbers as they are and leaves the frames out.
bridge::Snapshot snapshotWith(const Simulator& sim, uint64_t now,
                              const std::vector<FlowReadings>& readings, bool widest) {
  bridge::Snapshot snapshot;
  snapshot.epoch = sim.epoch;
  snapshot.stamp = now;
  snapshot.client_session = sim.client_session;
  snapshot.project = sim.scene.project;
  for (const SceneFlow& flow : sim.scene.flows) {
    // The flow itself is listed as node 0 under its own name, ahead of its operators.
    snapshot.sources.push_back({flow.flow, 0, flow.name});
    for (const SceneOperator& op : flow.operators) {
      snapshot.sources.push_back({flow.flow, op.node, op.name});
    }
  }
  const FlowReadings no_flow;
  for (const SceneValue& value : sim.scene.values) {
    const FlowReadings* flow = readingsOf(sim.scene, readings, value.flow);
    // A value whose flow is not in the scene is still published, with default readings.
    if (flow == nullptr) flow = &no_flow;
    bridge::LiveValue live;
    live.key = value.key;
    live.label = value.label;
    // Other kinds publish 0 here and carry their content in `text`.
    live.value = value.value_kind == bridge::kNumberValue ? value.value : 0;
    // The widest check keeps the longest number text rather than a measurement.
    if (value.measure == Measure::blob_count && !widest) live.value = flow->blob_count;
    if (value.measure == Measure::blob_area && !widest) {
      live.value = static_cast<double>(flow->blob_area);
    }
    live.valid = value.valid;
    live.writable = value.writable;
    live.value_kind = value.value_kind;
    if (value.value_kind != bridge::kNumberValue) {
      live.text = expandReadings(value.text, *flow);
    }
    snapshot.values.push_back(std::move(live));
  }
  if (!widest) snapshot.frames = framesForViews(sim, readings);
  // For the size check this list is empty, since that simulator has kept no replies;
  // sceneSizeProblem puts its own in.
  snapshot.replies = repliesToPublish(sim, now);
  return snapshot;
}

}  // namespace

bridge::Snapshot currentSnapshot(const Simulator& sim, uint64_t now) {
  return snapshotWith(sim, now, readingsOfFlows(sim), false);
}

// Fills a copy of the scene with the longest texts its fields can take and measures the real
// directory writer's output, so the check follows changes in the format.
std::string sceneSizeProblem(const Scene& scene, bool escape_unicode) {
  constexpr uint64_t kWidest = std::numeric_limits<uint64_t>::max();
  Simulator widest;
  widest.scene = scene;
  // The largest 64-bit value, 18446744073709551615, has 20 digits.
  widest.epoch = widest.client_session = kWidest;
  for (SceneFlow& flow : widest.scene.flows) flow.cycle = kWidest;
  // Needs all 17 significant digits to read back, so jsonNumber writes 24 characters with sign and
  // exponent.
  for (SceneValue& value : widest.scene.values) value.value = -2.2250738585072014e-308;
  std::vector<FlowReadings> readings;
  for (const SceneFlow& flow : widest.scene.flows) readings.push_back(widestReadings(flow));
  bridge::Snapshot snapshot = snapshotWith(widest, kWidest, readings, true);
  bridge::PreviewFrame frame;
  // The lowest 32-bit value takes 11 characters, sign included.
  frame.flow = frame.node = std::numeric_limits<int32_t>::min();
  frame.width = frame.height = bridge::kMaxFrameSide;
  frame.cycle = kWidest;
  // The frames carry no pixels, because only the directory is measured and framePacket is not
  // called.
  snapshot.frames.assign(bridge::kMaxFrames, frame);
  std::string message;
  for (int i = 0; i < 100; ++i) message += "中";
  snapshot.replies.assign(bridge::kMaxReplies, {kWidest, false, message});
  const size_t size = snapshotDirectory(snapshot, escape_unicode).size();
  if (size <= bridge::kMaxDirectorySize) return {};
  return "the snapshot directory would reach " + std::to_string(size) + " bytes, more than 2097152";
}

}  // namespace sim
