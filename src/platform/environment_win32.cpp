#include <windows.h>

#include "platform/platform.h"

namespace platform {

std::wstring environmentValue(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    // The buffer includes the terminator slot that std::wstring keeps after size().
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size() + 1));
    // 0 is both "not set" and "set to nothing": the two are treated alike.
    if (length == 0) return {};
    if (length <= value.size()) {
      value.resize(length);
      return value;
    }
    // Too small: the answer is the size needed, terminator included.
    value.resize(length - 1);
  }
}

}  // namespace platform
