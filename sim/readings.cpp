// Readings of a flow and the placeholders of value texts, in one table so that
// expanding and the size limits agree.
#include "sim/readings.h"

#include <algorithm>

#include "bridge/packet.h"
#include "sim/conveyor_part.h"

namespace sim {
namespace {

// Turns a flow's state into the texts and numbers its values show. takeReadings gathers one
// FlowReadings for the current cycle, and expandReadings writes it into a text wherever a row of
// kPlaceholders matches. The same table drives needsMeasurement, which tells whether a text
// depends on the blobs, and placeholderGrowth, which bounds how much longer it can become. A new
// placeholder needs a row in the table and a case in readingText.
enum class Reading { cycle, blob_count, blob_area, verdict, code };

struct Placeholder {
  const char* text;
  Reading reading;
  size_t widest;  // bytes of the longest expansion
};

constexpr Placeholder kPlaceholders[] = {
    {"{cycle}", Reading::cycle, 20},            // 18446744073709551615
    {"{blob_count}", Reading::blob_count, 1},   // at most kPartBlobs
    {"{blob_area}", Reading::blob_area, 7},     // at most 2048 x 2048
    {"{verdict}", Reading::verdict, 2},         // OK or NG
    {"{code}", Reading::code, kMaxCodeLength},  //
};

std::string readingText(Reading reading, const FlowReadings& readings) {
  switch (reading) {
    case Reading::cycle:
      return bridge::decimalText(readings.cycle);
    case Reading::blob_count:
      return std::to_string(readings.blob_count);
    case Reading::blob_area:
      return std::to_string(readings.blob_area);
    case Reading::verdict:
      return readings.verdict;
    case Reading::code:
      return readings.code;
  }
  return {};
}

// On false the two outputs are left as they were, so blobPictureSize fills them itself.
bool hasPicture(const SceneFlow& flow, Picture picture, int32_t* width, int32_t* height) {
  if (flow.picture == picture) {
    *width = flow.width, *height = flow.height;
    return true;
  }
  for (const SceneOperator& op : flow.operators) {
    if (op.picture == picture) {
      *width = op.width, *height = op.height;
      return true;
    }
  }
  return false;
}

}  // namespace

void blobPictureSize(const SceneFlow& flow, int32_t* width, int32_t* height) {
  if (hasPicture(flow, Picture::blobs, width, height)) return;
  *width = flow.width;
  *height = flow.height;
}

// Only {cycle} expands here, so a {code} inside a code stays as written instead of referring to
// itself.
std::string flowCode(const SceneFlow& flow, uint64_t cycle) {
  return expandCycle(flow.code, cycle);
}

FlowReadings takeReadings(const SceneFlow& flow, bool measure) {
  FlowReadings readings;
  readings.cycle = flow.cycle;
  readings.code = flowCode(flow, flow.cycle);
  if (measure) {
    int32_t width = 0, height = 0;
    blobPictureSize(flow, &width, &height);
    const BlobMeasurement measured = measureBlobs(width, height, flow.cycle);
    readings.blob_count = static_cast<int32_t>(measured.blobs.size());
    readings.blob_area = measured.total_area;
  }
  readings.verdict = verdictOf(readings.blob_count);
  return readings;
}

FlowReadings widestReadings(const SceneFlow& flow) {
  FlowReadings readings;
  readings.cycle = UINT64_MAX;
  readings.blob_count = kPartBlobs;
  readings.blob_area = int64_t{bridge::kMaxFrameSide} * bridge::kMaxFrameSide;
  readings.verdict = "NG";
  readings.code = flowCode(flow, UINT64_MAX);
  return readings;
}

bool needsMeasurement(const std::string& text) {
  for (const Placeholder& p : kPlaceholders) {
    // The verdict counts as a blob reading because takeReadings derives it from the blob count.
    const bool blobs = p.reading == Reading::blob_count || p.reading == Reading::blob_area ||
                       p.reading == Reading::verdict;
    if (blobs && text.find(p.text) != std::string::npos) return true;
  }
  return false;
}

std::string expandReadings(const std::string& text, const FlowReadings& readings) {
  if (text.find('{') == std::string::npos) return text;
  std::string out;
  size_t from = 0;
  while (from < text.size()) {
    const size_t open = text.find('{', from);
    if (open == std::string::npos) break;
    out.append(text, from, open - from);
    const Placeholder* found = nullptr;
    for (const Placeholder& p : kPlaceholders) {
      if (text.compare(open, std::char_traits<char>::length(p.text), p.text) == 0) found = &p;
    }
    // Unknown or cut-off placeholder: only the brace is copied and the search goes on right behind
    // it, so "{{cycle}" at cycle 7 gives "{7".
    if (found == nullptr) {
      out += '{';
      from = open + 1;
      continue;
    }
    // The inserted text is not searched again, so braces in a code survive.
    out += readingText(found->reading, readings);
    from = open + std::char_traits<char>::length(found->text);
  }
  out.append(text, std::min(from, text.size()), std::string::npos);
  return out;
}

size_t placeholderGrowth(const std::string& text) {
  size_t growth = 0;
  for (const Placeholder& p : kPlaceholders) {
    const size_t length = std::char_traits<char>::length(p.text);
    for (size_t at = text.find(p.text); at != std::string::npos;
         at = text.find(p.text, at + length)) {
      // Only placeholders that can get longer count: {cycle} has 7 bytes and up to 20 digits, so
      // each one adds 13, and {code} adds 24 - 6 = 18. {verdict} shrinks and adds nothing.
      if (p.widest > length) growth += p.widest - length;
    }
  }
  return growth;
}

}  // namespace sim
