// A file only appended to, on POSIX: created with mode 0600 whatever the umask,
// every write followed by fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {

void AppendFile::close() {
  if (native != -1) ::close(static_cast<int>(native));
  native = -1;
}

FileOpen AppendFile::open(const std::filesystem::path& path, const ChannelSecurity& /*security*/) {
  close();
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
  bool created = true;
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    // The umask may have taken bits away; it never adds any, but be exact.
    if (fchmod(fd, 0600) != 0) {
      ::close(fd);
      return FileOpen::failed;
    }
  } else if (errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), kFlags);
    if (fd < 0) return FileOpen::failed;
  } else {
    return FileOpen::failed;
  }
  struct stat status {};
  // A FIFO or a device would take the lines somewhere no one keeps them.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return FileOpen::failed;
  }
  native = fd;
  return created ? FileOpen::created : FileOpen::existed;
}

bool AppendFile::append(const char* data, size_t size) {
  if (!isOpen()) return false;
  const int fd = static_cast<int>(native);
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  for (;;) {
    if (fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace platform
