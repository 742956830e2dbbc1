// Paths on POSIX: the executable's directory, command-line paths kept as bytes,
// and the weakly canonical form of a directory.
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace platform {

std::filesystem::path executableDirectory() {
  std::string name(4096, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", &name[0], name.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < name.size()) {
      name.resize(static_cast<size_t>(length));
      break;
    }
    // The name may have been cut to the buffer: try again with more room.
    name.resize(name.size() * 2);
  }
  size_t last_separator = name.rfind('/');
  if (last_separator == std::string::npos) return {};
  size_t end = last_separator;
  while (end > 0 && name[end - 1] == '/') --end;
  // An executable in the root directory keeps the root.
  return std::filesystem::path(name.substr(0, end == 0 ? 1 : end));
}

bool pathFromCommandLine(const std::string& argument, std::filesystem::path* path) {
  *path = std::filesystem::path(argument);
  return true;
}

bool normalisePath(const std::filesystem::path& path, std::filesystem::path* normalised) {
  try {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error || absolute.empty()) return false;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    *normalised = (error || canonical.empty()) ? absolute : canonical;
    return true;
  } catch (const std::exception&) {
    // Only allocation can fail here; the caller hears about it as "cannot be formed".
    return false;
  }
}

std::string pathToUtf8(const std::filesystem::path& path) { return path.native(); }

bool isDirectory(const std::filesystem::path& path) {
  struct stat facts;
  return stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

}  // namespace platform
