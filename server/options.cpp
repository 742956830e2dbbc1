#include "server/options.h"

#include "platform/platform.h"

namespace server {
namespace {

constexpr char kVisionDirEquals[] = "--vision-dir=";
constexpr size_t kVisionDirEqualsSize = sizeof kVisionDirEquals - 1;
constexpr char kAuditLogEquals[] = "--audit-log=";
constexpr size_t kAuditLogEqualsSize = sizeof kAuditLogEquals - 1;

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             tools::ServerOptions* options) {
  bool directory_converted = true;
  bool audit_log_converted = true;
  bool check = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") return CommandLine::help;
    if (argument == "--version") return CommandLine::version;
    if (argument == "--check") check = true;
    if (argument == "--enable-control") {
      options->control_enabled = true;
    } else if (argument == "--image-content") {
      options->image_content = true;
    } else if (argument == "--vision-dir" && i + 1 < arguments.size()) {
      // The value is taken whatever it looks like, even "--enable-control".
      directory_converted =
          platform::pathFromCommandLine(arguments[++i], &options->vision_directory);
    } else if (argument.compare(0, kVisionDirEqualsSize, kVisionDirEquals) == 0) {
      // "--vision-dir=DIR", the form many hosts write: the same as "--vision-dir DIR".
      directory_converted = platform::pathFromCommandLine(argument.substr(kVisionDirEqualsSize),
                                                          &options->vision_directory);
    } else if (argument == "--audit-log" && i + 1 < arguments.size()) {
      audit_log_converted = platform::pathFromCommandLine(arguments[++i], &options->audit_log);
    } else if (argument.compare(0, kAuditLogEqualsSize, kAuditLogEquals) == 0) {
      audit_log_converted =
          platform::pathFromCommandLine(argument.substr(kAuditLogEqualsSize), &options->audit_log);
    }
  }
  if (!directory_converted) return CommandLine::bad_directory;
  if (!audit_log_converted) return CommandLine::bad_audit_log;
  return check ? CommandLine::check : CommandLine::serve;
}

}  // namespace server
