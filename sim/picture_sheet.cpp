// The scene's pictures on one sheet, drawn through the simulator's own snapshot
// so the sheet shows exactly what a client would receive.
#include "sim/picture_sheet.h"

#include <algorithm>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "sim/simulator.h"

namespace sim {
namespace {

constexpr int kCellWidth = 320;
constexpr int kCellHeight = 240;
constexpr int kGap = 8;
// The sheet is at most 4 * 328 + 8 = 1320 pixels wide and 4 * 248 + 8 = 1000 high.
constexpr size_t kMaxRows = 4;
constexpr size_t kMaxColumns = 4;

// Works on a copy of the scene, so the caller's scene stays as it is. The time taken grows with
// `cycle` times the number of flows.
Simulator atCycle(const Scene& scene, uint64_t cycle) {
  Simulator sim;
  sim.scene = scene;
  // As if every flow had run `cycle` times from the start, counters included.
  for (SceneFlow& flow : sim.scene.flows) {
    flow.cycle = 0;
    for (uint64_t i = 0; i < cycle; ++i) runCycle(sim.scene, flow);
  }
  return sim;
}

// Each inner list is one row of the sheet and later becomes the views of one snapshot. Flows and
// operators keep the scene's order, and those past the limits are left out.
std::vector<std::vector<bridge::ViewRequest>> sheetRows(const Scene& scene) {
  std::vector<std::vector<bridge::ViewRequest>> rows;
  for (const SceneFlow& flow : scene.flows) {
    if (rows.size() == kMaxRows) break;
    std::vector<bridge::ViewRequest> row;
    for (const SceneOperator& op : flow.operators) {
      if (row.size() == kMaxColumns) break;
      row.push_back({flow.flow, op.node, ""});
    }
    // A flow without operators still gets a row, showing its node 0.
    if (row.empty()) row.push_back({flow.flow, 0, ""});
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

std::vector<uint8_t> pictureSheetPng(const Scene& scene, uint64_t cycle) {
  const std::vector<std::vector<bridge::ViewRequest>> rows = sheetRows(scene);
  // Starting from one column, with at least one row below, gives a scene without flows an empty
  // sheet of 336 x 256 instead of an image of no size.
  size_t columns = 1;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  const int width = static_cast<int>(columns) * (kCellWidth + kGap) + kGap;
  const int height =
      static_cast<int>(std::max<size_t>(rows.size(), 1)) * (kCellHeight + kGap) + kGap;
  cv::Mat sheet(height, width, CV_8UC3, cv::Scalar(36, 32, 30));
  Simulator sim = atCycle(scene, cycle);
  for (size_t r = 0; r < rows.size(); ++r) {
    // The views are replaced before each snapshot, so its frames belong to this row.
    sim.views = rows[r];
    const bridge::Snapshot snapshot = currentSnapshot(sim, 0);
    for (size_t c = 0; c < snapshot.frames.size(); ++c) {
      const bridge::PreviewFrame& frame = snapshot.frames[c];
      // This Mat borrows the snapshot's pixels without copying them, so the snapshot must outlive
      // it. The cast is needed because the constructor takes a non-const pointer; the pixels are
      // only read.
      cv::Mat bgra(frame.height, frame.width, CV_8UC4, const_cast<uint8_t*>(frame.pixels.data()));
      cv::Mat bgr;
      cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
      // The smaller ratio keeps the whole image inside its cell, and the cap of 1.0 keeps small
      // images from being enlarged. A 640 x 640 frame gets 0.375 and becomes 240 x 240.
      const double fit = std::min(1.0, std::min(static_cast<double>(kCellWidth) / frame.width,
                                                static_cast<double>(kCellHeight) / frame.height));
      cv::Mat shown;
      cv::resize(bgr, shown, cv::Size(), fit, fit, cv::INTER_AREA);
      // Centres the image in its cell: one 240 pixels wide in the second column starts at 8 + 328
      // + 40 = 376.
      const int x =
          kGap + static_cast<int>(c) * (kCellWidth + kGap) + (kCellWidth - shown.cols) / 2;
      const int y =
          kGap + static_cast<int>(r) * (kCellHeight + kGap) + (kCellHeight - shown.rows) / 2;
      // The target is a view into the sheet with the same size and type, so copyTo writes into the
      // sheet rather than allocating a new image.
      shown.copyTo(sheet(cv::Rect(x, y, shown.cols, shown.rows)));
    }
  }
  std::vector<uint8_t> png;
  cv::imencode(".png", sheet, png);
  return png;
}

// Runs the cycles again on a fresh copy, so the same scene and cycle must be given here as for the
// picture.
std::string sheetValues(const Scene& scene, uint64_t cycle) {
  const bridge::Snapshot snapshot = currentSnapshot(atCycle(scene, cycle), 0);
  std::ostringstream out;
  for (const bridge::LiveValue& value : snapshot.values) {
    out << value.key << " = ";
    if (value.value_kind == bridge::kNumberValue) {
      out << value.value;
    } else {
      out << value.text;
    }
    out << "\n";
  }
  return out.str();
}

bool writePictureSheet(const Scene& scene, const std::filesystem::path& file, std::string* values,
                       std::string* problem) {
  const std::vector<uint8_t> png = pictureSheetPng(scene, kSheetCycle);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffered bytes, so a late write failure shows in the stream's state tested
  // next.
  out.close();
  // An empty PNG means the encoding failed. The file has been opened and truncated by then, so a
  // failure does not preserve its earlier content.
  if (png.empty() || !out) {
    *problem = "the picture cannot be written";
    return false;
  }
  *values = sheetValues(scene, kSheetCycle);
  return true;
}

}  // namespace sim
