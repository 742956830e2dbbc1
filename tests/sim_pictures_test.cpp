// The simulator's pictures against its values: the blobs counted back from the
// published frame, the barcode read back from the reader's and the camera's
// frames, and the scene keys and options that choose pictures and noise.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bridge/request.h"
#include "bridge/shared_channel.h"
#include "bridge/snapshot.h"
#include "platform/platform.h"
#include "sim/code128.h"
#include "sim/conveyor_part.h"
#include "sim/options.h"
#include "sim/picture_sheet.h"
#include "sim/pictures.h"
#include "sim/scene.h"
#include "sim/simulator.h"
#include "support/packets.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;

// ---- A reader for the published frames ----

struct BlobCount {
  int count = 0;
  // Pixels of all components together, with the background left out.
  int64_t area = 0;
};

// Counts the pixels of the blob colour as 8-connected components.
BlobCount countBlobs(const bridge::PreviewFrame& frame) {
  // The Mat borrows the frame's pixels without copying them, and its constructor wants a non-const
  // pointer. The cast holds because the Mat is only read, and the frame must outlive it.
  cv::Mat bgra(frame.height, frame.width, CV_8UC4, const_cast<uint8_t*>(frame.pixels.data()));
  cv::Mat bgr, mask, labels, stats, centroids;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  // Both bounds are the same colour, so the mask takes exact matches only. Noise that touched a
  // blob pixel would therefore change the count or the area.
  cv::inRange(bgr, sim::kBlobFill, sim::kBlobFill, mask);
  const int labelled = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
  BlobCount counted;
  // Label 0 is the background: three blobs give four labels and a count of 3. The sum below starts
  // at label 1 for the same reason.
  counted.count = labelled - 1;
  for (int i = 1; i < labelled; ++i) counted.area += stats.at<int32_t>(i, cv::CC_STAT_AREA);
  return counted;
}

// Code 128 bar and space widths of the symbol values 0 to 105, and the stop.
const char* const kCode128[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};

// Reads a code set B symbol on row `y`: finds the start pattern among the dark
// and light runs, reads characters until the stop pattern and checks the check
// character. Empty when nothing readable is there.
std::string readCode128(const bridge::PreviewFrame& frame, int y) {
  std::vector<int> runs;  // from the first dark pixel, dark and light alternating
  bool dark = false;
  for (int x = 0; x < frame.width; ++x) {
    const uint8_t* p = frame.pixels.data() + (static_cast<size_t>(y) * frame.width + x) * 4;
    // The mean of the three colour bytes is split at 128; the alpha byte is left out because it
    // says nothing about brightness.
    const bool is_dark = (p[0] + p[1] + p[2]) / 3 < 128;
    // Light pixels before the first dark one are dropped, so runs[0] is dark and even indices stay
    // dark bars. The search for the start pattern relies on this.
    if (runs.empty() && !is_dark) continue;
    // A run opens at the first dark pixel and at each change between dark and light; other pixels
    // lengthen the last run.
    if (runs.empty() || is_dark != dark) runs.push_back(0);
    ++runs.back();
    dark = is_dark;
  }
  std::map<std::string, int> values;
  // The index in the table is the symbol value, so this turns a width pattern back into its value.
  for (int v = 0; v < 106; ++v) values[kCode128[v]] = v;
  // Writes up to six runs from `at` as digits, each run divided by the module width and rounded.
  // With a module of 2 pixels, runs of 4, 2 and 8 become "214". Near the end of the row the text
  // comes out shorter than six digits and matches no pattern.
  auto pattern = [&](size_t at, double module) {
    std::string widths;
    for (size_t i = at; i < at + 6 && i < runs.size(); ++i) {
      widths += static_cast<char>('0' + static_cast<int>(runs[i] / module + 0.5));
    }
    return widths;
  };
  // A character begins with a dark bar, and dark runs have even indices, hence the step of two. A
  // start that leads nowhere is left by a break in the inner loop, and the search goes on from the
  // next bar.
  for (size_t start = 0; start + 6 <= runs.size(); start += 2) {
    int sum = 0;
    for (size_t i = start; i < start + 6; ++i) sum += runs[i];
    // A character is eleven modules wide, so its six runs give the module size: 22 pixels make a
    // module of 2.0. Measuring it here lets the reader cope with symbols of different scale.
    const double module = sum / 11.0;
    // This is entry 104 of the table, the start character of code set B. The other start
    // characters are passed over.
    if (pattern(start, module) != "211214") continue;
    std::vector<int> symbols;
    // The stop pattern ends with a seventh element, a closing bar, so seven runs must remain. A
    // symbol cut off before that bar is not accepted.
    for (size_t at = start + 6; at + 7 <= runs.size(); at += 6) {
      const std::string widths = pattern(at, module);
      if (widths == "233111") {
        // Without a symbol there is no check character, and symbols.back() below would have
        // nothing to return.
        if (symbols.empty()) break;
        // The start character enters the sum with its own value, 104, and each symbol then counts
        // times its position from 1. For the text "A" the only symbol is 33, so the sum is 137 and
        // the check character must be 137 % 103 = 34.
        int check = 104;
        for (size_t i = 0; i + 1 < symbols.size(); ++i) {
          check += symbols[i] * static_cast<int>(i + 1);
        }
        if (check % 103 != symbols.back()) break;
        std::string text;
        // Set B places its characters 32 below their ASCII codes, so symbol 33 becomes 65, "A".
        // The last symbol is the check character and stays out of the text.
        for (size_t i = 0; i + 1 < symbols.size(); ++i) text += static_cast<char>(symbols[i] + 32);
        return text;
      }
      const auto found = values.find(widths);
      if (found == values.end() || found->second > 95) break;
      symbols.push_back(found->second);
    }
  }
  return {};
}

