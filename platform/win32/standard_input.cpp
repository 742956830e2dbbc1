// Standard input on Windows. A pipe cannot be waited on: PeekNamedPipe asks how
// much it holds, between short sleeps. A console handle is signalled when it has
// input; a file is always ready. Where a pipe cannot be peeked (wine hands a
// POSIX pipe over as one that refuses PeekNamedPipe), one thread reads it and
// hands the bytes over, so that a wait still ends on time.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr DWORD kPipePollMs = 10;
// The reading thread stops reading while this much waits to be taken.
constexpr size_t kMaxPendingBytes = 64 * 1024 * 1024;

InputRead readSome(HANDLE input, char* buffer, DWORD size, size_t* count) {
  DWORD got = 0;
  if (!ReadFile(input, buffer, size, &got, nullptr) || got == 0) return InputRead::ended;
  *count = got;
  return InputRead::data;
}

// The bytes one thread reads from a pipe that cannot be peeked.
struct PipeReader {
  std::mutex mutex;
  std::condition_variable changed;
  std::string pending;
  bool ended = false;
  bool started = false;

  void start(HANDLE input) {
    started = true;
    std::thread([this, input] {
      std::string chunk(64 * 1024, '\0');
      for (;;) {
        DWORD got = 0;
        const bool read =
            ReadFile(input, &chunk[0], static_cast<DWORD>(chunk.size()), &got, nullptr) != 0;
        std::unique_lock<std::mutex> lock(mutex);
        if (!read || got == 0) {
          ended = true;
          changed.notify_all();
          return;
        }
        pending.append(chunk, 0, got);
        changed.notify_all();
        changed.wait(lock, [this] { return pending.size() < kMaxPendingBytes; });
      }
    }).detach();
  }

  InputRead take(char* buffer, size_t size, int32_t timeout_ms, size_t* count) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto ready = [this] { return !pending.empty() || ended; };
    if (timeout_ms < 0) {
      changed.wait(lock, ready);
    } else if (!changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
      return InputRead::timed_out;
    }
    if (pending.empty()) return InputRead::ended;
    const size_t taken = std::min(size, pending.size());
    std::memcpy(buffer, pending.data(), taken);
    pending.erase(0, taken);
    *count = taken;
    changed.notify_all();
    return InputRead::data;
  }
};

// Never destroyed: its thread may still be blocked in ReadFile when the program ends.
PipeReader& pipeReader() {
  static PipeReader* const reader = new PipeReader;
  return *reader;
}

}  // namespace

InputRead readStandardInput(char* buffer, size_t size, int32_t timeout_ms, size_t* count) {
  *count = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return InputRead::ended;
  const DWORD capacity = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      PipeReader& reader = pipeReader();
      if (reader.started) return reader.take(buffer, capacity, timeout_ms, count);
      if (timeout_ms < 0) return readSome(input, buffer, capacity, count);
      const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
      for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
          // A pipe whose writer has gone fails here: ReadFile then reports the end.
          if (GetLastError() == ERROR_BROKEN_PIPE) return readSome(input, buffer, capacity, count);
          reader.start(input);
          const ULONGLONG now = GetTickCount64();
          const int32_t left = now >= deadline ? 0 : static_cast<int32_t>(deadline - now);
          return reader.take(buffer, capacity, left, count);
        }
        if (available > 0) {
          return readSome(input, buffer, std::min(capacity, std::max<DWORD>(available, 1)), count);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return InputRead::timed_out;
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kPipePollMs)));
      }
    }
    case FILE_TYPE_CHAR: {
      const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
      const DWORD waited = WaitForSingleObject(input, wait);
      if (waited == WAIT_TIMEOUT) return InputRead::timed_out;
      if (waited != WAIT_OBJECT_0) return InputRead::ended;
      return readSome(input, buffer, capacity, count);
    }
    default:
      return readSome(input, buffer, capacity, count);
  }
}

}  // namespace platform
