/*
 * Runs the value sampler on a fake clock, so that samples, gaps and waits fall on exact
 * milliseconds. Whenever the sampler sleeps, the fixture publishes the scene for the new moment,
 * and the next sample reads it. Tests shape the run through `scene` and `silent_from_ms`, which
 * they set before sampling starts. Some call sampleValues and inspect the run itself; others go
 * through the tool and check its text, JSON and image.
 */
#include "tools/value_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/tool_fixture.h"
#include "tools/sample_values.h"
#include "tools/trend_chart.h"

namespace {

using bridge::LiveValue;
using bridge::Snapshot;
using test_support::demoSnapshot;

// All values share the label "L", which lets a filter of "L" match every one of them. The kind
// keeps its default, which the sampler treats as a number.
LiveValue number(std::string key, double value, bool valid = true) {
  LiveValue v;
  v.key = std::move(key);
  v.label = "L";
  v.value = value;
  v.valid = valid;
  return v;
}

// The application publishes afresh at every sleep; `scene` gives its values at
// each moment (ms since the fixture started).
class Sampler : public test_support::ToolTest {
 protected:
  // Initialised after the base class has set up its clock, so the moments given to `scene` count
  // from 0.
  uint64_t start_tick = time.tick;
  // "area" grows by 1 every 100 ms, so a sample's value tells when its snapshot was made: 102
  // means 200 ms. The other two stay constant.
  std::function<std::vector<LiveValue>(uint64_t ms)> scene = [](uint64_t ms) {
    return std::vector<LiveValue>{number("area", 100 + static_cast<double>(ms) / 100),
                                  number("threshold", 128), number("other", -1)};
  };
  uint64_t silent_from_ms = UINT64_MAX;  // the application stops publishing then

  void publishNow() {
    const uint64_t ms = time.tick - start_tick;
    // The limit itself is already silent: with 1000, a publication due at 1000 ms is dropped.
    if (ms >= silent_from_ms) return;
    // The zeros do not matter, since publish() overwrites the stamp and the session.
    Snapshot snapshot = demoSnapshot(0, 0);
    snapshot.values = scene(ms);
    publish(snapshot);
  }

  // Publishes once before the test body, so the link finds a live snapshot without a sleep. The
  // trends option is needed for the tool to be known at all.
  void SetUp() override {
    context.options.trends = true;
    publishNow();
    time.on_sleep = [this] { publishNow(); };
  }

