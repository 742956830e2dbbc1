// One poll cycle of the link: with a new 24 MiB snapshot in the channel, and with
// the sequence unchanged, when nothing may be copied.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_snapshots.h"
#include "bridge/vision_link.h"
#include "support/fake_clock.h"
#include "support/peer.h"

namespace {

// A link and its peer on a vision directory of their own, whose shared objects
// the peer removes on destruction. The tick stands still, so only the first cycle
// writes a request: the cycles measured do the snapshot work alone.
struct LinkWithPeer {
  test_support::FakeClock time;
  std::filesystem::path directory = test_support::uniqueVisionDirectory();
  test_support::Peer peer{directory};
  bridge::VisionLink link{directory, time.clock()};
  std::vector<uint8_t> packet;

  LinkWithPeer() {
    bridge::Snapshot snapshot = bench::framesSnapshot();
    snapshot.stamp = time.tick;
    snapshot.client_session = link.session;
    packet = test_support::snapshotPacket(snapshot);
    peer.publishRaw(packet);
    link.poll({});
  }

  // The link holds the published snapshot and counts as connected.
  bool holdsSnapshot() const { return link.isConnected() && link.snapshot.frames.size() == 2; }
};

void BM_PollCycleNewSnapshot24MiB(benchmark::State& state) {
  LinkWithPeer bench;
  for (auto _ : state) {
    state.PauseTiming();
    bench.peer.publishRaw(bench.packet);  // the same bytes under a new sequence number
    state.ResumeTiming();
    bench.link.poll({});
  }
  if (!bench.holdsSnapshot()) state.SkipWithError(bench.link.status_text.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bench.packet.size()));
  state.counters["packet_bytes"] = static_cast<double>(bench.packet.size());
}
BENCHMARK(BM_PollCycleNewSnapshot24MiB)->Unit(benchmark::kMillisecond);

void BM_PollCycleSequenceUnchanged(benchmark::State& state) {
  LinkWithPeer bench;
  const uint64_t sequence = bench.link.seen_sequence;
  for (auto _ : state) bench.link.poll({});
  if (!bench.holdsSnapshot() || bench.link.seen_sequence != sequence) {
    state.SkipWithError(bench.link.status_text.c_str());
  }
}
BENCHMARK(BM_PollCycleSequenceUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
