#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {

void writeLine(std::string_view text) {
  // Not owned: standard handles are never closed here.
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;

  std::string line(text);
  line += '\n';
  DWORD written = 0;
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    // A console takes UTF-16 text. The line is ASCII, so widening each byte is
    // exact, and the console needs no code page to show it.
    const std::wstring wide(line.begin(), line.end());
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Pipes and files get the bytes as they are: one line feed, no carriage return.
  WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace platform
