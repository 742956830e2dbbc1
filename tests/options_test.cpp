/*
 * Checks how command line arguments become server options and an outcome that tells the program
 * what to do next. Each test runs a table of argument lists through parseCommandLine on fresh
 * options, then compares the returned outcome and the option fields the table is about. Arguments
 * are read in order, so a later value replaces an earlier one, while some outcomes depend on the
 * line as a whole. Unknown arguments never fail the parse; they are skipped, and are reported if
 * the caller passes a list for warnings.
 */
#include "server/options.h"

#include <gtest/gtest.h>

#include <array>

namespace server {
namespace {

// Help and version stop the reading at once: what stood before them stays applied and what follows
// is not looked at, so --enable-control, --help, --vision-dir x leaves control on and the
// directory unchanged. --check does not stop it, so a directory is taken on either side of it, and
// a later --help still wins. A value is taken whatever it looks like, which is why a directory may
// be called --check.
TEST(Options, CommandLineFromLeftToRight) {
  // directory and control are the option values expected after the parse, also for outcomes that
  // serve nothing.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    CommandLine outcome;
    std::string directory;
    bool control;
  } cases[] = {
      {"nothing", {}, CommandLine::serve, "default", false},
      {"--vision-dir alone keeps the default",
       {"--vision-dir"},
       CommandLine::serve,
       "default",
       false},
      {"value taken whatever it looks like",
       {"--vision-dir", "--enable-control"},
       CommandLine::serve,
       "--enable-control",
       false},
      {"the later directory wins",
       {"--vision-dir", "a", "--vision-dir", "b"},
       CommandLine::serve,
       "b",
       false},
      {"control, repeated",
       {"--enable-control", "--enable-control"},
       CommandLine::serve,
       "default",
       true},
      {"unknown forms ignored",
       {"-h", "extra", "--vision-directory=x", "--vision-dirx"},
       CommandLine::serve,
       "default",
       false},
      {"the equals form is the spaced form", {"--vision-dir=x"}, CommandLine::serve, "x", false},
      {"equals form with an equals sign in the value",
       {"--vision-dir=C:\\a=b"},
       CommandLine::serve,
       "C:\\a=b",
       false},
      {"the later of both forms wins",
       {"--vision-dir=a", "--vision-dir", "b", "--vision-dir=c"},
       CommandLine::serve,
       "c",
       false},
      {"equals form value is not an option",
       {"--vision-dir=--enable-control"},
       CommandLine::serve,
       "--enable-control",
       false},
      {"help ends the examination",
       {"--enable-control", "--help", "--vision-dir", "x"},
       CommandLine::help,
       "default",
       true},
      {"version ends the examination",
       {"--enable-control", "--version", "--vision-dir", "x"},
       CommandLine::version,
       "default",
       true},
      {"check with the directory after it",
       {"--check", "--vision-dir", "x"},
       CommandLine::check,
       "x",
       false},
      {"check with the directory before it",
       {"--vision-dir", "x", "--check"},
       CommandLine::check,
       "x",
       false},
      {"help wins over check", {"--check", "--help"}, CommandLine::help, "default", false},
      {"the directory may be called --check",
       {"--vision-dir", "--check"},
       CommandLine::serve,
       "--check",
       false},
      {"the directory may be called --version",
       {"--vision-dir", "--version"},
       CommandLine::serve,
       "--version",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::ServerOptions options;
    // A known starting value makes an untouched directory distinguishable from one that was set.
    // It must not equal a directory given in the rows.
    options.vision_directory = "default";
    // The parse has to come first, since the two checks below read what it wrote into the options.
    EXPECT_EQ(parseCommandLine(c.arguments, &options), c.outcome);
    EXPECT_EQ(options.vision_directory, c.directory);
    EXPECT_EQ(options.control_enabled, c.control);
  }
}

// The value-taking forms a host's settings dialog fills in, and how they meet
// the plain switch and the audit log.
TEST(Options, ControlAndAuditLogChoices) {
  // audit_log is empty both when the option was never given and when it was given empty. The two
  // are told apart only by the outcome.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    CommandLine outcome;
    bool control;
    std::string audit_log;
  } cases[] = {
      {"yes", {"--enable-control=yes"}, CommandLine::serve, true, ""},
      {"true, as a boolean choice is written",
       {"--enable-control=true"},
       CommandLine::serve,
       true,
       ""},
      {"no", {"--enable-control=no"}, CommandLine::serve, false, ""},
      {"false", {"--enable-control=false"}, CommandLine::serve, false, ""},
      {"a later no turns the switch off",
       {"--enable-control", "--enable-control=no"},
       CommandLine::serve,
       false,
       ""},
      {"a later switch turns it on",
       {"--enable-control=false", "--enable-control"},
       CommandLine::serve,
       true,
       ""},
      {"capitals are another value",
       {"--enable-control=Yes"},
       CommandLine::bad_enable_control,
       false,
       ""},
      {"empty value", {"--enable-control="}, CommandLine::bad_enable_control, false, ""},
      {"1 is not a choice", {"--enable-control=1"}, CommandLine::bad_enable_control, false, ""},
      {"spaced value is not taken", {"--enable-control", "no"}, CommandLine::serve, true, ""},
      {"audit log by equals", {"--audit-log=a.log"}, CommandLine::serve, false, "a.log"},
      {"empty audit log means none", {"--audit-log="}, CommandLine::serve, false, ""},
      {"a later empty audit log clears an earlier one",
       {"--audit-log", "a.log", "--audit-log="},
       CommandLine::serve,
       false,
       ""},
      {"control with an audit log",
       {"--enable-control=true", "--audit-log=a.log"},
       CommandLine::serve,
       true,
       "a.log"},
      {"control with an empty audit log is refused",
       {"--enable-control=true", "--audit-log="},
       CommandLine::control_without_audit_log,
       true,
       ""},
      {"also with the plain switch",
       {"--audit-log=", "--enable-control"},
       CommandLine::control_without_audit_log,
       true,
       ""},
      {"control off with an empty audit log",
       {"--enable-control=false", "--audit-log="},
       CommandLine::serve,
       false,
       ""},
      {"control alone, as always", {"--enable-control"}, CommandLine::serve, true, ""},
      {"an audit log after the empty one",
       {"--enable-control=yes", "--audit-log=", "--audit-log", "b.log"},
       CommandLine::serve,
       true,
       "b.log"},
  };
  // Control together with an explicitly empty audit log is refused, while control alone is served,
  // so the parser must remember that the empty value was given. The rule is judged on the final
  // state: the order of the two options does not matter, and a later --audit-log b.log lifts the
  // refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::ServerOptions options;
    EXPECT_EQ(parseCommandLine(c.arguments, &options), c.outcome);
    // A value outside yes, true, no and false leaves control off. The refusal over the audit log,
    // in contrast, leaves it on, so a caller must go by the outcome and not by this field alone.
    EXPECT_EQ(options.control_enabled, c.control);
    EXPECT_EQ(options.audit_log, c.audit_log);
  }
}

