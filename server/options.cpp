#include "server/options.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"
#include "server/usage.h"

namespace server {
namespace {

constexpr char kVisionDirEquals[] = "--vision-dir=";
constexpr size_t kVisionDirEqualsSize = sizeof kVisionDirEquals - 1;
constexpr char kAuditLogEquals[] = "--audit-log=";
constexpr size_t kAuditLogEqualsSize = sizeof kAuditLogEquals - 1;
constexpr char kEnableControlEquals[] = "--enable-control=";
constexpr size_t kEnableControlEqualsSize = sizeof kEnableControlEquals - 1;

// The value of option `name` at arguments[*i], spaced ("--name VALUE", which
// moves *i past it) or joined ("--name=VALUE"). Absent: false. A spaced option
// that ends the line has the empty value.
bool optionValue(const std::vector<std::string>& arguments, size_t* i, const std::string& name,
                 std::string* value) {
  const std::string& argument = arguments[*i];
  if (argument == name) {
    *value = *i + 1 < arguments.size() ? arguments[++*i] : "";
    return true;
  }
  if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
      argument[name.size()] == '=') {
    *value = argument.substr(name.size() + 1);
    return true;
  }
  return false;
}

// Plain decimal digits up to kLargestImageMaxEdge.
bool readImageMaxEdge(const std::string& text, int32_t* edge) {
  if (text.empty() || text.size() > 5) return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > tools::kLargestImageMaxEdge) return false;
  *edge = value;
  return true;
}

// The edits (insert, delete, replace one byte) that turn `a` into `b`.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// An option name as it is compared for a likely slip: without its value and its
// leading dashes, in lower case, "_" read as "-".
std::string slipForm(const std::string& argument) {
  std::string form = argument.substr(0, argument.find('='));
  form.erase(0, form.find_first_not_of('-') == std::string::npos ? form.size()
                                                                 : form.find_first_not_of('-'));
  for (char& c : form) {
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return form;
}

// The warning for an argument that no option takes, naming the option it most
// likely misspells (`--enable_control`, `--vision-dri`).
std::string unknownArgumentWarning(const std::string& argument) {
  std::string warning = "未知选项 " + argument + "，已忽略";
  const std::string form = slipForm(argument);
  if (form.size() < 3) return warning;
  for (const OptionHelp& option : kOptionHelp) {
    if (editDistance(form, slipForm(option.name)) <= 2) {
      return warning + "；是否要写 " + option.name + "？";
    }
  }
  return warning;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             tools::ServerOptions* options, std::vector<std::string>* warnings) {
  auto warn = [warnings](std::string warning) {
    if (warnings != nullptr) warnings->push_back(std::move(warning));
  };
  bool directory_converted = true;
  bool audit_log_converted = true;
  bool check = false;
  bool bad_max_edge = false;
  bool bad_format = false;
  bool bad_enable_control = false;
  bool audit_log_given_empty = false;  // "--audit-log=": no audit log, asked for in so many words
  bool bad_approval = false;
  bool verify_audit = false;
  bool verify_audit_converted = true;
  std::string value;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help") return CommandLine::help;
    if (argument == "--version") return CommandLine::version;
    if (argument == "--check") check = true;
    if (argument == "--enable-control") {
      options->control_enabled = true;
    } else if (argument.compare(0, kEnableControlEqualsSize, kEnableControlEquals) == 0) {
      // The form a host's settings dialog fills in: a yes/no choice as text.
      const std::string choice = argument.substr(kEnableControlEqualsSize);
      if (choice == "yes" || choice == "true") {
        options->control_enabled = true;
      } else if (choice == "no" || choice == "false") {
        options->control_enabled = false;
      } else {
        bad_enable_control = true;
      }
    } else if (argument == "--image-content") {
      options->image_content = true;
    } else if (argument == "--tool-hints") {
      options->tool_hints = true;
    } else if (argument == "--exact-numbers") {
      options->exact_numbers = true;
    } else if (argument == "--trends") {
      options->trends = true;
    } else if (argument == "--prompts") {
      options->prompts = true;
    } else if (argument == "--resources") {
      options->resources = true;
    } else if (argument == "--recommended") {
      tools::enableRecommended(options);
    } else if (optionValue(arguments, &i, "--image-max-edge", &value)) {
      if (!readImageMaxEdge(value, &options->image_max_edge)) bad_max_edge = true;
    } else if (optionValue(arguments, &i, "--verify-audit", &value)) {
      verify_audit = true;
      verify_audit_converted =
          !value.empty() && platform::pathFromCommandLine(value, &options->verify_audit);
    } else if (optionValue(arguments, &i, "--image-format", &value)) {
      if (value == "jpeg") {
        options->image_format = tools::ImageFormat::jpeg;
      } else if (value == "png") {
        options->image_format = tools::ImageFormat::png;
      } else {
        bad_format = true;
      }
    } else if (optionValue(arguments, &i, "--human-approval", &value)) {
      if (value == "required") {
        options->human_approval = tools::HumanApproval::required;
      } else if (value == "preferred") {
        options->human_approval = tools::HumanApproval::preferred;
      } else {
        bad_approval = true;
      }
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
      audit_log_given_empty = options->audit_log.empty();
    } else if (argument == "--vision-dir") {
      warn("--vision-dir 缺少目录，已忽略");
    } else if (argument == "--audit-log") {
      warn("--audit-log 缺少文件，已忽略");
    } else if (argument != "--check") {
      warn(unknownArgumentWarning(argument));
    }
  }
  if (verify_audit)
    return verify_audit_converted ? CommandLine::verify_audit : CommandLine::bad_verify_audit;
  if (!directory_converted) return CommandLine::bad_directory;
  if (!audit_log_converted) return CommandLine::bad_audit_log;
  if (bad_max_edge) return CommandLine::bad_image_max_edge;
  if (bad_format) return CommandLine::bad_image_format;
  if (bad_enable_control) return CommandLine::bad_enable_control;
  // A settings form that asked for an audit file and got none must not turn on
  // unrecorded control; "--enable-control" alone keeps its meaning.
  if (options->control_enabled && audit_log_given_empty && options->audit_log.empty()) {
    return CommandLine::control_without_audit_log;
  }
  if (bad_approval) return CommandLine::bad_human_approval;
  return check ? CommandLine::check : CommandLine::serve;
}

}  // namespace server
