/*
 * Pins the version and help texts and ties the help table to the command-line parser. kOptionHelp
 * drives both the check of the printed lines and the check that parseCommandLine reacts to each
 * option, so a new table entry is tested by both without further code.
 */
#include "server/usage.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "server/options.h"

namespace server {
namespace {

// A final newline adds no empty line: "a\nb\n" gives two lines. The exact line count in the help
// test relies on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(Usage, VersionLine) { EXPECT_EQ(versionText(), "varnix 0.4.73\n"); }

TEST(Usage, HelpStartsWithTheUsageLineThenOneLinePerOption) {
  const std::string text = helpText();
  ASSERT_EQ(text.rfind("Varnix --vision-dir <Lumetra directory> [--enable-control]\n", 0), 0u);
  ASSERT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = linesOf(text);
  // Fatal, because the loop below indexes `lines` by table position.
  ASSERT_EQ(lines.size(), 1 + std::size(kOptionHelp));
  for (size_t i = 0; i < std::size(kOptionHelp); ++i) {
    SCOPED_TRACE(kOptionHelp[i].name);
    const std::string& line = lines[i + 1];
    EXPECT_EQ(line.rfind(std::string("  ") + kOptionHelp[i].name, 0), 0u);
    // The help texts start in one column.
    EXPECT_EQ(line.find(kOptionHelp[i].help), lines[1].find(kOptionHelp[0].help));
  }
  EXPECT_EQ(lines[1],
            "  --vision-dir DIR         the directory Lumetra runs from (default: the "
            "directory of varnix itself)");
}

// Every option that --help lists is one the command line knows: alone (with a
// value when it takes one), it changes the options or the outcome.
TEST(Usage, EveryListedOptionIsRecognised) {
  for (const OptionHelp& option : kOptionHelp) {
    SCOPED_TRACE(option.name);
    std::vector<std::string> arguments = {option.name};
    // An empty `argument` marks an option that takes no value.
    if (option.argument[0] != '\0') arguments.push_back("value");
    tools::ServerOptions options;
    // Differs from the "value" passed above, so an option that sets the directory shows as a
    // change.
    options.vision_directory = "default";
    const CommandLine outcome = parseCommandLine(arguments, &options);
    // An option that sets some other field needs that field added here, or its case fails.
    const bool changed = outcome != CommandLine::serve || options.vision_directory != "default" ||
                         options.control_enabled || options.image_content || options.tool_hints ||
                         !options.audit_log.empty() || options.exact_numbers || options.trends ||
                         options.prompts || options.resources;
    EXPECT_TRUE(changed);
  }
}

}  // namespace
}  // namespace server
