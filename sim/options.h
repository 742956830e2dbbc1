// The simulator's command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr uint32_t kDefaultIntervalMs = 100;
// Snapshots must follow each other within 2000 ms or the server counts the
// application as gone.
constexpr uint32_t kMaxIntervalMs = 1999;

struct SimOptions {
  std::filesystem::path vision_directory;  // normalised; names the shared objects
  std::filesystem::path scene_file;        // empty: the built-in demo scene
  uint32_t interval_ms = kDefaultIntervalMs;
  bool escape_unicode = false;         // every non-ASCII character of strings as \uXXXX
  bool quit_on_eof = false;            // end when standard input ends
  double noise = -1;                   // sensor noise replacing the scene's; below 0: the scene's
  std::filesystem::path picture_file;  // write the scene's pictures into it and exit
  // --drift KEY=RATE: the number KEY moves by RATE a second, replacing the scene's drift.
  std::vector<std::pair<std::string, double>> drifts;
};

enum class OptionsOutcome { run, help, error };

// Reads the arguments after the program name into *options. The vision directory
// defaults to the directory of this executable and is normalised as the server
// normalises its own. On `error`, *problem says why.
OptionsOutcome parseOptions(const std::vector<std::string>& arguments, SimOptions* options,
                            std::string* problem);

// The usage text, ending with a line feed.
const char* usageText();

}  // namespace sim
