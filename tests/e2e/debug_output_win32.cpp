#include "debug_output_win32.h"

#include <windows.h>

namespace {

std::string readDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  // The length counts the terminating NUL. OutputDebugStringW reaches a
  // debugger that uses WaitForDebugEvent as ANSI text, converted; only
  // WaitForDebugEventEx gets it in UTF-16. Both are read here.
  const std::size_t units = info.nDebugStringLength;
  std::string text;
  if (info.fUnicode) {
    std::wstring wide(units, L'\0');
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, wide.data(), units * sizeof(wchar_t),
                           &read)) {
      return "(unreadable)";
    }
    for (wchar_t c : wide) text += c < 128 ? static_cast<char>(c) : '?';
  } else {
    text.resize(units);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, text.data(), units, &read)) {
      return "(unreadable)";
    }
  }
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

std::vector<std::string> debugUntilExit() {
  std::vector<std::string> lines;
  HANDLE process = nullptr;  // owned by the system, which closes it after the exit event
  for (;;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, INFINITE)) {
      lines.push_back("(WaitForDebugEvent failed)");
      return lines;
    }
    DWORD continueWith = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        process = event.u.CreateProcessInfo.hProcess;
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        lines.push_back(readDebugString(process, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT:
        // The breakpoint the system sets off when a debugged process starts
        // is the debugger's; every other exception is the program's own.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
          continueWith = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueWith);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return lines;
  }
}
