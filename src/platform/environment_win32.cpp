#include <windows.h>

#include "platform/platform.h"

namespace platform {

std::wstring environmentValue(const wchar_t* name) {
  // Windows documents 32,767 units as the most a variable holds, so one lookup
  // into a buffer of that many and the terminator gets any value whole.
  constexpr DWORD kLargestValue = 32767;
  std::wstring value(kLargestValue, L'\0');
  // The terminator goes in the slot that std::wstring keeps after size().
  const DWORD length = GetEnvironmentVariableW(name, value.data(), kLargestValue + 1);
  // 0 is both "not set" and "set to nothing": the two are treated alike. A
  // longer value, which Windows should never hold, counts as unset too.
  if (length == 0 || length > kLargestValue) return {};
  value.resize(length);
  return value;
}

}  // namespace platform
