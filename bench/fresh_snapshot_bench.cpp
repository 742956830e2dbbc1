// A read tool on a snapshot it has not seen yet, beside OpenCV's own parse and walk
// of the same directory text: the ratio between the two is what the link adds to
// the reader. Also the read tool on an unchanged snapshot, and the memory that a
// large snapshot takes and leaves behind.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bench_snapshots.h"
#include "server/json_input.h"
#include "server/tool_dispatch.h"
#include "support/fake_clock.h"
#include "support/peer.h"
#include "tools/arguments.h"
#include "tools/server_context.h"

namespace {

// A server whose link is connected to an in-process peer; the tick stands still,
// so every snapshot published with it stays fresh.
struct ServerWithPeer {
  test_support::FakeClock time;
  std::filesystem::path directory = test_support::uniqueVisionDirectory();
  test_support::Peer peer{directory};
  tools::ServerContext context{options(), time.clock()};
  server::ParsedRequest request;

  explicit ServerWithPeer(const std::string& arguments_json)
      : request(server::parseRequestLine("{\"arguments\":" + arguments_json + "}")) {}

  tools::ServerOptions options() const {
    tools::ServerOptions o;
    o.vision_directory = directory;
    return o;
  }

  // The packet of `snapshot` as this server's peer publishes it: fresh, answering it.
  std::vector<uint8_t> packetFor(bridge::Snapshot snapshot) {
    snapshot.stamp = time.tick;
    snapshot.client_session = context.link.session;
    return test_support::snapshotPacket(snapshot);
  }

  tools::ToolResult call(const std::string& tool) {
    return server::dispatchTool(context, tool, tools::member(request.root(), "arguments"));
  }
};

std::string directoryText(const std::vector<uint8_t>& packet) {
  const size_t length = static_cast<size_t>(packet[0]) | static_cast<size_t>(packet[1]) << 8 |
                        static_cast<size_t>(packet[2]) << 16 | static_cast<size_t>(packet[3]) << 24;
  return std::string(reinterpret_cast<const char*>(packet.data()) + 4, length);
}

// Every member the snapshot parser reads, read with OpenCV's own calls.
size_t walkDirectory(const cv::FileStorage& storage) {
  const cv::FileNode root = storage.root();
  std::string text;
  double real = 0;
  int integer = 0;
  size_t read = 0;
  for (const char* key : {"kind", "epoch", "stamp", "project", "client_session"}) {
    cv::read(root[key], text, std::string());
    read += text.size();
  }
  cv::read(root["protocol"], integer, 0);
  for (const cv::FileNode& source : root["sources"]) {
    cv::read(source["flow"], integer, 0);
    cv::read(source["node"], integer, 0);
    cv::read(source["name"], text, std::string());
    read += text.size();
  }
  for (const cv::FileNode& value : root["values"]) {
    cv::read(value["key"], text, std::string());
    read += text.size();
    cv::read(value["label"], text, std::string());
    read += text.size();
    cv::read(value["value"], real, 0.0);
    cv::read(value["valid"], integer, 0);
    cv::read(value["writable"], integer, 0);
    cv::read(value["value_kind"], integer, 0);
    cv::read(value["text"], text, std::string());
    read += text.size() + static_cast<size_t>(integer) + (real > 0);
  }
  for (const cv::FileNode& reply : root["replies"]) {
    cv::read(reply["id"], text, std::string());
    cv::read(reply["accepted"], integer, 0);
    cv::read(reply["message"], text, std::string());
    read += text.size();
  }
  return read;
}

// OpenCV opens the directory text and every member is read. Kept out of line so
// that a profiler can single it out (valgrind --toggle-collect='*parseAndWalk*').
[[gnu::noinline]] size_t parseAndWalk(const std::string& text) {
  cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
  return walkDirectory(storage);
}

// The anchor: OpenCV's own parse and walk of the directory text of the packet.
void BM_OpenCvParseWalk(benchmark::State& state) {
  const std::vector<uint8_t> packet =
      test_support::snapshotPacket(bench::valuesSnapshot(static_cast<size_t>(state.range(0))));
  const std::string text = directoryText(packet);
  for (auto _ : state) benchmark::DoNotOptimize(parseAndWalk(text));
  state.counters["directory_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_OpenCvParseWalk)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// vision_read_values on a snapshot published just before the call (the same bytes
// under a new sequence number): poll cycle, copy, parse, take-over and the text.
// Arg 0: values in the snapshot; arg 1: the call's limit.
void BM_ReadValuesFreshSnapshot(benchmark::State& state) {
  ServerWithPeer server("{\"limit\":" + std::to_string(state.range(1)) + "}");
  const std::vector<uint8_t> packet =
      server.packetFor(bench::valuesSnapshot(static_cast<size_t>(state.range(0))));
  tools::ToolResult result;
  for (auto _ : state) {
    state.PauseTiming();
    server.peer.publishRaw(packet);
    state.ResumeTiming();
    result = server.call("vision_read_values");
    benchmark::DoNotOptimize(result.text.data());
  }
  if (result.isError || server.context.link.snapshot.values.size() != size_t(state.range(0))) {
    state.SkipWithError(result.text.c_str());
  }
  state.counters["directory_bytes"] = static_cast<double>(directoryText(packet).size());
}
BENCHMARK(BM_ReadValuesFreshSnapshot)
    ->Args({200, 1})
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Args({200, 200})
    ->Args({2000, 200})
    ->Args({20000, 200})
    ->Unit(benchmark::kMillisecond);

// The same call when nothing new was published: no copy, no parse.
void BM_ReadValuesUnchangedSnapshot(benchmark::State& state) {
  ServerWithPeer server("{\"limit\":1}");
  server.peer.publishRaw(
      server.packetFor(bench::valuesSnapshot(static_cast<size_t>(state.range(0)))));
  tools::ToolResult result = server.call("vision_read_values");
  for (auto _ : state) {
    result = server.call("vision_read_values");
    benchmark::DoNotOptimize(result.text.data());
  }
  if (result.isError) state.SkipWithError(result.text.c_str());
}
BENCHMARK(BM_ReadValuesUnchangedSnapshot)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMegabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stod(line.substr(field.size() + 1)) / 1000.0;  // kB
    }
  }
  return 0;
}

