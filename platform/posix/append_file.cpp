// A file only appended to, on POSIX: created with mode 0600 whatever the umask,
// opened without following a link or blocking, every write followed by fsync.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {
namespace {

// O_NONBLOCK: a FIFO or a device at the path must not hold the open up; only a
// regular file is kept, and for that the flag changes nothing.
constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

FileOpen examine(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return FileOpen::failed;
  if (!S_ISREG(status.st_mode)) return FileOpen::not_regular;
  if (status.st_uid != geteuid()) return FileOpen::other_owner;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FileOpen::open_to_others;
  return FileOpen::existed;
}

}  // namespace

void AppendFile::close() {
  if (native != -1) ::close(static_cast<int>(native));
  native = -1;
}

FileOpen AppendFile::open(const std::filesystem::path& path, const ChannelSecurity& /*security*/) {
  close();
  // O_EXCL never follows a link either: a link at the path is EEXIST here and
  // ELOOP below.
  int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
  bool created = fd >= 0;
  if (created) {
    // The umask may have taken bits away; it never adds any, but be exact.
    if (fchmod(fd, 0600) != 0) {
      ::close(fd);
      return FileOpen::failed;
    }
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), kFlags);
    if (fd < 0) {
      if (errno == ELOOP) return FileOpen::link;
      // A FIFO without a reader, a device without its driver.
      if (errno == ENXIO || errno == ENODEV || errno == EISDIR) return FileOpen::not_regular;
      return FileOpen::failed;
    }
  } else {
    return FileOpen::failed;
  }
  const FileOpen state = examine(fd);
  if (state != FileOpen::existed) {
    ::close(fd);
    return state;
  }
  native = fd;
  return created ? FileOpen::created : FileOpen::existed;
}

bool AppendFile::lockExclusive(uint32_t timeout_ms) {
  if (!isOpen()) return false;
  for (uint32_t waited = 0;; ++waited) {
    if (flock(static_cast<int>(native), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= timeout_ms) return false;
    sleepMilliseconds(1);
  }
}

bool AppendFile::size(uint64_t* bytes) const {
  struct stat status {};
  if (!isOpen() || fstat(static_cast<int>(native), &status) != 0) return false;
  *bytes = static_cast<uint64_t>(status.st_size);
  return true;
}

bool AppendFile::readAt(uint64_t offset, char* into, size_t length) const {
  if (!isOpen()) return false;
  while (length > 0) {
    const ssize_t got = pread(static_cast<int>(native), into, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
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
