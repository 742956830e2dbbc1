// The cost of preparing text for OpenCV's reader against the reader's own, on the
// four shapes of text it is given (text_shapes.h). reader_text_cost.cpp counts
// the instructions of the same three steps.
#include <benchmark/benchmark.h>

#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

#include "bridge/reader_text/reader_text.h"
#include "server/read_keys.h"
#include "text_shapes.h"

namespace {

using bridge::reader_text::JsonSource;

void label(benchmark::State& state, const std::string& text) {
  state.SetLabel(bench::textShapeName(static_cast<int>(state.range(0))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_PrepareReaderText(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const std::string original = bench::textShape(shape);
  const JsonSource source = bench::textShapeSource(shape);
  std::vector<std::string> taken;
  for (auto _ : state) {
    std::string text;
    text.reserve(original.size() + 1);
    text = original;
    taken.clear();
    benchmark::DoNotOptimize(bridge::reader_text::prepareReaderText(
        &text, source, source == JsonSource::request_line ? &server::keysTheServerReads() : nullptr,
        &taken));
  }
  label(state, original);
}
BENCHMARK(BM_PrepareReaderText)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The copy of the text that the preparation above starts with, to subtract.
void BM_CopyText(benchmark::State& state) {
  const std::string original = bench::textShape(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string text;
    text.reserve(original.size() + 1);
    text = original;
    benchmark::DoNotOptimize(text.data());
  }
  label(state, original);
}
BENCHMARK(BM_CopyText)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// OpenCV's reader alone, on the text as the preparation gives it.
void BM_ReaderAlone(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  std::string text = bench::textShape(shape);
  const JsonSource source = bench::textShapeSource(shape);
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
