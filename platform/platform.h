// The one door to the operating system. Everything above this header is the same
// code on Windows and Linux; platform/win32 and platform/posix implement it.
// Functions report failure by return value and never print. Text is UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// ---- Paths ----

// Directory of the running executable, without its trailing separators (a root
// keeps its own). Empty when the executable's name cannot be read.
std::filesystem::path executableDirectory();

// Converts a command-line argument into a path: on Windows with the code page the
// file functions use, on POSIX byte for byte. False when it cannot be converted.
bool pathFromCommandLine(const std::string& argument, std::filesystem::path* path);

// The weakly canonical form of `path`, made absolute against the current directory
// first: the longest existing leading part as the system reports its final path
// (Windows: GetFinalPathNameByHandleW, so links, junctions, short names and the
// disk's case are resolved), the rest appended. When that fails, the plain
// absolute form. False when neither can be formed.
bool normalisePath(const std::filesystem::path& path, std::filesystem::path* normalised);

// The path's UTF-16 code units. On POSIX the bytes are decoded as UTF-8; a byte
// that is not part of a valid sequence counts as one unit of its own value.
std::u16string pathCodeUnits(const std::filesystem::path& path);

// Whether `path` names an existing directory (links followed). False when it
// cannot be examined.
bool isDirectory(const std::filesystem::path& path);

// The path as UTF-8 text, for messages.
std::string pathToUtf8(const std::filesystem::path& path);

// ---- Process ----

// Makes a write to a pipe whose reader has gone fail with an error instead of
// ending the process (POSIX raises SIGPIPE; Windows never signals).
void ignoreBrokenPipe();

// Gives the memory that the allocator keeps after large blocks were freed back to
// the system, so that a large snapshot once replaced does not stay resident.
void returnFreedMemory();

// ---- Standard input ----

enum class InputRead {
  data,       // *count > 0 bytes were read
  timed_out,  // nothing came within the wait
  ended,      // the input ended, or can no longer be read
};

// Reads what standard input holds, at most `size` bytes, waiting for some at most
// `timeout_ms` (negative: as long as it takes). A pipe, a file and a console all
// wait the same way, so that a server can watch its input while it works.
InputRead readStandardInput(char* buffer, size_t size, int32_t timeout_ms, size_t* count);

// This process's id, as the system's tools show it.
uint64_t processId();

// ---- Time, randomness, encoding ----

// Milliseconds since boot, the count every process on the machine shares.
uint64_t systemTick();

// A monotonic clock in microseconds for deadlines; only differences mean anything.
int64_t monotonicMicroseconds();

void sleepMilliseconds(uint32_t milliseconds);

// Wall-clock time: milliseconds since 1970-01-01 00:00 UTC, for records people read.
int64_t utcMilliseconds();

// Fills `out` with `size` bytes from the system's preferred random generator.
bool randomBytes(void* out, size_t size);

// Appends `data` as standard Base64 with "=" padding and no line breaks. False,
// with `text` as it was, when there is no room for it.
bool appendBase64(const uint8_t* data, size_t size, std::string* text);

// ---- Identity and access control of the shared objects ----

enum class SecurityStatus {
  ok,
  token_failed,       // the process token cannot be opened
  user_failed,        // the token's user cannot be read
  user_text_failed,   // the user cannot be turned into text
  descriptor_failed,  // the access rules cannot be built
};

// What both named objects of a channel are created with: on Windows a security
// descriptor open to LocalSystem and the user only; on POSIX the effective uid.
struct ChannelSecurity {
  std::string user;            // SID string on Windows, decimal uid on POSIX
  void* descriptor = nullptr;  // Windows only; freed by the destructor

  ChannelSecurity() = default;
  ChannelSecurity(const ChannelSecurity&) = delete;
  ChannelSecurity& operator=(const ChannelSecurity&) = delete;
  ~ChannelSecurity();
};

SecurityStatus makeChannelSecurity(ChannelSecurity* security);

// ---- Named lock ----

enum class ObjectOpen {
  ok,      // created or opened
  denied,  // exists but belongs to someone else or is open to others
  failed,  // cannot be created or opened
};

enum class LockWait {
  acquired,
  abandoned,  // acquired, but the previous holder ended without releasing it
  busy,       // not acquired within the wait
  failed,
};

// A lock shared by every process that opens the same name. Windows: a mutex.
// POSIX: an 8-byte shared-memory object, flock'ed, whose first byte marks "held".
struct NamedLock {
  std::intptr_t native = -1;  // HANDLE or file descriptor; -1 when not open
  void* state = nullptr;      // POSIX: the mapped "held" byte
  bool held_here = false;     // POSIX: acquired through this handle and not yet released

  NamedLock() = default;
  NamedLock(NamedLock&& other) noexcept;
  NamedLock& operator=(NamedLock&& other) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock();

  // `name` is the base name with its suffix, e.g. "Quorin.1.1000.VisionSnapshot.12.lock";
  // each platform adds its own namespace prefix.
  ObjectOpen open(const std::string& name, const ChannelSecurity& security);
  // Waits up to `timeout_ms` (0: one attempt).
  LockWait acquire(uint32_t timeout_ms);
  // Gives back a lock acquired through this handle; nothing happens otherwise.
  void release();
  // Closes the handle; a lock still held is then abandoned. Safe when not open.
  void close();
  bool isOpen() const { return native != -1; }
};