// Slips are told, one line each, and otherwise change nothing: the options are
// what they would be without the warnings.
TEST(Options, SlipsAreWarnedOneLineEach) {
  // The expected warnings are full lines in the order of the arguments. The argument is echoed
  // whole, with its value, while the suggestion gives just the option name:
  // --vision-dri=C:\Lumetra brings up --vision-dir.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;
  } cases[] = {
      {"nothing to tell", {"--enable-control", "--vision-dir", "x", "--check", "--tool-hints"}, {}},
      {"underscore for a dash",
       {"--enable_control"},
       {"未知选项 --enable_control，已忽略；是否要写 --enable-control？"}},
      {"a letter swapped, with a value",
       {"--vision-dri=C:\\Lumetra"},
       {"未知选项 --vision-dri=C:\\Lumetra，已忽略；是否要写 --vision-dir？"}},
      {"capitals and one dash",
       {"-Tool-Hints"},
       {"未知选项 -Tool-Hints，已忽略；是否要写 --tool-hints？"}},
      {"unknown, like nothing known", {"--verbose"}, {"未知选项 --verbose，已忽略"}},
      {"a stray word", {"extra"}, {"未知选项 extra，已忽略"}},
      {"too short to guess", {"-h"}, {"未知选项 -h，已忽略"}},
      {"--vision-dir without its directory",
       {"--enable-control", "--vision-dir"},
       {"--vision-dir 缺少目录，已忽略"}},
      {"--audit-log without its file", {"--audit-log"}, {"--audit-log 缺少文件，已忽略"}},
      {"each slip its own line, in order",
       {"--enable-contrl", "x", "--vision-dir"},
       {"未知选项 --enable-contrl，已忽略；是否要写 --enable-control？", "未知选项 x，已忽略",
        "--vision-dir 缺少目录，已忽略"}},
  };
  // A near miss gets a suggestion, whether by a dash, letter case or swapped letters; a stray word
  // or a very short form gets none. An option that lacks its value has a message of its own and is
  // not called unknown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::ServerOptions options;
    options.vision_directory = "default";
    std::vector<std::string> warnings;
    // The copy must be taken before the first parse, or the second would start from options
    // already changed.
    tools::ServerOptions without_warnings = options;
    // The two parses write to separate objects, so the order in which the compiler runs them has
    // no effect. The outcome must be the same whether or not a list for warnings is passed.
    EXPECT_EQ(parseCommandLine(c.arguments, &options, &warnings),
              parseCommandLine(c.arguments, &without_warnings));
    // Compares the whole list, so an extra, missing or reordered warning fails as well.
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(options.vision_directory, without_warnings.vision_directory);
    EXPECT_EQ(options.control_enabled, without_warnings.control_enabled);
  }
}

