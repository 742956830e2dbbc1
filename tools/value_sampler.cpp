/*
 * Reads number values repeatedly on a fixed time grid and collects them as series of equal length.
 * The first sample decides whether there is a run at all and which keys it follows; later samples
 * look those keys up again in the refreshed snapshot. A sample that fails or lacks a key still
 * adds a point, marked invalid, so an index means the same moment in every series.
 */
#include "tools/value_sampler.h"

#include <cmath>

#include "bridge/server_lock.h"
#include "tools/timing.h"
#include "tools/value_filter.h"

namespace tools {
namespace {

// The first entry with the key decides, even if it is not a number. The pointer leads into the
// snapshot, so use it before the next refresh.
const bridge::LiveValue* findNumber(const bridge::Snapshot& snapshot, const std::string& key) {
  for (const bridge::LiveValue& value : snapshot.values) {
    if (value.key == key) return value.value_kind == bridge::kNumberValue ? &value : nullptr;
  }
  return nullptr;
}

enum class SampleRead { connected, disconnected, busy };

// One sample in this server's turn; the turn is given back before returning.
SampleRead readSample(bridge::VisionLink& link) {
  const bridge::ServerTurn turn(link.server_lock, link.clock);
  // No refresh happens here, so link.snapshot still holds older values that must not pass for this
  // sample.
  if (turn.wait == bridge::TurnWait::busy) return SampleRead::busy;
  return link.refresh({}, kRefreshDeadlineMs) ? SampleRead::connected : SampleRead::disconnected;
}

void chooseSeries(const bridge::Snapshot& snapshot, const std::string& filter, SampleRun* run) {
  for (const bridge::LiveValue& value : snapshot.values) {
    if (value.value_kind != bridge::kNumberValue || !valueMatches(value, filter)) continue;
    bool seen = false;
    for (const SampleSeries& series : run->series) seen = seen || series.key == value.key;
    if (seen) continue;
    ++run->matching;
    if (run->series.size() < kMaxSampledSeries) run->series.push_back({value.key, value.label, {}});
  }
}

}  // namespace

SampleRun sampleValues(bridge::VisionLink& link, const SamplePlan& plan, const SampleHooks& hooks) {
  SampleRun run;
  // The extra one is the sample at time zero: 10 s at 200 ms gives 51 slots, 0 to 50. every_ms
  // must not be zero.
  run.planned = plan.seconds * 1000 / plan.every_ms + 1;
  const bridge::Clock& clock = link.clock;
  const int64_t start_us = clock.monotonic_microseconds();
  for (int32_t i = 0; i < run.planned; ++i) {
    if (i > 0) {
      if (hooks.cancelled && hooks.cancelled()) {
        run.cancelled = true;
        break;
      }
      // After a slow sample (a refresh that waited out a disconnection) the slots
      // already past are skipped: the sampling ends when it was asked to.
      const int64_t every_us = int64_t{plan.every_ms} * 1000;
      const int64_t late_slot = (clock.monotonic_microseconds() - start_us) / every_us;
      if (late_slot >= run.planned) break;
      // If slot 3 ends at 1300 ms with 200 ms spacing, i jumps from 4 to 6; that slot was due at
      // 1200 ms, so it is read without sleeping.
      if (late_slot > i) i = static_cast<int32_t>(late_slot);
      const int64_t due_us = start_us + i * every_us;
      const int64_t now_us = clock.monotonic_microseconds();
      if (due_us > now_us) {
        // Rounded up to whole milliseconds, since rounding down could wake before the slot is due.
        clock.sleep_milliseconds(static_cast<uint32_t>((due_us - now_us + 999) / 1000));
      }
      // Asked again because the call may have been cancelled during the sleep.
      if (hooks.cancelled && hooks.cancelled()) {
        run.cancelled = true;
        break;
      }
    }
    // Taken before the turn is sought, so a point's time excludes the wait for the lock and the
    // refresh.
    const int64_t taken_us = clock.monotonic_microseconds();
    const SampleRead read = readSample(link);
    if (i == 0) {
      run.busy_at_start = read == SampleRead::busy;
      run.connected_at_start = read == SampleRead::connected;
      // Both early returns leave taken at 0 and come before any point is stored.
      if (!run.connected_at_start) return run;
      chooseSeries(link.snapshot, plan.filter, &run);
      if (run.series.empty()) return run;  // nothing to sample
    }
    if (read != SampleRead::connected) ++run.missed;
    const int64_t ms = (taken_us - start_us) / 1000;
    for (SampleSeries& series : run.series) {
      SamplePoint point{ms, 0, false};
      if (read == SampleRead::connected) {
        if (const bridge::LiveValue* value = findNumber(link.snapshot, series.key)) {
          point.value = value->value;
          // An infinite or NaN value becomes a gap, which also keeps it out of the chart's scale.
          point.valid = value->valid && std::isfinite(value->value);
        }
      }
      series.points.push_back(point);
    }
    ++run.taken;
    if (hooks.progress) hooks.progress(run.taken, run.planned);
  }
  return run;
}

}  // namespace tools