// ---- Named shared region ----

enum class RegionOpen {
  created,    // new (or found empty): the caller writes its header
  existed,    // opened as it was
  denied,     // exists but belongs to someone else or is open to others
  failed,     // cannot be created or opened
  too_small,  // exists but cannot be mapped at the requested size
};

// A named region of shared memory mapped for reading and writing.
struct SharedRegion {
  std::intptr_t native = -1;  // mapping HANDLE or file descriptor; -1 when not open
  uint8_t* view = nullptr;
  size_t size = 0;

  SharedRegion() = default;
  SharedRegion(SharedRegion&& other) noexcept;
  SharedRegion& operator=(SharedRegion&& other) noexcept;
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;
  ~SharedRegion();  // unmaps the view, then closes the handle

  // Opens or creates `name` with `size` bytes. Callers hold the channel's lock.
  // The first `reserve` bytes (at most `size`), those this process writes, are
  // backed by memory now: on POSIX a full /dev/shm is then a failed opening here
  // instead of a SIGBUS at the first store. Windows commits the whole mapping.
  RegionOpen open(const std::string& name, size_t size, const ChannelSecurity& security,
                  size_t reserve = SIZE_MAX);
  // False when the object behind the view has been cut below `size` since it was
  // opened (POSIX: a same-user process truncated it); the view past its end must
  // not be touched then. Ask under the channel's lock. Always true on Windows.
  bool isWhole() const;
  // Copies the `length` bytes at `offset` into `into`; true when all were there.
  // Unlike a read through the view, a part cut off since the check (POSIX: by a
  // same-user process that truncated the object) is a false result, not a SIGBUS.
  bool read(size_t offset, uint8_t* into, size_t length) const;
  // Copies `length` bytes from `from` to `offset`; true when all were written. As
  // read: a part cut off since the check is a false result (or, on POSIX, written
  // to the object again past its new end), never a SIGBUS.
  bool write(size_t offset, const uint8_t* from, size_t length);
  // Unmaps the view, then closes the handle. Safe when not open.
  void close();
};

// ---- A file only appended to ----

enum class FileOpen {
  created,         // made by this call: POSIX mode 0600; Windows the security's access rules
  existed,         // opened as it was
  failed,          // cannot be created or opened for appending
  link,            // a symbolic link (Windows: a reparse point) is at the path; not followed
  not_regular,     // a directory, FIFO, device or socket: nothing that keeps lines
  other_owner,     // a file another user owns
  open_to_others,  // group or others may write to it (Windows: others than the user and SYSTEM)
};

// A file every write goes to the end of, each one on the disk before it returns.
// Opening never follows a link at the path and never blocks (a FIFO, a device):
// only a regular file of this user that nobody else may write to is kept open.
struct AppendFile {
  std::intptr_t native = -1;  // HANDLE or file descriptor; -1 when not open

  AppendFile() = default;
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens `path` for reading and appending, creating it open to this user (and,
  // on Windows, LocalSystem) only. Never truncates. Anything but created or
  // existed leaves the file closed.
  FileOpen open(const std::filesystem::path& path, const ChannelSecurity& security);
  // Takes the file's exclusive lock, which every process appending through this
  // type takes too (POSIX flock, Windows LockFileEx on a range past any data),
  // looking again every millisecond for up to `timeout_ms`. Closing releases it.
  bool lockExclusive(uint32_t timeout_ms);
  // The file's size in bytes now.
  bool size(uint64_t* bytes) const;
  // Reads `length` bytes at `offset`; false unless all of them were there.
  bool readAt(uint64_t offset, char* into, size_t length) const;
  // Writes all `size` bytes at the end and flushes them to the disk (fsync,
  // FlushFileBuffers). False when any of it failed.
  bool append(const char* data, size_t size);
  void close();
  bool isOpen() const { return native != -1; }
};

// ---- Hashes ----

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 of `size` bytes, by the system's cryptography (Windows: BCrypt; POSIX:
// OpenSSL's libcrypto). False when the provider failed.
bool sha256(const void* data, size_t size, Sha256Digest* digest);

// HMAC-SHA-256 of `size` bytes under `key`, by the same providers.
bool hmacSha256(const void* key, size_t key_size, const void* data, size_t size,
                Sha256Digest* digest);

// ---- Looking at a named object without touching it ----

enum class ObjectKind { lock, region };

enum class ObjectState {
  missing,         // no object of that name
  usable,          // this user may open it, and a channel would use it
  other_owner,     // belongs to another user (POSIX)
  open_to_others,  // grants access to group or others (POSIX)
  no_access,       // exists, but this user may not open it
  failed,          // could not be examined
};

struct ObjectFacts {
  std::string native_name;  // as the system names it: "/Quorin…" or "Local\Quorin…"
  ObjectState state = ObjectState::failed;
  std::string owner;   // decimal uid or SID string; empty when unknown
  std::string access;  // POSIX mode in octal ("0600"), Windows access list (SDDL); may be empty
  uint64_t size = 0;   // POSIX: bytes; 0 when unknown
};

// What a channel would find under `name` (as given to NamedLock::open or
// SharedRegion::open). Creates, locks and changes nothing.
ObjectFacts inspectNamedObject(const std::string& name, ObjectKind kind);

}  // namespace platform
