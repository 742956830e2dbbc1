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
  bad_human_approval,         // --human-approval other than required or preferred
  verify_audit,               // --verify-audit FILE: check the chain of an audit log
  bad_verify_audit,           // --verify-audit without a path that can be converted
};

// Examines `arguments` (without the program name) from left to right into
// *options, which holds the defaults on entry. Stops at "--help" and "--version";
// "--check" anywhere asks for the check report with the directory given around it.
// An argument it does not know, and an option without its value, is ignored and
// adds one line to *warnings (when given) for standard error, without "varnix: ".
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             tools::ServerOptions* options,
                             std::vector<std::string>* warnings = nullptr);

}  // namespace server
