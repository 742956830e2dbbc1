// Command-line options of the simulator. Unlike the server, which ignores what it
// does not know, the simulator refuses unknown or incomplete options.
#include "sim/options.h"

#include <cmath>
#include <exception>
#include <string>

#include "platform/platform.h"
#include "sim/scene.h"

namespace sim {
namespace {

bool readInterval(const std::string& text, uint32_t* interval) {
  // Four digits at most keep the value at or below 9999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 4) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // Leading zeros are accepted, so "0100" gives 100, while "0" and "2000" fail here.
  if (value < 1 || value > kMaxIntervalMs) return false;
  *interval = value;
  return true;
}

// A standard deviation in grey levels: a plain decimal number from 0 to kMaxNoise.
bool readNoise(const std::string& text, double* noise) {
  if (text.empty() || text.size() > 12) return false;
  // std::stod would also take leading spaces, a sign, hexadecimal, "inf" and "nan"; this filter
  // refuses them first.
  if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
  size_t used = 0;
  double value = 0;
  try {
    // A text such as "." passes the filter but holds no number, and std::stod throws.
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return false;
  }
  // std::stod stops at the first character it cannot use: "1.2.3" gives 1.2 with 3 of 5 characters
  // used, and is refused.
  if (used != text.size() || !(value >= 0 && value <= kMaxNoise)) return false;
  *noise = value;
  return true;
}

// "KEY=RATE": a key that is not empty and a finite decimal rate per second,
// negative allowed. The key is everything before the last "=".
bool readDrift(const std::string& text, std::pair<std::string, double>* drift) {
  // Splitting at the last "=" lets a key contain the sign: "a=b=2.5" is key "a=b" with rate 2.5.
  const size_t equals = text.rfind('=');
  if (equals == std::string::npos || equals == 0) return false;
  const std::string rate = text.substr(equals + 1);
  if (rate.empty() || rate.size() > 24) return false;
  if (rate.find_first_not_of("0123456789.-+eE") != std::string::npos) return false;
  size_t used = 0;
  double value = 0;
  try {
    // Exponents are allowed here, so a rate such as "1e999" is out of range and throws.
    value = std::stod(rate, &used);
  } catch (const std::exception&) {
    return false;
  }
  // The filter lets signs stand anywhere, so "1-2" gets this far; one of its three characters is
  // used and it is refused.
  if (used != rate.size() || !std::isfinite(value)) return false;
  *drift = {text.substr(0, equals), value};
  return true;
}

}  // namespace

const char* usageText() {
  return "usage: lumetra-sim [--vision-dir DIR] [--scene FILE] [--interval MS] [--noise SIGMA] "
         "[--drift KEY=RATE]... [--escape-unicode] [--quit-on-eof] [--write-picture FILE]\n";
}

// Arguments are read once from left to right. A repeated option replaces its earlier value, except
// --drift, which adds an entry each time. On an error *options keeps what was read before it.
OptionsOutcome parseOptions(const std::vector<std::string>& arguments, SimOptions* options,
                            std::string* problem) {
  std::filesystem::path directory = platform::executableDirectory();
  bool directory_given = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An option that needs a value but stands last matches no branch and ends in the final else as
    // incomplete. The next argument is taken as the value even when it begins with dashes.
    const bool has_value = i + 1 < arguments.size();
    // Help wins over whatever follows it, but a mistake earlier on the line is reported first.
    if (argument == "--help") return OptionsOutcome::help;
    if (argument == "--escape-unicode") {
      options->escape_unicode = true;
    } else if (argument == "--quit-on-eof") {
      options->quit_on_eof = true;
    } else if (argument == "--vision-dir" && has_value) {
      // The increment steps over the value, so the loop does not read it as an option of its own.
      if (!platform::pathFromCommandLine(arguments[++i], &directory)) {
        *problem = "--vision-dir: the path cannot be converted";
        return OptionsOutcome::error;
      }
      directory_given = true;
    } else if (argument == "--scene" && has_value) {
      // An empty path is refused because an empty scene_file selects the demo scene.
      if (!platform::pathFromCommandLine(arguments[++i], &options->scene_file) ||
          options->scene_file.empty()) {
        *problem = "--scene: the path cannot be converted";
        return OptionsOutcome::error;
      }
    } else if (argument == "--interval" && has_value) {
      if (!readInterval(arguments[++i], &options->interval_ms)) {
        *problem = "--interval: expected milliseconds from 1 to 1999";
        return OptionsOutcome::error;
      }
    } else if (argument == "--noise" && has_value) {
      if (!readNoise(arguments[++i], &options->noise)) {
        *problem = "--noise: expected a standard deviation from 0 to 64";
        return OptionsOutcome::error;
      }
    } else if (argument == "--drift" && has_value) {
      std::pair<std::string, double> drift;
      if (!readDrift(arguments[++i], &drift)) {
        *problem = "--drift: expected KEY=RATE, RATE a number per second";
        return OptionsOutcome::error;
      }
      options->drifts.push_back(std::move(drift));
    } else if (argument == "--write-picture" && has_value) {
      // An empty picture_file means that no sheet was asked for, so an empty path must not get
      // through.
      if (!platform::pathFromCommandLine(arguments[++i], &options->picture_file) ||
          options->picture_file.empty()) {
        *problem = "--write-picture: the path cannot be converted";
        return OptionsOutcome::error;
      }
    } else {
      *problem = "unknown or incomplete option: " + argument;
      return OptionsOutcome::error;
    }
  }
  // A missing executable directory matters only when no directory was given, which is known only
  // after the whole line is read.
  if (directory.empty() && !directory_given) {
    *problem = "the directory of this program cannot be found; give --vision-dir";
    return OptionsOutcome::error;
  }
  // The default and a given directory both pass through here, so they end up in the same form.
  if (!platform::normalisePath(directory, &options->vision_directory)) {
    *problem = "the vision directory cannot be made absolute";
    return OptionsOutcome::error;
  }
  return OptionsOutcome::run;
}

}  // namespace sim
