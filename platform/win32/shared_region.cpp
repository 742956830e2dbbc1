// The named shared region on Windows: a file mapping backed by the paging file,
// mapped whole for reading and writing.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/security_attributes.h"
#include "platform/win32/wide_text.h"

namespace platform {

void SharedRegion::close() {
  if (view != nullptr) UnmapViewOfFile(view);
  if (native != -1) CloseHandle(reinterpret_cast<HANDLE>(native));
  view = nullptr;
  size = 0;
  native = -1;
}

// A section can neither shrink nor be cut while it is mapped.
bool SharedRegion::isWhole() const { return view != nullptr; }

bool SharedRegion::read(size_t offset, uint8_t* into, size_t length) const {
  if (view == nullptr || offset > size || length > size - offset) return false;
  std::memcpy(into, view + offset, length);
  return true;
}

bool SharedRegion::write(size_t offset, const uint8_t* from, size_t length) {
  if (view == nullptr || offset > size || length > size - offset) return false;
  std::memcpy(view + offset, from, length);
  return true;
}

// A mapping backed by the paging file is committed whole when it is created, so
// there is nothing to reserve.
RegionOpen SharedRegion::open(const std::string& name, size_t region_size,
                              const ChannelSecurity& security, size_t /*reserve*/) {
  close();
  if (region_size == 0) return RegionOpen::failed;
  std::wstring object_name;
  if (!win32::localObjectName(name, &object_name)) return RegionOpen::failed;

  SECURITY_ATTRIBUTES attributes = win32::securityAttributes(security);
  const uint64_t size64 = region_size;
  HANDLE mapping = CreateFileMappingW(
      INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
      static_cast<DWORD>(size64 & 0xFFFFFFFFu), object_name.c_str());
  const DWORD error = GetLastError();
  if (mapping == nullptr) {
    // An existing mapping whose access list leaves us out.
    return error == ERROR_ACCESS_DENIED ? RegionOpen::denied : RegionOpen::failed;
  }
  const bool existed = error == ERROR_ALREADY_EXISTS;
  // The handle is kept even when the view fails: the owner closes it.
  native = reinterpret_cast<std::intptr_t>(mapping);

  // An existing mapping keeps its own size, so a smaller one fails here.
  void* mapped = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, region_size);
  if (mapped == nullptr) return RegionOpen::too_small;
  view = static_cast<uint8_t*>(mapped);
  size = region_size;
  return existed ? RegionOpen::existed : RegionOpen::created;
}

}  // namespace platform
