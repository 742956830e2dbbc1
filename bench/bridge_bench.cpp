// The bridge's packet work: parsing the largest snapshots and building a full request.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_snapshots.h"
#include "bridge/request.h"
#include "bridge/snapshot.h"
#include "support/peer.h"

namespace {

// The packet is built once, before the timed loop, so only parsing is measured. `parsed` is reused
// from pass to pass, so replacing the previous result belongs to the measured time.
void parseRepeatedly(benchmark::State& state, const bridge::Snapshot& source) {
  const std::vector<uint8_t> packet = test_support::snapshotPacket(source);
  bridge::Snapshot parsed;
  std::string reason;
  for (auto _ : state) {
    // A rejected packet ends the run with the parser's reason; returning here also skips the byte
    // rate, which would mean nothing for a failed parse.
    if (!bridge::parseSnapshot(packet, &parsed, &reason)) {
      state.SkipWithError(("snapshot rejected: " + reason).c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
  state.counters["packet_bytes"] = static_cast<double>(packet.size());
}

void BM_ParseSnapshot20000Values(benchmark::State& state) {
  // Kept in a variable because its value count is needed after the parsing, for the items rate.
  const bridge::Snapshot source = bench::valuesSnapshot();
  parseRepeatedly(state, source);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * source.values.size()));
}
BENCHMARK(BM_ParseSnapshot20000Values)->Unit(benchmark::kMillisecond);

void BM_ParseSnapshotFrames24MiB(benchmark::State& state) {
  parseRepeatedly(state, bench::framesSnapshot());
}
BENCHMARK(BM_ParseSnapshotFrames24MiB)->Unit(benchmark::kMillisecond);

// 16 views and 64 queued commands: the most a request ever carries.
void BM_BuildRequest16Views64Commands(benchmark::State& state) {
  std::vector<bridge::ViewRequest> views;
  // Four nodes to a flow: i = 6 asks for flow 2, node 2.
  for (int32_t i = 0; i < static_cast<int32_t>(bridge::kMaxViews); ++i) {
    views.push_back({1 + i / 4, i % 4, "算子" + std::to_string(i)});
  }
  std::vector<bridge::PendingCommand> commands;
  for (uint64_t i = 0; i < bridge::kMaxCommands; ++i) {
    bridge::PendingCommand command;
    command.id = 1000 + i;
    command.epoch = 7;
    command.created = 123456789 + i;
    // The actions take turns through the enum values 0 to 3, while flows run from 1 to 10; i = 13
    // gives action 1 on flow 4.
    command.action = static_cast<bridge::CommandAction>(i % 4);
    command.flow = static_cast<int32_t>(1 + i % 10);
    // Only a parameter write is given a key and a value; the other actions leave both at their
    // defaults.
    if (command.action == bridge::CommandAction::write_parameter) {
      command.key = "F" + std::to_string(command.flow) + ".N" + std::to_string(i) + ".thresh";
      command.value = 127.5 + static_cast<double>(i);
    }
    commands.push_back(std::move(command));
  }
  // Declared outside the loop because each packet is destroyed at the end of its pass, and its
  // allocation and release are timed with it. The inputs never change, so the last size stands for
  // every pass in the byte rate.
  size_t packet_bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> packet =
        bridge::buildRequest(0x1234567890ABCDEFu, 987654321, views, commands);
    packet_bytes = packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetItemsProcessed(
      static_cast<int64_t>(state.iterations() * (views.size() + commands.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet_bytes));
  state.counters["packet_bytes"] = static_cast<double>(packet_bytes);
}
BENCHMARK(BM_BuildRequest16Views64Commands)->Unit(benchmark::kMicrosecond);

}  // namespace
