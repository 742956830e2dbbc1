// Moving and destroying the handle-owning types; closing is each platform's own.
#include <utility>

#include "platform/platform.h"

namespace platform {

// Transfers ownership of locks, regions and files by taking each field with std::exchange and
// leaving the source in its not-open state, so its destructor has nothing to close. Assignment
// closes what the target held before taking over, and destructors go through the same close().
NamedLock::NamedLock(NamedLock&& other) noexcept
    : native(std::exchange(other.native, -1)),
      state(std::exchange(other.state, nullptr)),
      held_here(std::exchange(other.held_here, false)) {}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
  // Without this test, moving an object onto itself would close its own handle.
  if (this != &other) {
    close();
    native = std::exchange(other.native, -1);
    state = std::exchange(other.state, nullptr);
    // The held mark moves with the handle, so the new owner can release the lock.
    held_here = std::exchange(other.held_here, false);
  }
  return *this;
}

NamedLock::~NamedLock() { close(); }

SharedRegion::SharedRegion(SharedRegion&& other) noexcept
    : native(std::exchange(other.native, -1)),
      view(std::exchange(other.view, nullptr)),
      size(std::exchange(other.size, 0)) {}

SharedRegion& SharedRegion::operator=(SharedRegion&& other) noexcept {
  if (this != &other) {
    // Must come before the fields are overwritten, or the old mapping would be lost.
    close();
    native = std::exchange(other.native, -1);
    view = std::exchange(other.view, nullptr);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

SharedRegion::~SharedRegion() { close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept : native(std::exchange(other.native, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    native = std::exchange(other.native, -1);
  }
  return *this;
}

AppendFile::~AppendFile() { close(); }

}  // namespace platform