// ---- The simulator publishing through the shared memory ----

class SimPicturesPublished : public ::testing::Test {
 protected:
  // The shared objects are named by a tag made from this directory, so the simulator and the test
  // must both use this one path to meet.
  fs::path directory = test_support::uniqueVisionDirectory();
  sim::Simulator simulator;
  bridge::SharedChannel snapshots;
  bridge::SharedChannel requests;
  // Kept between steps and handed to each read by pointer, so that reading carries on from the
  // packet taken before.
  uint64_t seen_sequence = 0;
  // A clock driven by hand: want() stamps requests with it and step() moves it forward, so the
  // tests need no real waiting.
  uint64_t now = 7000000;

  // The directory and the scene are set before openChannels, which receives nothing but the
  // simulator. The test then opens its own ends of both channels through the tag.
  void SetUp() override {
    simulator.options.vision_directory = directory;
    simulator.scene = sim::demoScene();
    std::string error;
    ASSERT_TRUE(sim::openChannels(&simulator, &error)) << error;
    const std::string tag = bridge::directoryTag(directory);
    snapshots = bridge::openVisionChannel(bridge::VisionObject::snapshot_channel, tag);
    requests = bridge::openVisionChannel(bridge::VisionObject::request_channel, tag);
    // Joining the two messages lets one comparison catch a failure of either channel.
    ASSERT_EQ(snapshots.error + requests.error, "");
  }
  // GoogleTest calls this after a failed assertion too, so the shared objects are removed either
  // way.
  void TearDown() override { test_support::removeVisionObjects(directory); }

  // Plays the server: publishes a request of session 42 that asks for these views and carries no
  // commands. It has to be called before step() for the frames to be in the snapshot. A failed
  // ASSERT leaves only this helper, not the calling test.
  void want(const std::vector<bridge::ViewRequest>& views) {
    ASSERT_TRUE(requests.writePacket(bridge::buildRequest(42, now, views, {})));
  }

  // Moves the clock by 100, runs the simulator once and parses what it published. EXPECT is used
  // because ASSERT needs a function returning void; after a failure the snapshot may be empty and
  // the caller carries on with it.
  bridge::Snapshot step() {
    now += 100;
    simulator.step(now);
    std::vector<uint8_t> packet;
    bridge::Snapshot snapshot;
    std::string reason;
    EXPECT_TRUE(snapshots.readPacket(&packet, &seen_sequence)) << "nothing published";
    EXPECT_TRUE(bridge::parseSnapshot(packet, &snapshot, &reason)) << reason;
    return snapshot;
  }

