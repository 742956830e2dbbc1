/*
 * Turns on six read-side switches in place and leaves every other option as it was.
 */
#include "tools/server_options.h"

namespace tools {

void enableRecommended(ServerOptions* options) {
  options->image_content = true;
  options->tool_hints = true;
  options->exact_numbers = true;
  options->trends = true;
  options->prompts = true;
  options->resources = true;
}

}  // namespace tools
