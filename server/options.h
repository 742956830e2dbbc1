// The command line: the vision application's directory and the control switch.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace server {

struct ServerOptions {
  std::filesystem::path vision_directory;  // absolute once normalised
  bool control_enabled = false;            // --enable-control
  bool image_content = false;              // --image-content
};

constexpr const char* kUsageLine = "Varnix --vision-dir <Lumetra directory> [--enable-control]\n";

enum class CommandLine { serve, help, bad_directory, version, check };

// Examines `arguments` (without the program name) from left to right into
// *options, which holds the defaults on entry. Stops at "--help" and "--version";
// "--check" anywhere asks for the check report with the directory given around it.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, ServerOptions* options);

}  // namespace server
