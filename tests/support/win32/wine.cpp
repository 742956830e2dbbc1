/*
 * Recognises wine by wine_get_version, which its ntdll.dll exports and the Windows one lacks.
 */
#include "support/win32/wine.h"

#include <windows.h>

namespace test_support {

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace test_support
