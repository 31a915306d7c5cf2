#include <windows.h>

#include "platform/platform.h"

namespace platform {

void tellDebugger(const wchar_t* line) {
  // Raises an exception that only a debugger or DebugView catches; with none
  // attached the system drops the text.
  OutputDebugStringW(line);
}

}  // namespace platform
