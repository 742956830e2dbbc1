// The command line: the vision application's directory and the control switch.
#pragma once

#include <string>
#include <vector>

#include "tools/server_options.h"

namespace server {

constexpr const char* kUsageLine = "Varnix --vision-dir <Lumetra directory> [--enable-control]\n";

enum class CommandLine {
  serve,
  help,
  bad_directory,
  bad_audit_log,  // --audit-log with a path that cannot be converted
  version,
  check,
  bad_image_max_edge,         // --image-max-edge without a whole number from 0 to 65535
  bad_image_format,           // --image-format other than jpeg or png
  bad_enable_control,         // --enable-control= with a value other than yes, no, true or false
  control_without_audit_log,  // control enabled while "--audit-log=" said no audit log
};

// Examines `arguments` (without the program name) from left to right into
// *options, which holds the defaults on entry. Stops at "--help" and "--version";
// "--check" anywhere asks for the check report with the directory given around it.
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             tools::ServerOptions* options);

}  // namespace server
