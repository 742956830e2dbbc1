// The cost of preparing text for OpenCV's reader against the reader's own, on the
// four shapes of text it is given: a ping, a short tools/call with escapes and
// literals, a 60 kB call of numbers and escaped strings, and a 2 MB snapshot
// directory. Each shape is prepared by the one-pass preparation (bridge/reader_text)
// and by the passes it replaces, and read by the reader alone.
#include <benchmark/benchmark.h>

#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

#include "bench_snapshots.h"
#include "bridge/json_lines.h"
#include "bridge/json_literals.h"
#include "bridge/json_long_strings.h"
#include "bridge/json_text.h"
#include "bridge/reader_text/reader_text.h"
#include "server/read_keys.h"
#include "support/peer.h"

namespace {

using bridge::JsonSource;

std::string pingLine() { return R"({"jsonrpc":"2.0","id":1,"method":"ping"})"; }

std::string shortCall() {
  return R"({"jsonrpc":"2.0","id":"q\u00e9-7","method":"tools/call","params":{"name":"x_unknown",)"
         R"("arguments":{"key_contains":"a\/b\"c","confirm":true,"flow":null,"limit":false}}})";
}

std::string longCall() {
  std::string line =
      R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"x_unknown","arguments":{"n":[)";
  for (int i = 0; i < 6000; ++i) line += (i ? "," : "") + std::to_string(i * 7919 % 100003);
  line += R"(],"s":[)";
  for (int i = 0; i < 1500; ++i)
    line += std::string(i ? "," : "") + R"("t\u00e9xt\n\"q\" )" + std::to_string(i) + "\"";
  line += "]}}}";
  return line;
}

std::string snapshotDirectory() {
  const std::vector<uint8_t> packet = test_support::snapshotPacket(bench::valuesSnapshot());
  const size_t length = static_cast<size_t>(packet[0]) | static_cast<size_t>(packet[1]) << 8 |
                        static_cast<size_t>(packet[2]) << 16 | static_cast<size_t>(packet[3]) << 24;
  return std::string(packet.begin() + 4, packet.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

std::string shape(int64_t which) {
  switch (which) {
    case 0:
      return pingLine();
    case 1:
      return shortCall();
    case 2:
      return longCall();
    default:
      return snapshotDirectory();
  }
}

JsonSource sourceOf(int64_t which) {
  return which == 3 ? JsonSource::directory : JsonSource::request_line;
}

void label(benchmark::State& state, const std::string& text) {
  static const char* const kNames[] = {"ping", "short call", "60 kB call", "2 MB directory"};
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_PrepareReaderText(benchmark::State& state) {
  const std::string original = shape(state.range(0));
  const JsonSource source = sourceOf(state.range(0));
  std::vector<std::string> taken;
  for (auto _ : state) {
    std::string text = original;
    taken.clear();
    benchmark::DoNotOptimize(bridge::reader_text::prepareReaderText(
        &text, source, source == JsonSource::request_line ? &server::keysTheServerReads() : nullptr,
        &taken));
  }
  label(state, original);
}
BENCHMARK(BM_PrepareReaderText)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_PrepareOldPasses(benchmark::State& state) {
  const std::string original = shape(state.range(0));
  const JsonSource source = sourceOf(state.range(0));
  std::vector<std::string> taken;
  for (auto _ : state) {
    std::string text = original;
    taken.clear();
    if (source == JsonSource::directory) {
      benchmark::DoNotOptimize(bridge::prepareJsonText(&text, source));
      continue;
    }
    if (bridge::prepareJsonText(&text, source, &server::keysTheServerReads()) ==
        bridge::JsonTextCheck::ok) {
      bridge::takeOutLongStrings(&text, &taken);
      bridge::markLiterals(&text, &taken);
      bridge::breakIntoReaderLines(&text);
    }
    benchmark::DoNotOptimize(text.data());
  }
  label(state, original);
}
BENCHMARK(BM_PrepareOldPasses)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The copy of the text that both preparations above start with, to subtract.
void BM_CopyText(benchmark::State& state) {
  const std::string original = shape(state.range(0));
  for (auto _ : state) {
    std::string text = original;
    benchmark::DoNotOptimize(text.data());
  }
  label(state, original);
}
BENCHMARK(BM_CopyText)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// OpenCV's reader alone, on the text as the preparation gives it.
void BM_ReaderAlone(benchmark::State& state) {
  std::string text = shape(state.range(0));
  const JsonSource source = sourceOf(state.range(0));
  std::vector<std::string> taken;
  bridge::reader_text::prepareReaderText(
      &text, source, source == JsonSource::request_line ? &server::keysTheServerReads() : nullptr,
      &taken);
  for (auto _ : state) {
    cv::FileStorage document(
        text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
    benchmark::DoNotOptimize(document.isOpened());
  }
  label(state, text);
}
BENCHMARK(BM_ReaderAlone)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
