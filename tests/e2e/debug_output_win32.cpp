#include "debug_output_win32.h"

#include <windows.h>

#include <cstring>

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

template <typename T>
bool readAt(HANDLE process, const char* address, T& value) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, address, &value, sizeof(value), &read) && read == sizeof(value);
}

// A short name at `address`, such as an imported DLL's or function's.
std::string readName(HANDLE process, const char* address) {
  char name[64] = {};
  SIZE_T read = 0;
  ReadProcessMemory(process, address, name, sizeof(name) - 1, &read);
  return name;
}

// The slot of the program's import table through which it calls msvcrt's
// malloc, or null.
char* findMallocSlot(HANDLE process, char* image) {
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  if (!readAt(process, image, dos) || !readAt(process, image + dos.e_lfanew, nt)) return nullptr;
  const char* descriptors =
      image + nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  IMAGE_IMPORT_DESCRIPTOR dll{};
  for (; readAt(process, descriptors, dll) && dll.Name != 0; descriptors += sizeof(dll)) {
    if (_stricmp(readName(process, image + dll.Name).c_str(), "msvcrt.dll") != 0) continue;
    ULONGLONG named = 0;
    for (DWORD i = 0;
         readAt(process, image + dll.OriginalFirstThunk + i * sizeof(named), named) && named != 0;
         ++i) {
      // An import by name points at a hint, two bytes, then the name.
      if ((named & IMAGE_ORDINAL_FLAG64) == 0 && readName(process, image + named + 2) == "malloc") {
        return image + dll.FirstThunk + i * sizeof(named);
      }
    }
  }
  return nullptr;
}

// Where the program's calls to malloc go instead, and where they went.
struct MallocTrap {
  char* trap = nullptr;  // a breakpoint instruction in a page of its own
  ULONGLONG original = 0;
};

// Points the program's malloc import at a breakpoint, once the loader has
// filled the import table in.
MallocTrap trapMalloc(HANDLE process, char* image) {
  char* const slot = findMallocSlot(process, image);
  if (slot == nullptr) return {};
  MallocTrap trap;
  trap.trap = static_cast<char*>(
      VirtualAllocEx(process, nullptr, 1, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  const unsigned char breakpoint = 0xCC;
  SIZE_T written = 0;
  DWORD protection = 0;
  if (trap.trap == nullptr || !WriteProcessMemory(process, trap.trap, &breakpoint, 1, &written) ||
      !readAt(process, slot, trap.original) ||
      !VirtualProtectEx(process, slot, sizeof(ULONGLONG), PAGE_READWRITE, &protection)) {
    return {};
  }
  const ULONGLONG target = reinterpret_cast<ULONGLONG>(trap.trap);
  const bool redirected = WriteProcessMemory(process, slot, &target, sizeof(target), &written);
  VirtualProtectEx(process, slot, sizeof(ULONGLONG), protection, &protection);
  return redirected ? trap : MallocTrap{};
}

// At the trap: fails the call, returning null to its caller, or lets it go
// on to malloc. The size asked for is in RCX.
bool answerMalloc(DWORD threadId, const MallocTrap& trap, std::size_t failFrom, HANDLE process) {
  const HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, threadId);
  if (thread == nullptr) return false;
  alignas(16) CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  bool answered = GetThreadContext(thread, &context) != 0;
  if (answered && context.Rcx >= failFrom) {
    DWORD64 returnAddress = 0;
    answered = readAt(process, reinterpret_cast<const char*>(context.Rsp), returnAddress);
    context.Rax = 0;
    context.Rip = returnAddress;
    context.Rsp += sizeof(returnAddress);
  } else {
    context.Rip = trap.original;
  }
  answered = answered && SetThreadContext(thread, &context);
  CloseHandle(thread);
  return answered;
}

}  // namespace

std::vector<std::string> debugUntilExit(std::size_t failAllocationsFrom) {
  std::vector<std::string> lines;
  HANDLE process = nullptr;  // owned by the system, which closes it after the exit event
  char* image = nullptr;
  bool loaded = false;  // the loader's breakpoint has passed
  MallocTrap trap;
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
        image = static_cast<char*>(event.u.CreateProcessInfo.lpBaseOfImage);
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        lines.push_back(readDebugString(process, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT: {
        // The breakpoint the system sets off when a debugged process starts
        // is the debugger's, as is the malloc trap; every other exception is
        // the program's own.
        const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
        if (exception.ExceptionCode != EXCEPTION_BREAKPOINT) {
          continueWith = DBG_EXCEPTION_NOT_HANDLED;
        } else if (!loaded) {
          loaded = true;
          if (failAllocationsFrom > 0) {
            trap = trapMalloc(process, image);
            if (trap.trap == nullptr) lines.push_back("(malloc not trapped)");
          }
        } else if (trap.trap != nullptr && exception.ExceptionAddress == trap.trap) {
          if (!answerMalloc(event.dwThreadId, trap, failAllocationsFrom, process)) {
            lines.push_back("(malloc trap failed)");
          }
        }
        break;
      }
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueWith);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return lines;
  }
}
