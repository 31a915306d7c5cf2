// Whether a test program runs under Wine rather than on Windows. A few checks
// only real Windows can pass; under Wine they are skipped with the reason,
// never weakened to pass.
#pragma once

#include <windows.h>

inline bool runningUnderWine() {
  // Wine's ntdll exports its version; Windows' has no such function.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
