// Standard input on Windows. A pipe cannot be waited on: PeekNamedPipe asks how
// much it holds, between short sleeps. A console handle is signalled when it has
// input; a file is always ready.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr DWORD kPipePollMs = 10;

InputRead readSome(HANDLE input, char* buffer, DWORD size, size_t* count) {
  DWORD got = 0;
  if (!ReadFile(input, buffer, size, &got, nullptr) || got == 0) return InputRead::ended;
  *count = got;
  return InputRead::data;
}

}  // namespace

InputRead readStandardInput(char* buffer, size_t size, int32_t timeout_ms, size_t* count) {
  *count = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return InputRead::ended;
  const DWORD capacity = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      if (timeout_ms < 0) return readSome(input, buffer, capacity, count);
      const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
      for (;;) {
        DWORD available = 0;
        // A pipe whose writer has gone fails here: ReadFile then reports the end.
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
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