  tools::SampleRun sample(const std::string& filter, int32_t seconds, int32_t every_ms,
                          const tools::SampleHooks& hooks = {}) {
    // Without this the first sample would read the snapshot from SetUp or from an earlier run.
    publishNow();  // the scene as the test set it
    return tools::sampleValues(context.link, {filter, seconds, every_ms}, hooks);
  }
};

// The plan has one sample at 0 and one for each whole interval that fits: 2000 / 200 + 1 = 11, and
// 1000 / 300 + 1 = 4, taken at 0, 300, 600 and 900 ms.
TEST_F(Sampler, SeriesFollowTheScheduleAndTheValues) {
  struct Case {
    const char* name;
    const char* filter;
    int32_t seconds;
    int32_t every_ms;
    std::vector<const char*> keys;
    int32_t planned;
  } cases[] = {
      {"one key, 2 s every 200 ms", "area", 2, 200, {"area"}, 11},
      {"every number, 1 s every 300 ms", "", 1, 300, {"area", "threshold", "other"}, 4},
      {"a label matches", "L", 3, 1000, {"area", "threshold", "other"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock runs on from case to case, while point.ms starts at 0 in each run. The second case
    // starts at 2000 ms, so its sample at 300 ms must read 100 + 2300 / 100 = 123.
    const uint64_t first_ms = time.tick - start_tick;
    const tools::SampleRun run = sample(c.filter, c.seconds, c.every_ms);
    EXPECT_TRUE(run.connected_at_start);
    EXPECT_FALSE(run.cancelled);
    EXPECT_EQ(run.planned, c.planned);
    EXPECT_EQ(run.taken, c.planned);
    EXPECT_EQ(run.missed, 0);
    ASSERT_EQ(run.series.size(), c.keys.size());
    for (size_t s = 0; s < c.keys.size(); ++s) {
      EXPECT_EQ(run.series[s].key, c.keys[s]);
      ASSERT_EQ(run.series[s].points.size(), static_cast<size_t>(c.planned));
      for (int32_t i = 0; i < c.planned; ++i) {
        const tools::SamplePoint& point = run.series[s].points[static_cast<size_t>(i)];
        EXPECT_EQ(point.ms, int64_t{i} * c.every_ms);
        EXPECT_TRUE(point.valid);
        // Series 0 is "area" in each case, the only value that changes with time.
        if (s == 0) {
          EXPECT_DOUBLE_EQ(point.value, 100 + static_cast<double>(first_ms + point.ms) / 100);
        }
      }
    }
  }
}

// Six samples, from 0 to 1000 ms. A series keeps a point for each of them even when its key is
// missing from the snapshot, and "off", which is never valid, still gets a series.
TEST_F(Sampler, InvalidValuesAndVanishedKeysAreGaps) {
  // area is invalid from 400 to 799 ms, other is gone from 600 ms on.
  scene = [](uint64_t ms) {
    std::vector<LiveValue> values{number("area", 1, ms < 400 || ms >= 800)};
    if (ms < 600) values.push_back(number("other", 2));
    values.push_back(number("off", 3, false));
    return values;
  };
  const tools::SampleRun run = sample("", 1, 200);
  ASSERT_EQ(run.series.size(), 3u);
  auto validity = [](const tools::SampleSeries& series) {
    std::string marks;
    for (const tools::SamplePoint& point : series.points) marks += point.valid ? 'o' : '_';
    return marks;
  };
  EXPECT_EQ(validity(run.series[0]), "oo__oo");
  EXPECT_EQ(validity(run.series[1]), "ooo___");
  EXPECT_EQ(validity(run.series[2]), "______");
}

TEST_F(Sampler, AtMostEightSeriesAndOnlyNumbers) {
  scene = [](uint64_t) {
    std::vector<LiveValue> values;
    // Matches the filter and comes first, yet it must neither count as matching nor take a series:
    // `matching` stays 10 and series 0 is "k0".
    LiveValue text = number("k.text", 0);
    text.value_kind = bridge::kTextValue;
    values.push_back(text);
    for (int i = 0; i < 10; ++i) values.push_back(number("k" + std::to_string(i), i));
    return values;
  };
  const tools::SampleRun run = sample("k", 1, 500);
  EXPECT_EQ(run.matching, 10u);
  // `matching` tells how many numbers fitted the filter, while the series stop at the limit and
  // keep the snapshot's order, so "k8" and "k9" are left out.
  ASSERT_EQ(run.series.size(), tools::kMaxSampledSeries);
  EXPECT_EQ(run.series[0].key, "k0");
  EXPECT_EQ(run.series[7].key, "k7");
}

TEST_F(Sampler, ProgressAfterEachSampleAndCancellationStopsAtOnce) {
  std::vector<std::pair<int32_t, int32_t>> progress;
  tools::SampleHooks hooks;
  hooks.progress = [&](int32_t taken, int32_t planned) { progress.push_back({taken, planned}); };
  const tools::SampleRun full = sample("area", 1, 250, hooks);
  EXPECT_EQ(progress,
            (std::vector<std::pair<int32_t, int32_t>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
  EXPECT_EQ(full.taken, 5);

  struct Case {
    const char* name;
    int32_t cancel_after;  // samples
    int32_t taken;
  } cases[] = {{"after the first", 1, 1}, {"half way", 3, 3}, {"before the last", 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t samples = 0;
    // The progress hook notes the count and the cancel hook reads it, so the request to cancel
    // appears right after the chosen sample.
    hooks.progress = [&](int32_t taken, int32_t) { samples = taken; };
    hooks.cancelled = [&] { return samples >= c.cancel_after; };
    const uint64_t started = time.tick;
    const tools::SampleRun run = sample("area", 1, 250, hooks);
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(run.taken, c.taken);
    // No sleep after the cancellation was seen.
    EXPECT_EQ(time.tick - started, static_cast<uint64_t>(250 * (c.taken - 1)));
    ASSERT_EQ(run.series.size(), 1u);
    EXPECT_EQ(run.series[0].points.size(), static_cast<size_t>(c.taken));
  }
  // The tool answers nothing for a cancelled call.
  hooks.progress = [](int32_t, int32_t) {};  // the loop's counter is gone
  hooks.cancelled = [] { return true; };
  const server::ParsedRequest arguments = server::parseRequestLine("{\"seconds\":2}");
  EXPECT_FALSE(tools::sampleValuesTool(context, arguments.root(), hooks));
}

// Every wait between samples is spent without the directory's server lock, so
// another server on the directory gets its turn meanwhile.
TEST_F(Sampler, TheServerLockIsFreeBetweenSamples) {
  int sleeps = 0;
  int held_while_sleeping = 0;
  // Replaces the handler from SetUp, so it has to publish too, or the snapshot would grow old
  // during the run.
  time.on_sleep = [&] {
    ++sleeps;
    if (context.link.server_lock.held) ++held_while_sleeping;
    publishNow();
  };
  const tools::SampleRun run = sample("area", 2, 200);
  EXPECT_EQ(run.taken, 11);
  // Eleven samples have ten waits between them; nothing is waited for after the last.
  EXPECT_EQ(sleeps, 10);
  EXPECT_EQ(held_while_sleeping, 0);
  EXPECT_FALSE(context.link.server_lock.held);
  ASSERT_EQ(context.link.server_lock.error, "");  // a real lock, taken and given back
}

TEST_F(Sampler, ADisconnectionHalfWayLeavesGapsAndKeepsTheTime) {
  silent_from_ms = 1000;  // the application stops publishing after 1 s
  const tools::SampleRun run = sample("area", 6, 200);
  EXPECT_TRUE(run.connected_at_start);
  ASSERT_EQ(run.series.size(), 1u);
  const std::vector<tools::SamplePoint>& points = run.series[0].points;
  ASSERT_FALSE(points.empty());
  // -1 means that no gap has been found yet.
  int64_t first_gap = -1;
  for (const tools::SamplePoint& point : points) {
    // A snapshot counts as live for 2000 ms after its stamp.
    if (point.ms < 2800) {
      EXPECT_TRUE(point.valid) << point.ms;
    }
    if (point.ms > 3000) {
      EXPECT_FALSE(point.valid) << point.ms;
    }
    if (!point.valid && first_gap < 0) first_gap = point.ms;
  }
  // The last snapshot is stamped at 800 ms and counts as live for 2000 ms.
  EXPECT_EQ(first_gap, 2800);
  // `taken` includes the samples that found no live snapshot, so all but those 14 count as missed.
  EXPECT_EQ(run.missed, run.taken - 14);  // samples 0 to 13 (up to 2600 ms) were live
  // Slots that passed while a refresh waited are skipped: the run still ends on time.
  EXPECT_LE(points.back().ms, 6000 + 450 + 55);
  EXPECT_LT(run.taken, run.planned);
}

TEST_F(Sampler, ToolAnswersAsTheOtherReadToolsWhenDisconnected) {
  // Keeps any sleep of the tool from publishing again. The snapshot from SetUp is then 5000 ms
  // old, well past the 2000 ms for which it counts as live.
  silent_from_ms = 0;
  time.advance(5000);
  const tools::ToolResult result = call("vision_sample_values", "{\"seconds\":1}");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text,
            "Lumetra 未连接。请确认视觉软件已打开、使用同一 Windows 用户运行，且 MCP 的 "
            "--vision-dir 指向 Lumetra.exe 所在目录。状态：视觉连接已断开，旧数据不可用于控制");
  EXPECT_FALSE(result.structured);
  EXPECT_FALSE(result.image_base64);
}

TEST_F(Sampler, ToolIsUnknownWithoutTrends) {
  // SetUp has turned the option on; without it the name gets the same answer as a tool that does
  // not exist.
  context.options.trends = false;
  const tools::ToolResult result = call("vision_sample_values");
  EXPECT_TRUE(result.isError);
  EXPECT_EQ(result.text, "未知工具：vision_sample_values");
}

TEST_F(Sampler, ToolReturnsSeriesSummaryAndChart) {
  // Samples fall at 0, 400 and 800 ms. The one at 400 is invalid, so it is null in the JSON and
  // stays out of min, max and mean. The value 2.5 begins at 1000 ms, after the last sample, and
  // must not show up.
  scene = [](uint64_t ms) {
    return std::vector<LiveValue>{number("area", ms < 1000 ? 1.5 : 2.5, ms < 400 || ms >= 800),
                                  number("threshold", 128)};
  };
  context.options.image_format = tools::ImageFormat::png;
  // call() does not publish first as sample() does, so the new scene has to be published here.
  publishNow();
  const tools::ToolResult result = call("vision_sample_values", "{\"seconds\":1,\"every_ms\":400}");
  ASSERT_FALSE(result.isError) << result.text;
  EXPECT_EQ(result.text,
            "采样 3 次（1 秒，每 400 ms）；area: min=1.5 max=1.5 mean=1.5 last=1.5 无效 1 次；"
            "threshold: min=128 max=128 mean=128 last=128。");
  ASSERT_TRUE(result.structured);
  EXPECT_EQ(
      *result.structured,
      "{\"seconds\":1,\"everyMs\":400,\"planned\":3,\"taken\":3,\"missed\":0,"
      "\"truncated\":false,\"series\":["
      "{\"key\":\"area\",\"label\":\"L\",\"points\":[{\"ms\":0,\"value\":1.5,\"valid\":true},"
      "{\"ms\":400,\"value\":null,\"valid\":false},{\"ms\":800,\"value\":1.5,\"valid\":true}]},"
      "{\"key\":\"threshold\",\"label\":\"L\",\"points\":[{\"ms\":0,\"value\":128,\"valid\":"
      "true},{\"ms\":400,\"value\":128,\"valid\":true},{\"ms\":800,\"value\":128,\"valid\":"
      "true}]}]}");
  ASSERT_TRUE(result.image_base64);
  EXPECT_EQ(result.image_mime_type, "image/png");
}

// Missing members and those of the wrong type give the defaults, 10 s and 200 ms. Numbers are cut
// to whole ones (2.9 becomes 2) and held to 1 to 30 s and at least 100 ms. The interval is never
// longer than the run: 5000 ms becomes 1000 for a run of 1 s, and 99999 becomes 30000 for one of
// 30 s.
TEST_F(Sampler, ArgumentsAreClampedToTheirRanges) {
  struct Case {
    const char* arguments;
    int32_t seconds;
    int32_t every_ms;
  } cases[] = {
      {"{}", 10, 200},
      {"{\"seconds\":0,\"every_ms\":1}", 1, 100},
      {"{\"seconds\":99,\"every_ms\":99999}", 30, 30000},
      {"{\"seconds\":2.9,\"every_ms\":250.7}", 2, 250},
      {"{\"seconds\":\"5\",\"every_ms\":null}", 10, 200},
      {"{\"seconds\":1,\"every_ms\":5000}", 1, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const server::ParsedRequest request = server::parseRequestLine(c.arguments);
    const tools::SamplePlan plan = tools::readSamplePlan(request.root());
    EXPECT_EQ(plan.seconds, c.seconds);
    EXPECT_EQ(plan.every_ms, c.every_ms);
  }
}

}  // namespace
