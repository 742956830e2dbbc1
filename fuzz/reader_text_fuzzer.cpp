// The one preparation of reader text (bridge/reader_text) on any text, as a
// request line and as a directory: it never fails, what it gives OpenCV's reader
// nests no deeper than the reader may go (as the reader's own lexical rules read
// it), and the reader then opens the text or refuses it, nothing else. What the
// reader reads back is read through the document readers, each string taken out
// of a request line given back in full.
//
// Until the old passes were removed this harness ran them as an oracle beside the
// one pass (ten million executions, the same document or a refusal either way);
// its corpus keeps the inputs where they first disagreed.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <opencv2/core/persistence.hpp>
#include <string>
#include <vector>

#include "bridge/reader_text/document_readers.h"
#include "bridge/reader_text/json_scanner.h"
#include "bridge/reader_text/reader_text.h"
#include "fuzz/check.h"
#include "server/read_keys.h"

namespace {

namespace rt = bridge::reader_text;

// How deeply the reader nests in `text`: a key ends at its first quote, as the
// reader reads one.
size_t readerDepth(const std::string& text) {
  rt::JsonScanner scanner(text.data(), text.size(), rt::KeyRule::first_quote);
  size_t deepest = 0;
  for (rt::Token t = scanner.next(); t.kind != rt::TokenKind::end; t = scanner.next()) {
    if (t.depth > deepest) deepest = t.depth;
  }
  return deepest;
}

// Every string of the document read back: a string taken out of the line must
// come back in full from what was taken out.
void readBack(const cv::FileNode& node, const std::vector<std::string>& taken,
              const std::string& input) {
  if (node.isMap() || node.isSeq()) {
    for (const cv::FileNode& child : node) readBack(child, taken, input);
    return;
  }
  const rt::StringValue value = rt::stringOf(node);
  if (value.problem != rt::StringProblem::none) {
    fuzz::require(value.text.empty(), "a string taken out reads as no text", input);
    const std::string full = rt::fullStringOf(node, taken);
    fuzz::require(
        value.problem != rt::StringProblem::too_long || full.size() > rt::kMaxReaderString,
        "a string taken out as too long is longer than the reader takes", input);
  }
}

void check(const std::string& input, rt::JsonSource source) {
  const bool request_line = source == rt::JsonSource::request_line;
  std::string text = input;
  std::vector<std::string> taken;
  const rt::JsonTextCheck verdict = rt::prepareReaderText(
      &text, source, request_line ? &server::keysTheServerReads() : nullptr, &taken);
  if (verdict != rt::JsonTextCheck::ok) return;
  fuzz::require(!text.empty() && text.back() == '\n', "a prepared text ends with a line feed",
                input);
  fuzz::require(readerDepth(text) <= rt::kMaxJsonNesting,
                "the reader is given no text deeper than it may go", input);
  cv::FileStorage document;
  try {
    document.open(text, request_line ? cv::FileStorage::READ | cv::FileStorage::MEMORY |
                                           cv::FileStorage::FORMAT_JSON
                                     : cv::FileStorage::READ | cv::FileStorage::MEMORY);
  } catch (const std::exception&) {
    return;  // refused, as the tools refuse it
  }
  if (document.isOpened() && request_line) readBack(document.root(), taken, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check(input, rt::JsonSource::request_line);
  check(input, rt::JsonSource::directory);
  return 0;
}
