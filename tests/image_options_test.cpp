// The command line's image and hint options: --image-max-edge, --image-format
// and --tool-hints, spaced or joined with "=", and their bad values.
#include <gtest/gtest.h>

#include "server/options.h"

namespace server {
namespace {

// Each row is parsed into its own options, and both the outcome and the resulting fields are
// compared. Refused rows therefore also pin down what a bad value leaves behind: 65536 gives
// bad_image_max_edge while the edge stays at the default 1568.
TEST(ImageOptions, ValuesAndTheirRefusals) {
  struct Case {
    const char* name;
    // Options only, with no program name in front: the single element "--tool-hints" already takes
    // effect.
    std::vector<std::string> arguments;
    // Each option has its own refusal code, yet --help outranks one: "--image-format=gif" followed
    // by "--help" yields help.
    CommandLine outcome;
    // Accepted values run from 0 to 65535, both ends included; 1568 is expected wherever no valid
    // value was given.
    int32_t max_edge;
    tools::ImageFormat format;
    // Stays false when "--tool-hints" directly follows "--image-max-edge", because it is consumed
    // as that option's value and refused as a number.
    bool tool_hints;
  } cases[] = {
      {"defaults", {}, CommandLine::serve, 1568, tools::ImageFormat::jpeg, false},
      {"spaced",
       {"--image-max-edge", "800", "--image-format", "png"},
       CommandLine::serve,
       800,
       tools::ImageFormat::png,
       false},
      {"joined",
       {"--image-max-edge=0", "--image-format=jpeg"},
       CommandLine::serve,
       0,
       tools::ImageFormat::jpeg,
       false},
      {"the later wins",
       {"--image-format=png", "--image-format", "jpeg"},
       CommandLine::serve,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"largest",
       {"--image-max-edge", "65535"},
       CommandLine::serve,
       65535,
       tools::ImageFormat::jpeg,
       false},
      {"hints", {"--tool-hints"}, CommandLine::serve, 1568, tools::ImageFormat::jpeg, true},
      {"too large",
       {"--image-max-edge", "65536"},
       CommandLine::bad_image_max_edge,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"negative",
       {"--image-max-edge", "-1"},
       CommandLine::bad_image_max_edge,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"not a number",
       {"--image-max-edge=1e3"},
       CommandLine::bad_image_max_edge,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"empty",
       {"--image-max-edge="},
       CommandLine::bad_image_max_edge,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"missing value",
       {"--image-max-edge"},
       CommandLine::bad_image_max_edge,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"the value is taken whatever it looks like",
       {"--image-max-edge", "--tool-hints"},
       CommandLine::bad_image_max_edge,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"capital format",
       {"--image-format", "JPEG"},
       CommandLine::bad_image_format,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"jpg is not a format name",
       {"--image-format=jpg"},
       CommandLine::bad_image_format,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"help still wins",
       {"--image-format=gif", "--help"},
       CommandLine::help,
       1568,
       tools::ImageFormat::jpeg,
       false},
      {"unknown neighbours ignored",
       {"--image-max-edgex=5", "--image-formats", "png"},
       CommandLine::serve,
       1568,
       tools::ImageFormat::jpeg,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that every row starts from the defaults; a shared object would
    // carry an earlier row's 800 or png into the next.
    tools::ServerOptions options;
    EXPECT_EQ(parseCommandLine(c.arguments, &options), c.outcome);
    EXPECT_EQ(options.image_max_edge, c.max_edge);
    EXPECT_EQ(options.image_format, c.format);
    EXPECT_EQ(options.tool_hints, c.tool_hints);
    // No row passes --image-content, so setting the edge or format must not switch image content
    // on by itself.
    EXPECT_FALSE(options.image_content);
  }
}

}  // namespace
}  // namespace server