// Resets VmHWM to the present resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A 24.6 MB snapshot (two camera frames) read by a tool call, then a small one.
// Idle is the process with both packets already published or built, before the
// link reads the large one; the peer's own mapping of the region is part of idle.
// Run it alone (--benchmark_filter=Memory): what earlier benchmarks left in the
// allocator would blur it.
void BM_MemoryLargeThenSmall(benchmark::State& state) {
  for (auto _ : state) {
    ServerWithPeer server("{\"limit\":1}");
    const std::vector<uint8_t> small = server.packetFor(test_support::demoSnapshot(0, 0));
    size_t large_bytes = 0;
    {
      const std::vector<uint8_t> large = server.packetFor(bench::framesSnapshot());
      large_bytes = large.size();
      server.peer.publishRaw(large);
    }
    // What building the packets left in the allocator is not the server's: hand it
    // back, so that the link's allocations are not served from it unseen.
    malloc_trim(0);
    const double idle = statusMegabytes("VmRSS");
    const double idle_anon = statusMegabytes("RssAnon");
    const double idle_shmem = statusMegabytes("RssShmem");
    resetPeak();
    const tools::ToolResult first = server.call("vision_read_values");
    const double peak = statusMegabytes("VmHWM") - idle;
    const bool took_large = server.context.link.snapshot.frames.size() == 2;
    server.peer.publishRaw(small);
    const tools::ToolResult second = server.call("vision_read_values");
    const double retained = statusMegabytes("VmRSS") - idle;
    state.counters["retained_anon_MB"] = statusMegabytes("RssAnon") - idle_anon;
    state.counters["retained_shmem_MB"] = statusMegabytes("RssShmem") - idle_shmem;
    if (first.isError || second.isError || !took_large ||
        !server.context.link.snapshot.frames.empty()) {
      state.SkipWithError("the snapshots were not taken");
    }
    const double packet_mb = static_cast<double>(large_bytes) / 1e6;
    state.counters["packet_MB"] = packet_mb;
    state.counters["peak_over_idle_MB"] = peak;
    state.counters["peak_per_packet"] = peak / packet_mb;
    state.counters["retained_over_idle_MB"] = retained;
  }
}
BENCHMARK(BM_MemoryLargeThenSmall)->Iterations(1)->Unit(benchmark::kMillisecond);

// A stream of fresh 2048 x 2048 camera frames shown by vision_get_image (four
// calls, each on a frame published just before it), then a small snapshot. Idle
// is the process with the packets built, before the link reads the first frame,
// and with the PNG encoder used once on a small picture: the code of the encoder's
// libraries, paged in at its first use (about 9 MB of file pages), is the
// program's, not the frames'. Run it alone, like the one above.
void BM_MemoryFreshFrames(benchmark::State& state) {
  for (auto _ : state) {
    ServerWithPeer server("{\"flow\":1,\"node\":0}");
    const std::vector<uint8_t> small = server.packetFor(test_support::demoSnapshot(0, 0));
    const std::vector<uint8_t> frame = server.packetFor(bench::oneFrameSnapshot(false));
    {
      std::vector<uint8_t> png;
      cv::imencode(".png", cv::Mat(64, 64, CV_8UC4, cv::Scalar(10, 20, 30, 255)), png);
    }
    malloc_trim(0);
    const double idle = statusMegabytes("VmRSS");
    const double idle_anon = statusMegabytes("RssAnon");
    resetPeak();
    bool shown = true;
    // The answers go nowhere; encoding them is what counts (a stream without a
    // buffer takes no bytes, but the Base64 is made for it all the same).
    std::ostream nowhere(nullptr);
    for (int call = 0; call < 4; ++call) {
      server.peer.publishRaw(frame);
      tools::ToolResult result = server.call("vision_get_image");
      shown = shown && !result.isError;
      server::writeToolAnswer(server.context, nowhere, "1", std::move(result));
    }
    const double peak = statusMegabytes("VmHWM") - idle;
    const double held = statusMegabytes("VmRSS") - idle;
    state.counters["held_anon_MB"] = statusMegabytes("RssAnon") - idle_anon;
    server.peer.publishRaw(small);
    const tools::ToolResult after = server.call("vision_read_values");
    const double retained = statusMegabytes("VmRSS") - idle;
    if (!shown || after.isError || !server.context.link.snapshot.frames.empty()) {
      state.SkipWithError("the frames were not shown");
    }
    const double packet_mb = static_cast<double>(frame.size()) / 1e6;
    state.counters["packet_MB"] = packet_mb;
    state.counters["peak_over_idle_MB"] = peak;
    state.counters["peak_per_packet"] = peak / packet_mb;
    state.counters["held_between_calls_MB"] = held;
    state.counters["retained_after_small_MB"] = retained;
  }
}
BENCHMARK(BM_MemoryFreshFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
