// One picture of a whole scene for people: the operators' live images of every
// flow side by side at one cycle, with the values they agree with. Written by
// `lumetra-sim --write-picture FILE` (docs/demo-picture.png comes from it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/scene.h"

namespace sim {

// The cycle every flow is shown at.
constexpr uint64_t kSheetCycle = 6;

// A PNG of the operators of the first 4 flows (at most 4 each, node 0 when a
// flow has none), one row per flow, each image shrunk to fit 320 x 240, as if
// every flow had run `cycle` times (a small number: the cycles are run one by one).
std::vector<uint8_t> pictureSheetPng(const Scene& scene, uint64_t cycle);

// The lines "key = value" of the scene's values at `cycle`, as the pictures
// of pictureSheetPng show them.
std::string sheetValues(const Scene& scene, uint64_t cycle);

// Writes the PNG to `file` and returns the values, or an empty text and *problem.
bool writePictureSheet(const Scene& scene, const std::filesystem::path& file, std::string* values,
                       std::string* problem);

}  // namespace sim
