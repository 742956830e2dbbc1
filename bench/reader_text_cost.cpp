// Instructions, not time: the preparation of one text beside OpenCV's reader on
// the same text, each run once after a warm-up so that callgrind can count them
// alone (the machine's load moves times by half, never instruction counts):
//
//   valgrind --tool=callgrind --toggle-collect='measuredPreparation*' COST SHAPE
//   valgrind --tool=callgrind --toggle-collect='measuredReader*' COST SHAPE
//
// where COST is build-bench/bench/varnix_reader_text_cost
//
// SHAPE is 0 to 3 (text_shapes.h). Without valgrind it prints the shape's size;
// with --text, the shape itself (bench/request_path_cost.sh sends it to varnix).
#include <cstdio>
#include <cstdlib>
#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

#include "bridge/reader_text/reader_text.h"
#include "server/read_keys.h"
#include "text_shapes.h"

namespace {

using bridge::reader_text::JsonSource;

bridge::reader_text::JsonTextCheck prepare(std::string* text, JsonSource source,
                                           std::vector<std::string>* taken) {
  return bridge::reader_text::prepareReaderText(
      text, source, source == JsonSource::request_line ? &server::keysTheServerReads() : nullptr,
      taken);
}

bool read(const std::string& text) {
  cv::FileStorage document(
      text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
  return document.isOpened();
}

}  // namespace

// Named for callgrind's --toggle-collect; kept out of line so that they count alone.
extern "C" __attribute__((noinline)) int measuredPreparation(std::string* text, JsonSource source,
                                                             std::vector<std::string>* taken) {
  return static_cast<int>(prepare(text, source, taken));
}

extern "C" __attribute__((noinline)) int measuredReader(const std::string* text) {
  return read(*text) ? 1 : 0;
}

int main(int argc, char** argv) {
  const int shape = argc > 1 ? std::atoi(argv[1]) : 0;
  if (shape < 0 || shape >= bench::kTextShapes) {
    std::fprintf(stderr, "usage: varnix_reader_text_cost SHAPE (0 to %d)\n",
                 bench::kTextShapes - 1);
    return 2;
  }
  const std::string original = bench::textShape(shape);
  if (argc > 2 && std::string(argv[2]) == "--text") {
    std::fwrite(original.data(), 1, original.size(), stdout);
    return 0;
  }
  const JsonSource source = bench::textShapeSource(shape);
  std::vector<std::string> taken;
  // A warm-up of each, so that what runs once (the reader's own set-up, the
  // tables the first call builds) is not counted.
  std::string prepared = original;
  prepare(&prepared, source, &taken);
  read(prepared);

  std::string text;
  text.reserve(original.size() + 1);  // as the server's own buffers have room
  text = original;
  taken.clear();
  const int check = measuredPreparation(&text, source, &taken);
  const int opened = measuredReader(&text);
  std::printf("%s: %zu bytes, preparation %d, reader %s\n", bench::textShapeName(shape),
              original.size(), check, opened ? "opened" : "refused");
  return 0;
}
