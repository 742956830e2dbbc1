// Whole tool calls through the dispatcher, against an in-process peer that has
// published one large snapshot: each call runs a poll cycle that finds nothing new.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "bench_snapshots.h"
#include "server/json_input.h"
#include "server/json_output.h"
#include "server/tool_dispatch.h"
#include "support/fake_clock.h"
#include "support/peer.h"
#include "tools/arguments.h"
#include "tools/server_context.h"

namespace {

struct ConnectedServer {
  test_support::FakeClock time;
  std::filesystem::path directory = test_support::uniqueVisionDirectory();
  test_support::Peer peer{directory};
  tools::ServerContext context{options(), time.clock()};
  server::ParsedRequest request;

  ConnectedServer(bridge::Snapshot snapshot, const std::string& arguments_json)
      : request(server::parseRequestLine("{\"arguments\":" + arguments_json + "}")) {
    snapshot.stamp = time.tick;
    snapshot.client_session = context.link.session;
    peer.publish(snapshot);
    context.link.poll({});  // takes the snapshot over before the timing starts
  }

  tools::ServerOptions options() const {
    tools::ServerOptions o;
    o.vision_directory = directory;
    return o;
  }

  tools::ToolResult call(const std::string& tool) {
    return server::dispatchTool(context, tool, tools::member(request.root(), "arguments"));
  }
};

// An output stream that takes every byte and keeps none, counting them.
struct DiscardingBuffer : std::streambuf {
  double bytes = 0;
  int_type overflow(int_type c) override {
    ++bytes;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize count) override {
    bytes += static_cast<double>(count);
    return count;
  }
};
struct DiscardingStream : std::ostream {
  DiscardingBuffer buffer;
  DiscardingStream() : std::ostream(&buffer) {}
};

// The minor page faults of the process so far (field 10 of /proc/self/stat): a
// buffer made afresh costs one per page as it is first written.
double minorFaults() {
  std::ifstream stat("/proc/self/stat");
  std::string text;
  std::getline(stat, text);
  // The fields after the command name, which ends with the last ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 10 && fields >> field; ++i) {
  }
  return std::atof(field.c_str());
}

// Arg 0: the simulator's picture; 1: random colours, the worst case for PNG.
void BM_GetImage2048x2048(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  ConnectedServer server(bench::oneFrameSnapshot(noise), "{\"flow\":1,\"node\":0}");
  tools::ToolResult result;
  DiscardingStream out;
  double faults = 0;
  for (auto _ : state) {
    const double faults_before = minorFaults();
    // The whole call: the result, and its response line written to a stream
    // whose bytes go nowhere (what writing to the pipe costs is not varnix's).
    result = server.call("vision_get_image");
    out.buffer.bytes = 0;
    // Answered as the server answers: the PNG's storage goes back to the link.
    if (!result.isError) server::writeToolAnswer(server.context, out, "1", std::move(result));
    faults += minorFaults() - faults_before;
  }
  state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  if (result.isError) state.SkipWithError(result.text.c_str());
  state.SetLabel(noise ? "random colours" : "camera");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2048 * 2048 * 4));
  state.counters["answer_bytes"] = out.buffer.bytes;
}
BENCHMARK(BM_GetImage2048x2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same call on a frame it has not seen: before each call the peer publishes
// the same packet under a new sequence number (not timed), so the poll cycle
// copies the 16 MiB frame out of the region, parses and takes it over. Also
// counts the page faults of a call (memory the system finds and clears for it).
void BM_GetImageFreshFrame2048x2048(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  ConnectedServer server(bench::oneFrameSnapshot(noise), "{\"flow\":1,\"node\":0}");
  bridge::Snapshot snapshot = bench::oneFrameSnapshot(noise);
  snapshot.stamp = server.time.tick;
  snapshot.client_session = server.context.link.session;
  const std::vector<uint8_t> packet = test_support::snapshotPacket(snapshot);
  tools::ToolResult result;
  DiscardingStream out;
  // A stream of frames: one fresh frame taken before the timing, as in a session
  // that has been showing images for a while.
  server.peer.publishRaw(packet);
  server::writeToolAnswer(server.context, out, "1", server.call("vision_get_image"));
  bool every_frame_taken = true;
  double faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server.peer.publishRaw(packet);
    const uint64_t before = server.context.link.seen_sequence;
    const double faults_before = minorFaults();
    state.ResumeTiming();
    result = server.call("vision_get_image");
    out.buffer.bytes = 0;
    if (!result.isError) server::writeToolAnswer(server.context, out, "1", std::move(result));
    state.PauseTiming();
    faults += minorFaults() - faults_before;
    every_frame_taken = every_frame_taken && server.context.link.seen_sequence != before;
    state.ResumeTiming();
  }
  state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  if (result.isError) state.SkipWithError(result.text.c_str());
  if (!every_frame_taken) state.SkipWithError("a published frame was not taken in");
  state.SetLabel(noise ? "random colours" : "camera");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2048 * 2048 * 4));
  state.counters["answer_bytes"] = out.buffer.bytes;
}
BENCHMARK(BM_GetImageFreshFrame2048x2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The anchor of the image call: OpenCV's PNG encoding of the same frame alone.
void BM_ImencodePng2048x2048(benchmark::State& state) {
  const bool noise = state.range(0) != 0;
  bridge::Snapshot snapshot = bench::oneFrameSnapshot(noise);
  bridge::PreviewFrame& frame = snapshot.frames.back();
  const cv::Mat image(frame.height, frame.width, CV_8UC4, frame.pixels.data());
  std::vector<uint8_t> png;
  for (auto _ : state) {
    cv::imencode(".png", image, png);
    benchmark::DoNotOptimize(png.data());
  }
  state.SetLabel(noise ? "random colours" : "camera");
}
BENCHMARK(BM_ImencodePng2048x2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: every value matches, so the walk stops after 1001 values; 1: a filter
// that only the last operator's values match, so all 20,000 are examined.
void BM_ReadValues20000Limit1000(benchmark::State& state) {
  const bool filtered = state.range(0) != 0;
  ConnectedServer server(
      bench::valuesSnapshot(),
      filtered ? "{\"key_contains\":\"F10.N199.\",\"limit\":1000}" : "{\"limit\":1000}");
  tools::ToolResult result;
  for (auto _ : state) {
    result = server.call("vision_read_values");
    benchmark::DoNotOptimize(result.text.data());
  }
  if (result.isError) state.SkipWithError(result.text.c_str());
  state.SetLabel(filtered ? "filter matches 10" : "no filter");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (filtered ? 20000 : 1001)));
  state.counters["text_bytes"] = static_cast<double>(result.text.size());
}
BENCHMARK(BM_ReadValues20000Limit1000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
