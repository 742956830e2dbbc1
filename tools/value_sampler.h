// Values over time: the matching number values read from successive snapshots,
// one sample every so often, each in its own turn with the link so that other
// servers on the directory get theirs between samples.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bridge/vision_link.h"

namespace tools {

// More lines than this make a chart nobody reads.
constexpr size_t kMaxSampledSeries = 8;

struct SamplePoint {
  int64_t ms = 0;      // since the first sample, on the monotonic clock
  double value = 0;    // meaningful only when valid
  bool valid = false;  // false: a gap (value invalid, key gone, or no connected snapshot)
};

struct SampleSeries {
  std::string key;
  std::string label;
  std::vector<SamplePoint> points;  // one per sample taken
};

// What the caller may do while the samples are taken. Both may be empty.
struct SampleHooks {
  std::function<void(int32_t taken, int32_t planned)> progress;  // after each sample
  // Asked before each later sample: true ends the sampling at once.
  std::function<bool()> cancelled;
};

struct SamplePlan {
  std::string filter;  // as vision_read_values' key_contains
  int32_t seconds = 10;
  int32_t every_ms = 200;
};

struct SampleRun {
  bool connected_at_start = false;  // false: nothing was sampled
  bool busy_at_start = false;       // another server kept the link for the first turn
  bool cancelled = false;
  int32_t planned = 0;
  int32_t taken = 0;
  int32_t missed = 0;   // samples without a connected snapshot
  size_t matching = 0;  // number values matching at the start, also those not sampled
  std::vector<SampleSeries> series;
};

// Samples floor(seconds * 1000 / every_ms) + 1 times, every_ms apart on the
// link's monotonic clock; a slot already past when a slow sample ends (a refresh
// that waited out a disconnection) is skipped, so the time asked for is kept.
// The series are the first kMaxSampledSeries number values matching at the
// first sample, in the snapshot's order; none matching ends the sampling after
// the first sample. The server lock is held only while a sample is read.
SampleRun sampleValues(bridge::VisionLink& link, const SamplePlan& plan, const SampleHooks& hooks);

}  // namespace tools