  // A missing key is recorded as a failure and answered with an empty value, so the remaining
  // checks of the test still run.
  static bridge::LiveValue valueOf(const bridge::Snapshot& snapshot, const std::string& key) {
    for (const bridge::LiveValue& value : snapshot.values) {
      if (value.key == key) return value;
    }
    ADD_FAILURE() << "no value " << key;
    return {};
  }

  // The result refers into the snapshot, so the snapshot must be kept in a variable for as long as
  // the frame is used.
  static const bridge::PreviewFrame& frameOf(const bridge::Snapshot& snapshot, int32_t flow,
                                             int32_t node) {
    for (const bridge::PreviewFrame& frame : snapshot.frames) {
      if (frame.flow == flow && frame.node == node) return frame;
    }
    ADD_FAILURE() << "no frame " << flow << "/" << node;
    // Static, because the function returns a reference and a plain local would be gone by the time
    // the caller reads it.
    static const bridge::PreviewFrame none;
    return none;
  }
};

TEST_F(SimPicturesPublished, BlobsCountedBackFromTheFrameAgreeWithTheValues) {
  for (double noise : {0.0, 12.0}) {
    SCOPED_TRACE("noise " + std::to_string(noise));
    simulator.scene.noise = noise;
    // The request is written again for each noise level, with the current clock as its stamp.
    want({{1, 2, ""}, {1, 0, ""}});
    for (int cycle = 0; cycle < 12; ++cycle) {
      const bridge::Snapshot snapshot = step();
      const std::string trace = "cycle " + std::to_string(snapshot.frames[0].cycle);
      SCOPED_TRACE(trace);
      // Numbers travel as doubles; a cycle count this small converts back without loss.
      const uint64_t published_cycle =
          static_cast<uint64_t>(valueOf(snapshot, "flow1.cycles").value);
      // Both frames belong to the same cycle and must show the same blobs, so each is counted on
      // its own.
      for (int32_t node : {2, 0}) {
        const bridge::PreviewFrame& frame = frameOf(snapshot, 1, node);
        // Checked first and fatally: with a frame from another cycle, the comparisons below would
        // set the values against the wrong picture.
        ASSERT_EQ(frame.cycle, published_cycle);
        const BlobCount counted = countBlobs(frame);
        EXPECT_EQ(counted.count, sim::kPartBlobs);
        // The text is compared whole, which also fixes the order of the keys and the absence of
        // spaces, as in {"count":3,"cycle":6}.
        EXPECT_EQ(valueOf(snapshot, "flow1.blobs").text,
                  "{\"count\":" + std::to_string(counted.count) +
                      ",\"cycle\":" + std::to_string(frame.cycle) + "}");
        // Exact equality is meant here: both sides are whole pixel counts, which a double holds
        // exactly at this size.
        EXPECT_EQ(valueOf(snapshot, "flow1.area").value, static_cast<double>(counted.area));
      }
      EXPECT_EQ(valueOf(snapshot, "flow1.result").text, "OK #" + std::to_string(published_cycle));
    }
  }
}

TEST_F(SimPicturesPublished, BarcodeReadsBackAsTheCodeValue) {
  want({{2, 2, ""}, {2, 1, ""}, {2, 0, ""}});
  // The cycles run from one digit to eight, so the barcode is read at several lengths.
  for (uint64_t cycle : {0ULL, 7ULL, 4711ULL, 99999999ULL}) {
    for (double noise : {0.0, 12.0}) {
      SCOPED_TRACE("cycle " + std::to_string(cycle) + ", noise " + std::to_string(noise));
      // Setting the cycle directly reaches long codes without stepping the simulator that often.
      // The step that follows must publish this very cycle.
      sim::findFlow(simulator.scene, 2)->cycle = cycle;
      simulator.scene.noise = noise;
      const bridge::Snapshot snapshot = step();
      const std::string code = valueOf(snapshot, "flow2.code").text;
      EXPECT_EQ(code, "LM-" + std::to_string(cycle));
      for (int32_t node : {2, 1, 0}) {
        const bridge::PreviewFrame& frame = frameOf(snapshot, 2, node);
        // The middle row is taken to cross the bars. A failed read returns an empty text, which
        // can never equal the code, so it shows up as a mismatch.
        EXPECT_EQ(readCode128(frame, frame.height / 2), code) << "node " << node;
      }
    }
  }
}

