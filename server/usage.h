// What `varnix --help` prints: the usage line, then one line per option.
#pragma once

#include <string>

namespace server {

// One option as --help lists it. A new option adds one row to kOptionHelp.
struct OptionHelp {
  const char* name;      // "--vision-dir"
  const char* argument;  // "DIR", or "" for a switch
  const char* help;      // one line, no line feed
};

inline constexpr OptionHelp kOptionHelp[] = {
    {"--vision-dir", "DIR",
     "the directory Lumetra runs from (default: the directory of varnix itself)"},
    {"--enable-control", "",
     "allow vision_run_once, vision_start, vision_stop and vision_write_parameter; as a choice: "
     "--enable-control=yes|no (also true|false)"},
    {"--image-content", "",
     "vision_get_image returns the picture as an MCP image item instead of a data URL"},
    {"--image-max-edge", "N",
     "with --image-content: scale the picture down to a long side of N pixels (default 1568, 0: "
     "full size)"},
    {"--image-format", "jpeg|png",
     "with --image-content: encode the picture as JPEG (default, quality 85) or PNG"},
    {"--tool-hints", "",
     "tell hosts which tools only read (MCP annotations); list control tools only when enabled"},
    {"--exact-numbers", "",
     "write values so they read back as the same double; the snapshot adds epochText and "
     "snapshotStampText"},
    {"--trends", "",
     "add vision_sample_values: values sampled over up to 30 s, with a summary and a line chart"},
    {"--prompts", "",
     "offer prompts: diagnose a flow, compare two moments, check before starting or stopping"},
    {"--resources", "",
     "offer lumetra://snapshot and lumetra://image/{flow}/{node} as resources to attach"},
    {"--recommended", "",
     "all read-side extensions: image content, tool hints, exact numbers, trends, prompts, "
     "resources"},
    {"--audit-log", "FILE",
     "record each control call in FILE before it is sent and after (made 0600, chained by "
     "SHA-256); refuse controls it cannot record; --audit-log= (empty): none, refused with "
     "control enabled"},
    {"--human-approval", "MODE",
     "ask a person through the host (MCP elicitation) before each control act; MODE required: "
     "refuse it where the host cannot ask, preferred: then confirm=true alone"},
    {"--verify-audit", "FILE",
     "check the chain of an audit log: print the first line that does not match, exit 1; or "
     "the lines checked, exit 0"},
    {"--check", "",
     "report the shared objects and whether Lumetra answers; exit 0 only when it does"},
    {"--version", "", "print the version and exit"},
    {"--help", "", "print this help and exit"},
};

// The usage line exactly as it always was, then the options, aligned.
std::string helpText();

// "varnix 0.4.73" and a line feed.
std::string versionText();

}  // namespace server
