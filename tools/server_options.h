// The command line's settings that the tools read: the vision application's
// directory and the switches.
#pragma once

#include <filesystem>

namespace tools {

struct ServerOptions {
  std::filesystem::path vision_directory;  // absolute once normalised
  bool control_enabled = false;            // --enable-control
  bool image_content = false;              // --image-content
  std::filesystem::path audit_log;         // --audit-log; empty: no audit trail
};

}  // namespace tools