TEST(SimPictures, LongestCodeStillReads) {
  sim::PictureRequest request;
  request.flow = 2;
  request.node = 2;
  request.width = 320;
  request.height = 240;
  request.picture = sim::Picture::barcode;
  // The largest 64-bit cycle gives 3 + 20 = 23 characters. With the start and check characters
  // that makes 25 * 11 modules, plus 13 for the stop, 288 in all. A width of 320 pixels thus
  // leaves room for just one whole pixel per module.
  request.readings.code = "LM-18446744073709551615";
  bridge::PreviewFrame frame;
  frame.width = request.width;
  frame.height = request.height;
  frame.pixels = sim::drawPicture(request);
  EXPECT_EQ(readCode128(frame, frame.height / 2), request.readings.code);
  // A character outside code set B yields no widths at all, not a symbol with a gap.
  EXPECT_TRUE(sim::code128Widths("中").empty());
}

TEST(SimPictures, EveryPictureMovesWithTheCycleAndKeepsItsMarker) {
  for (sim::Picture picture : {sim::Picture::card, sim::Picture::part, sim::Picture::blobs,
                               sim::Picture::result, sim::Picture::label, sim::Picture::barcode}) {
    SCOPED_TRACE(static_cast<int>(picture));
    sim::PictureRequest request;
    request.flow = 1;
    request.node = 3;
    request.width = 160;
    request.height = 120;
    request.picture = picture;
    std::vector<uint8_t> previous;
    for (uint64_t cycle = 5; cycle < 8; ++cycle) {
      request.readings.cycle = cycle;
      // drawPicture takes its texts from the request, so the code has to be moved along with the
      // cycle by hand.
      request.readings.code = "LM-" + std::to_string(cycle);
      request.readings.verdict = "OK";
      const std::vector<uint8_t> pixels = sim::drawPicture(request);
      ASSERT_EQ(pixels.size(), 160u * 120 * 4);
      // Cycles 5, 6 and 7 give 40, 48 and 56 here.
      EXPECT_EQ(pixels[0], static_cast<uint8_t>(cycle * 8));
      // 152 for each picture and each cycle in this test: this byte stays put while byte 0 moves.
      EXPECT_EQ(pixels[2], 80 + 3 * 24);
      EXPECT_EQ(pixels[3], 255);
      // Beyond the marker pixel, too.
      if (!previous.empty()) {
        // The first four bytes are the marker and differ anyway. Leaving them out shows that the
        // drawing itself moved; the size check above keeps both ranges equally long.
        EXPECT_FALSE(std::equal(pixels.begin() + 4, pixels.end(), previous.begin() + 4));
      }
      previous = pixels;
    }
    // At one pixel the buffer must still hold its four bytes, while 2049 is one above the largest
    // side and gives nothing.
    request.width = 1;
    request.height = 1;
    EXPECT_EQ(sim::drawPicture(request).size(), 4u);
    request.width = 2049;
    EXPECT_TRUE(sim::drawPicture(request).empty());
  }
}

TEST(SimPictures, NoiseIsTheSameForTheSameFrameAndGrowsThePng) {
  sim::PictureRequest request;
  request.flow = 1;
  request.node = 1;
  request.width = 640;
  request.height = 480;
  request.picture = sim::Picture::part;
  request.readings.cycle = 3;
  // Drawn before the noise is set, so it differs from the next picture in the noise alone.
  const std::vector<uint8_t> clean = sim::drawPicture(request);
  request.noise = 8;
  const std::vector<uint8_t> noisy = sim::drawPicture(request);
  // Two draws of one request must match byte for byte, so the noise may not depend on anything
  // that moves on between calls.
  EXPECT_EQ(sim::drawPicture(request), noisy);
  EXPECT_NE(noisy, clean);
  request.readings.cycle = 4;
  EXPECT_NE(sim::drawPicture(request), noisy);

  auto pngSize = [](const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> png;
    // PNG is lossless, so the noise has to be stored in full and shows in the size. The Mat takes
    // rows before columns and reads the buffer in place, so 480 and 640 must match the request.
    cv::imencode(".png", cv::Mat(480, 640, CV_8UC4, const_cast<uint8_t*>(pixels.data())), png);
    return png.size();
  };
  // A camera-like frame compresses far worse than a clean drawing.
  EXPECT_GT(pngSize(noisy), 4 * pngSize(clean));
}

