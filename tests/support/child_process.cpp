#include "support/child_process.h"

#include <cstdlib>
#include <map>

namespace test_support {
namespace {

std::map<std::string, ChildRole>& roles() {
  static std::map<std::string, ChildRole> table;
  return table;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string& selfPath() {
  static std::string path;
  return path;
}

bool registerChildRole(const std::string& name, ChildRole role) {
  roles()[name] = std::move(role);
  return true;
}

int runChild(int argc, char** argv) {
  auto found = roles().find(argv[0]);
  if (found == roles().end()) return 99;
  return found->second(std::vector<std::string>(argv + 1, argv + argc));
}

int runChildProcess(const std::string& name, const std::vector<std::string>& args) {
  if (selfPath().empty()) return -1;
  std::string command = quoted(selfPath()) + " --child " + quoted(name);
  for (const std::string& arg : args) command += " " + quoted(arg);
#ifdef WEXITSTATUS
  // POSIX: /bin/sh runs the line, and system() returns a wait status.
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
  // Windows: cmd /c drops the first and last quote of a line that has several.
  return std::system(quoted(command).c_str());
#endif
}

}  // namespace test_support
