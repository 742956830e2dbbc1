/*
 * Builds the --help and --version texts. helpText goes over the option table twice: once to find
 * the widest name-and-argument column, then to print each row padded to that width.
 */
#include "server/usage.h"

#include <algorithm>

#include "server/options.h"
#include "tools/version.h"

namespace server {

namespace {

// "--vision-dir" with "DIR" gives 16 characters; a switch gets no trailing blank.
std::string optionColumn(const OptionHelp& option) {
  std::string column = option.name;
  if (option.argument[0] != '\0') column += std::string(" ") + option.argument;
  return column;
}

}  // namespace

std::string helpText() {
  size_t width = 0;
  for (const OptionHelp& option : kOptionHelp) width = std::max(width, optionColumn(option).size());
  std::string text = kUsageLine;
  for (const OptionHelp& option : kOptionHelp) {
    std::string column = optionColumn(option);
    column.resize(width, ' ');
    text += "  " + column + "  " + option.help + "\n";
  }
  return text;
}

std::string versionText() { return std::string("varnix ") + tools::kServerVersion + "\n"; }

}  // namespace server