// ---- Scene keys and options ----

TEST(SimPictures, SceneFileChoosesPicturesCodesMeasuresAndNoise) {
  const fs::path file =
      fs::temp_directory_path() /
      ("lumetra-sim-pictures-" + std::to_string(platform::systemTick()) + ".json");
  // The unnamed stream is closed at the end of this statement, so the file is complete before it
  // is loaded.
  std::ofstream(file, std::ios::binary) << R"({
    "project": "P", "noise": 2.5,
    "flows": [ { "flow": 3, "picture": "result", "code": "A{cycle}B",
                 "operators": [ { "node": 1, "picture": "blobs", "width": 64, "height": 48 },
                                { "node": 2 } ] } ],
    "values": [ { "key": "n", "flow": 3, "measure": "blob_count" },
                { "key": "t", "flow": 3, "kind": "text", "text": "{code}|{verdict}|{blob_area}|{x}" } ]
  })";
  sim::Scene scene;
  std::string problem;
  ASSERT_TRUE(sim::loadSceneFile(file, &scene, &problem)) << problem;
  fs::remove(file);
  EXPECT_EQ(scene.noise, 2.5);
  EXPECT_EQ(scene.flows[0].picture, sim::Picture::result);
  EXPECT_EQ(scene.flows[0].code, "A{cycle}B");
  EXPECT_EQ(scene.flows[0].operators[0].picture, sim::Picture::blobs);
  // This operator names no picture and stays a card although its flow says "result": the picture
  // is not inherited from the flow.
  EXPECT_EQ(scene.flows[0].operators[1].picture, sim::Picture::card);
  EXPECT_EQ(scene.values[0].measure, sim::Measure::blob_count);

  sim::Simulator simulator;
  simulator.scene = scene;
  // The simulator holds its own copy of the scene, so the cycle is set there and not in the loaded
  // one.
  simulator.scene.flows[0].cycle = 9;
  const bridge::Snapshot snapshot = sim::currentSnapshot(simulator, 1);
  // The expected measurement uses 64 by 48, the size of the operator that shows the blobs, and not
  // the default size of the flow.
  const sim::BlobMeasurement measured = sim::measureBlobs(64, 48, 9);
  EXPECT_EQ(snapshot.values[0].value, static_cast<double>(measured.blobs.size()));
  // At cycle 9 the code "A{cycle}B" becomes "A9B". The unknown placeholder {x} must pass through
  // unchanged.
  EXPECT_EQ(snapshot.values[1].text,
            "A9B|" + std::string(sim::verdictOf(static_cast<int32_t>(measured.blobs.size()))) +
                "|" + std::to_string(measured.total_area) + "|{x}");
}

TEST(SimPictures, InvalidPictureKeysAreRefused) {
  struct Case {
    const char* name;
    std::string content;
    const char* reason;
  } cases[] = {
      {"unknown picture", R"({"flows": [{"flow": 1, "picture": "photo"}]})",
       "flows[0]: \"picture\" must be"},
      {"operator picture", R"({"flows": [{"flow": 1, "operators": [{"node": 1, "picture": 1}]}]})",
       "\"picture\" must be a string"},
      {"code not ASCII", R"({"flows": [{"flow": 1, "code": "条码"}]})", "printable ASCII"},
      {"code too long", R"({"flows": [{"flow": 1, "code": "ABCDE{cycle}"}]})",
       "longer than 24 characters"},
      {"measured text", R"({"values": [{"key": "a", "kind": "text", "measure": "blob_area"}]})",
       "only a number can be measured"},
      {"measured and writable",
       R"({"values": [{"key": "a", "measure": "blob_area", "writable": true}]})",
       "cannot be writable"},
      {"unknown measure", R"({"values": [{"key": "a", "measure": "length"}]})",
       "\"measure\" must be"},
      {"noise too strong", R"({"noise": 65})", "\"noise\" must be 0 to 64"},
      {"negative noise", R"({"noise": -1})", "\"noise\" must be 0 to 64"},
      {"code in a text too long",
       "{\"flows\": [{\"flow\": 1}], \"values\": [{\"key\": \"a\", \"flow\": 1, \"kind\": "
       "\"text\", \"text\": \"" +
           std::string(4080, 'x') + "{code}\"}]}",
       "once {cycle} expands"},
  };
  // Lengths are judged after expansion: "ABCDE{cycle}" has 12 characters as written, but a cycle
  // can take 20 digits, so it counts as 25 and exceeds 24. The long text with {code} is refused in
  // the same way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = fs::temp_directory_path() /
                          ("lumetra-sim-pictures-bad-" + std::to_string(platform::systemTick()));
    std::ofstream(file, std::ios::binary) << c.content;
    sim::Scene scene;
    std::string problem;
    EXPECT_FALSE(sim::loadSceneFile(file, &scene, &problem));
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    // Reached after a mismatch too, because EXPECT does not leave the test.
    fs::remove(file);
  }
}

