// The named lock on POSIX: an 8-byte shared-memory object, locked with flock, whose
// first byte ("held") is 1 while a holder has it. A holder that dies loses its flock
// but leaves "held" at 1, which the next taker reports as abandoned.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/shared_object.h"

namespace platform {
namespace {

constexpr size_t kLockObjectSize = 8;

volatile uint8_t* heldByte(void* state) { return static_cast<volatile uint8_t*>(state); }

// 0 when taken, else the errno of the attempt.
int tryLock(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Whether the object still holds the "held" byte, sizing it again when it was cut.
bool hasLockSize(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  if (status.st_size >= static_cast<off_t>(kLockObjectSize)) return true;
  return ftruncate(fd, kLockObjectSize) == 0 && posix_fallocate(fd, 0, kLockObjectSize) == 0;
}

}  // namespace

// Closing drops the flock without clearing "held": a lock still held here is then
// abandoned, as a Windows mutex is when its owner ends.
void NamedLock::close() {
  if (state != nullptr) munmap(state, kLockObjectSize);
  if (native != -1) ::close(static_cast<int>(native));
  state = nullptr;
  native = -1;
  held_here = false;
}

ObjectOpen NamedLock::open(const std::string& name, const ChannelSecurity& /*security*/) {
  close();
  posix::OwnedObject object;
  ObjectOpen opened = posix::openOwnedObject(name, &object);
  if (opened != ObjectOpen::ok) return opened;
  // Racing creators both size it to 8; the new bytes are zero, so "held" starts at 0.
  // Backing the page now makes a full /dev/shm a failure here, not a SIGBUS when
  // "held" is first written.
  bool sized = (object.size >= static_cast<off_t>(kLockObjectSize) ||
                ftruncate(object.fd, kLockObjectSize) == 0) &&
               posix_fallocate(object.fd, 0, kLockObjectSize) == 0;
  void* mapped = MAP_FAILED;
  if (sized) {
    mapped = mmap(nullptr, kLockObjectSize, PROT_READ | PROT_WRITE, MAP_SHARED, object.fd, 0);
  }
  if (mapped == MAP_FAILED) {
    ::close(object.fd);
    return ObjectOpen::failed;
  }
  native = object.fd;
  state = mapped;
  return ObjectOpen::ok;
}

LockWait NamedLock::acquire(uint32_t timeout_ms) {
  if (!isOpen()) return LockWait::failed;
  const int fd = static_cast<int>(native);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int error = tryLock(fd);
    if (error == 0) break;
    if (error != EWOULDBLOCK) return LockWait::failed;
    if (std::chrono::steady_clock::now() >= deadline) return LockWait::busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A same-user process may have cut the object: the "held" byte would then lie
  // past its end, where a store raises SIGBUS. Give it its size back first.
  if (!hasLockSize(fd)) {
    flock(fd, LOCK_UN);
    return LockWait::failed;
  }
  // Any mark left behind counts: only a holder that never released writes one.
  bool abandoned = *heldByte(state) != 0;
  *heldByte(state) = 1;
  held_here = true;
  return abandoned ? LockWait::abandoned : LockWait::acquired;
}

void NamedLock::release() {
  // Only a holder clears the "held" mark: another holder's mark must stay. This
  // handle's own record tells, without asking the system.
  if (!isOpen() || !held_here) return;
  held_here = false;
  *heldByte(state) = 0;
  flock(static_cast<int>(native), LOCK_UN);
}

}  // namespace platform