// Off is what remains when the option is left out; it cannot be written as a value, and
// --human-approval=off is refused. A missing value is refused too, unlike a missing directory or
// audit file, which is only warned about. This way a mistyped wish for approval does not end in
// serving without it.
TEST(Options, HumanApproval) {
  struct Case {
    std::vector<std::string> arguments;
    CommandLine outcome;
    tools::HumanApproval approval;
  } cases[] = {
      {{}, CommandLine::serve, tools::HumanApproval::off},
      {{"--human-approval", "required"}, CommandLine::serve, tools::HumanApproval::required},
      {{"--human-approval=preferred"}, CommandLine::serve, tools::HumanApproval::preferred},
      {{"--human-approval=preferred", "--human-approval", "required"},
       CommandLine::serve,
       tools::HumanApproval::required},
      {{"--human-approval", "Required"},
       CommandLine::bad_human_approval,
       tools::HumanApproval::off},
      {{"--human-approval"}, CommandLine::bad_human_approval, tools::HumanApproval::off},
      {{"--human-approval=off"}, CommandLine::bad_human_approval, tools::HumanApproval::off},
  };
  for (const Case& c : cases) {
    // These cases have no name, so the printed argument list tells which one failed.
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    tools::ServerOptions options;
    EXPECT_EQ(parseCommandLine(c.arguments, &options), c.outcome);
    // A refused value leaves the field at off, so the outcome has to be checked before the field
    // is used.
    EXPECT_EQ(options.human_approval, c.approval);
  }
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// Verification wins over --check, and --help wins over verification, though the file read before
// --help stays in the options. A missing file and an empty one give the same refusal, so this
// option is not skipped with a warning the way a bare --audit-log is.
TEST(Options, VerifyAuditTakesItsFileAndServesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    CommandLine outcome;
    std::string file;
  } cases[] = {
      {"separate value", {"--verify-audit", "a.jsonl"}, CommandLine::verify_audit, "a.jsonl"},
      {"= form", {"--verify-audit=b.jsonl"}, CommandLine::verify_audit, "b.jsonl"},
      {"before --check",
       {"--check", "--verify-audit", "c.jsonl"},
       CommandLine::verify_audit,
       "c.jsonl"},
      {"without a file", {"--verify-audit"}, CommandLine::bad_verify_audit, ""},
      {"with an empty file", {"--verify-audit="}, CommandLine::bad_verify_audit, ""},
      {"--help still first", {"--verify-audit", "d.jsonl", "--help"}, CommandLine::help, "d.jsonl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::ServerOptions options;
    EXPECT_EQ(parseCommandLine(c.arguments, &options), c.outcome);
    // Compared as text, which is empty when no file was taken.
    EXPECT_EQ(options.verify_audit.string(), c.file);
  }
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// --recommended turns on every read-side extension and nothing that acts or
// records; each extension has its own switch as well.
TEST(Options, RecommendedAndTheReadSideSwitches) {
  // The flags in a row have no names and count by position alone, so their order must stay the
  // same as in the array built from the options below.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // image content, tool hints, exact numbers, trends, prompts, resources
    std::array<bool, 6> on;
  } cases[] = {
      {"none", {}, {false, false, false, false, false, false}},
      {"recommended", {"--recommended"}, {true, true, true, true, true, true}},
      {"exact numbers", {"--exact-numbers"}, {false, false, true, false, false, false}},
      {"trends", {"--trends"}, {false, false, false, true, false, false}},
      {"prompts", {"--prompts"}, {false, false, false, false, true, false}},
      {"resources", {"--resources"}, {false, false, false, false, false, true}},
      {"unknown forms ignored",
       {"--recommended=yes", "--trend", "--exact-numbers=1"},
       {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tools::ServerOptions options;
    // Every row serves, also the one with unknown forms: these switches take no value, so
    // --exact-numbers=1 is ignored and does not turn the extension on.
    EXPECT_EQ(parseCommandLine(c.arguments, &options), CommandLine::serve);
    // Gathering the six fields allows one comparison that also catches a switch turning on
    // something beside its own extension. The outer parentheses are needed because the macro would
    // otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ((std::array<bool, 6>{options.image_content, options.tool_hints, options.exact_numbers,
                                   options.trends, options.prompts, options.resources}),
              c.on);
    // Checked for every row, --recommended included: a read-side switch must never bring control
    // or recording with it.
    EXPECT_FALSE(options.control_enabled);
    EXPECT_TRUE(options.audit_log.empty());
  }
}

}  // namespace
}  // namespace server