TEST(SimPictures, NoiseAndPictureOptions) {
  struct Case {
    std::vector<std::string> arguments;
    bool accepted;
    // -1 is what the option holds when no --noise is given, which keeps it apart from an explicit
    // 0. In the refused cases the number is not compared.
    double noise;
  } cases[] = {
      {{"--noise", "0"}, true, 0},       {{"--noise", "8"}, true, 8},
      {{"--noise", "2.5"}, true, 2.5},   {{"--noise", "64"}, true, 64},
      {{"--noise", "64.5"}, false, -1},  {{"--noise", "-1"}, false, -1},
      {{"--noise", "1e1"}, false, -1},   {{"--noise", "nan"}, false, -1},
      {{"--noise", ""}, false, -1},      {{"--noise"}, false, -1},
      {{"--noise", "1.2.3"}, false, -1}, {{}, true, -1},
  };
  for (const Case& c : cases) {
    sim::SimOptions options;
    std::string problem;
    const sim::OptionsOutcome outcome = sim::parseOptions(c.arguments, &options, &problem);
    // Only plain decimals from 0 to 64 pass. "1e1" and "nan" are refused although common number
    // parsers would take them.
    EXPECT_EQ(outcome == sim::OptionsOutcome::run, c.accepted) << problem;
    if (c.accepted) {
      EXPECT_EQ(options.noise, c.noise);
    }
  }
  sim::SimOptions options;
  std::string problem;
  ASSERT_EQ(sim::parseOptions({"--write-picture", "sheet.png"}, &options, &problem),
            sim::OptionsOutcome::run);
  // The path is kept as given and not made absolute, unlike the vision directory.
  EXPECT_EQ(options.picture_file, fs::path("sheet.png"));
  EXPECT_NE(std::string(sim::usageText()).find("[--noise SIGMA]"), std::string::npos);
}

TEST(SimPictures, PictureSheetShowsTheDemoWithItsValues) {
  const fs::path file = fs::temp_directory_path() /
                        ("lumetra-sim-sheet-" + std::to_string(platform::systemTick()) + ".png");
  std::string values, problem;
  ASSERT_TRUE(sim::writePictureSheet(sim::demoScene(), file, &values, &problem)) << problem;
  // imread loads the whole picture into memory, so the file can be removed before the checks.
  const cv::Mat sheet = cv::imread(file.string());
  fs::remove(file);
  // Three columns of 320 pixels with 8 of spacing each, and 8 more at the end, make 992. The
  // height follows the same pattern: two rows of 240 give 504.
  EXPECT_EQ(sheet.cols, 3 * 328 + 8);
  EXPECT_EQ(sheet.rows, 2 * 248 + 8);
  const sim::BlobMeasurement measured = sim::measureBlobs(320, 240, sim::kSheetCycle);
  EXPECT_NE(values.find("flow1.blobs = {\"count\":3,\"cycle\":6}\n"), std::string::npos) << values;
  EXPECT_NE(values.find("flow1.area = " + std::to_string(measured.total_area) + "\n"),
            std::string::npos)
      << values;
  // The newline inside the searched text also fixes the order: the result line comes directly
  // before the blobs line.
  EXPECT_NE(values.find("flow1.result = OK #6\nflow1.blobs"), std::string::npos) << values;
  EXPECT_NE(values.find("flow2.code = LM-6\n"), std::string::npos) << values;
}

}  // namespace
