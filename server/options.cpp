#include "server/options.h"

#include "platform/platform.h"

namespace server {

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             tools::ServerOptions* options) {
  bool directory_converted = true;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") return CommandLine::help;
    if (argument == "--enable-control") {
      options->control_enabled = true;
    } else if (argument == "--image-content") {
      options->image_content = true;
    } else if (argument == "--vision-dir" && i + 1 < arguments.size()) {
      // The value is taken whatever it looks like, even "--enable-control".
      directory_converted =
          platform::pathFromCommandLine(arguments[++i], &options->vision_directory);
    }
  }
  return directory_converted ? CommandLine::serve : CommandLine::bad_directory;
}

}  // namespace server
