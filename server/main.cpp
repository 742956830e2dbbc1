// varnix: the MCP server between an AI assistant and the local vision application.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/check.h"
#include "server/options.h"
#include "server/request_loop.h"
#include "server/usage.h"
#include "server/verify_audit.h"
#include "tools/server_context.h"

int main(int argc, char** argv) {
  // A client that closes its end early must not end the server: answers to it are
  // lost, but input is still read until it ends.
  platform::ignoreBrokenPipe();

  tools::ServerOptions options;
  options.vision_directory = platform::executableDirectory();

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::vector<std::string> warnings;
  const server::CommandLine command = server::parseCommandLine(arguments, &options, &warnings);
  // Slips on the command line are told, and standard output stays the protocol's.
  for (const std::string& warning : warnings) std::cerr << "varnix: " << warning << "\n";
  switch (command) {
    case server::CommandLine::help:
      std::cerr << server::helpText();
      return 0;
    case server::CommandLine::version:
      std::cout << server::versionText();
      return 0;
    case server::CommandLine::bad_directory:
      std::cerr << "varnix: --vision-dir 的路径无法转换\n";
      return 2;
    case server::CommandLine::bad_audit_log:
      std::cerr << "varnix: --audit-log 的路径无法转换\n";
      return 2;
    case server::CommandLine::bad_image_max_edge:
      std::cerr << "varnix: --image-max-edge 需要 0 到 65535 的整数（0 为原尺寸）\n";
      return 2;
    case server::CommandLine::bad_image_format:
      std::cerr << "varnix: --image-format 只能是 jpeg 或 png\n";
      return 2;
    case server::CommandLine::bad_enable_control:
      std::cerr << "varnix: --enable-control= 只能是 yes、no、true 或 false\n";
      return 2;
    case server::CommandLine::control_without_audit_log:
      std::cerr << "varnix: 已开启控制，但 --audit-log= 为空：开启控制时须给出审计日志文件\n";
      return 2;
    case server::CommandLine::bad_human_approval:
      std::cerr << "varnix: --human-approval 只能是 required 或 preferred\n";
      return 2;
    case server::CommandLine::bad_verify_audit:
      std::cerr << "varnix: --verify-audit 需要一个能转换的文件路径\n";
      return 2;
    case server::CommandLine::verify_audit:
      return server::runVerifyAudit(options.verify_audit, std::cout);
    case server::CommandLine::serve:
    case server::CommandLine::check:
      break;
  }

  std::filesystem::path normalised;
  if (!platform::normalisePath(options.vision_directory, &normalised)) {
    std::cerr << "varnix: 无法确定视觉程序目录\n";
    return 2;
  }
  options.vision_directory = normalised;
  // Absolute now, so that the file stays the same whatever happens later. Only
  // its directory is resolved: a link at the path itself is refused at every
  // opening, never followed.
  if (!options.audit_log.empty()) {
    const std::filesystem::path name = options.audit_log.filename();
    if (name.empty() || name == "." || name == ".." ||
        !platform::normalisePath(options.audit_log.parent_path().empty()
                                     ? std::filesystem::path(".")
                                     : options.audit_log.parent_path(),
                                 &normalised)) {
      std::cerr << "varnix: --audit-log 的路径无法转换\n";
      return 2;
    }
    options.audit_log = normalised / name;
  }
  if (command == server::CommandLine::check) {
    return server::runCheck(options.vision_directory, std::cout, bridge::systemClock(),
                            options.audit_log);
  }

  try {
    tools::ServerContext context(std::move(options));
    server::serveRequests(context, server::standardInput(), std::cout);
  } catch (const std::exception& error) {
    std::cerr << "varnix: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
