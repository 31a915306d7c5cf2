#include "debug_output_win32.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>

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

bool readHeaders(HANDLE process, char* image, IMAGE_NT_HEADERS64& nt) {
  IMAGE_DOS_HEADER dos{};
  return readAt(process, image, dos) && readAt(process, image + dos.e_lfanew, nt);
}

// The slot of the program's import table through which it calls `function`
// of `dll`, or null.
char* findImportSlot(HANDLE process, char* image, const char* dll, const char* function) {
  IMAGE_NT_HEADERS64 nt{};
  if (!readHeaders(process, image, nt)) return nullptr;
  const char* descriptors =
      image + nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  IMAGE_IMPORT_DESCRIPTOR imported{};
  for (; readAt(process, descriptors, imported) && imported.Name != 0;
       descriptors += sizeof(imported)) {
    if (_stricmp(readName(process, image + imported.Name).c_str(), dll) != 0) continue;
    ULONGLONG named = 0;
    for (DWORD i = 0;
         readAt(process, image + imported.OriginalFirstThunk + i * sizeof(named), named) &&
         named != 0;
         ++i) {
      // An import by name points at a hint, two bytes, then the name.
      if ((named & IMAGE_ORDINAL_FLAG64) == 0 && readName(process, image + named + 2) == function) {
        return image + imported.FirstThunk + i * sizeof(named);
      }
    }
  }
  return nullptr;
}

// Where the program's calls to an imported function go instead, and where
// they went.
struct ImportTrap {
  char* trap = nullptr;  // a breakpoint instruction in a page of its own
  ULONGLONG original = 0;

  bool caught(const void* address) const { return trap != nullptr && address == trap; }
};

// Points the program's import of `function` at a breakpoint, once the
// loader has filled the import table in.
ImportTrap trapImport(HANDLE process, char* image, const char* dll, const char* function) {
  char* const slot = findImportSlot(process, image, dll, function);
  if (slot == nullptr) return {};
  ImportTrap trap;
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
  return redirected ? trap : ImportTrap{};
}

// Gives `change` the registers of the thread stopped at a trap, and sets
// them as it left them, unless it gives false.
template <typename Change>
bool changeRegisters(DWORD threadId, Change change) {
  const HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, threadId);
  if (thread == nullptr) return false;
  alignas(16) CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  const bool changed =
      GetThreadContext(thread, &context) && change(context) && SetThreadContext(thread, &context);
  CloseHandle(thread);
  return changed;
}

// Makes the call stopped at its trap return to its caller at once, with
// `result`, as if it had run.
bool returnAtOnce(CONTEXT& context, HANDLE process, DWORD64 result) {
  DWORD64 returnAddress = 0;
  if (!readAt(process, reinterpret_cast<const char*>(context.Rsp), returnAddress)) return false;
  context.Rax = result;
  context.Rip = returnAddress;
  context.Rsp += sizeof(returnAddress);
  return true;
}

// At the malloc trap: fails the call, returning null to its caller, or lets
// it go on to malloc. The size asked for is in RCX.
bool answerMalloc(DWORD threadId, const ImportTrap& trap, std::size_t failFrom, HANDLE process) {
  return changeRegisters(threadId, [&](CONTEXT& context) {
    if (context.Rcx < failFrom) {
      context.Rip = trap.original;
      return true;
    }
    return returnAtOnce(context, process, 0);
  });
}

bool isThreadHandle(HANDLE process, DWORD64 value) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  const bool thread = GetThreadId(copy) != 0;
  CloseHandle(copy);
  return thread;
}

// At the trap of a call that takes a handle first, in RCX: swaps a thread's
// handle for null, then lets the call go on to the real function.
bool answerThreadCall(DWORD threadId, const ImportTrap& trap, HANDLE process) {
  return changeRegisters(threadId, [&](CONTEXT& context) {
    if (isThreadHandle(process, context.Rcx)) context.Rcx = 0;
    context.Rip = trap.original;
    return true;
  });
}

// Lets a trapped call go on as if it had not been caught.
bool letThrough(DWORD threadId, const ImportTrap& trap) {
  return changeRegisters(threadId, [&](CONTEXT& context) {
    context.Rip = trap.original;
    return true;
  });
}

// The thread's last error, in its TEB (LastErrorValue, at 0x68 on x64),
// as SetLastError sets it.
bool setLastError(HANDLE process, char* teb, DWORD error) {
  SIZE_T written = 0;
  return teb != nullptr &&
         WriteProcessMemory(process, teb + 0x68, &error, sizeof(error), &written) &&
         written == sizeof(error);
}

// At the trap of a call taken over, the `count`th: lets it go on, after
// atCall when that is the one, or returns to its caller with the result and
// last error asked for.
bool answerTakenCall(DWORD threadId, const ImportTrap& trap, const DebugActions::TakenCall& taken,
                     unsigned count, HANDLE process, char* teb) {
  if (count < taken.fromCall || taken.atCall) {
    if (count == taken.fromCall) taken.atCall();
    return letThrough(threadId, trap);
  }
  return setLastError(process, teb, taken.error) &&
         changeRegisters(threadId, [&](CONTEXT& context) {
           return returnAtOnce(context, process, taken.result);
         });
}

// A wide string of the program's, at most 1024 units, as ASCII.
std::string readWideText(HANDLE process, const char* address) {
  std::string text;
  for (wchar_t unit = 0; text.size() < 1024 && readAt(process, address, unit) && unit != 0;
       address += sizeof(unit)) {
    text += unit < 128 ? static_cast<char>(unit) : '?';
  }
  return text;
}

// At the ReportEventW trap, at its first instruction: the type is in RDX,
// the ID in R9; the number of strings and the array of them are its 6th and
// 8th arguments, on the stack above the return address and the 32 bytes of
// the registers' home.
bool readReportedEvent(DWORD threadId, HANDLE process, ReportedEvent& event) {
  // The registers are set back as they were.
  return changeRegisters(threadId, [&](const CONTEXT& context) {
    const char* const stack = reinterpret_cast<const char*>(context.Rsp);
    DWORD64 count = 0;
    DWORD64 strings = 0;
    if (!readAt(process, stack + 0x30, count) || !readAt(process, stack + 0x40, strings)) {
      return false;
    }
    event.type = static_cast<unsigned short>(context.Rdx);
    event.id = static_cast<unsigned long>(context.R9);
    for (WORD i = 0; i < static_cast<WORD>(count); ++i) {
      DWORD64 text = 0;
      if (!readAt(process, reinterpret_cast<const char*>(strings) + i * sizeof(text), text)) {
        return false;
      }
      event.strings.push_back(readWideText(process, reinterpret_cast<const char*>(text)));
    }
    return true;
  });
}

// At the Sleep trap: tells how long it was asked for, in RCX, and lets it
// go on without waiting.
bool answerSleep(DWORD threadId, const ImportTrap& trap,
                 const std::function<void(unsigned long)>& atSleep) {
  return changeRegisters(threadId, [&](CONTEXT& context) {
    atSleep(static_cast<unsigned long>(context.Rcx));
    context.Rcx = 0;
    context.Rip = trap.original;
    return true;
  });
}

// At the WaitForSingleObject trap: a time limit, in RDX, other than
// INFINITE is told and replaced, and its handle too if asked; then the wait
// goes on.
bool answerTimedWait(DWORD threadId, const ImportTrap& trap, const DebugActions& actions) {
  return changeRegisters(threadId, [&](CONTEXT& context) {
    const auto limit = static_cast<unsigned long>(context.Rdx);
    if (limit != INFINITE) {
      context.Rdx = actions.atTimedWait(limit);
      if (actions.failTimedWaits) context.Rcx = 0;
    }
    context.Rip = trap.original;
    return true;
  });
}

}  // namespace

std::vector<std::string> debugUntilExit(unsigned long processId, const DebugActions& actions) {
  std::vector<std::string> lines;
  HANDLE process = nullptr;  // owned by the system, which closes it after the exit event
  char* image = nullptr;
  std::size_t imageSize = 0;
  bool loaded = false;  // the loader's breakpoint has passed
  ImportTrap mallocTrap;
  ImportTrap threadCallTrap;
  ImportTrap exitTrap;
  ImportTrap sleepTrap;
  ImportTrap timedWaitTrap;
  ImportTrap takenTrap;
  unsigned takenCalls = 0;
  ImportTrap eventTrap;
  // ReportEventW, when the test reads it, takes the one trap its import has.
  const bool eventTaken = actions.atReportEvent && actions.takenCall.function == "ReportEventW";
  // Each thread's TEB, where its last error is.
  std::map<DWORD, char*> tebs;
  std::set<DWORD> ownThreads;  // started at a routine in the program's image
  HANDLE held = nullptr;       // the thread held at exit
  const ULONGLONG deadline = GetTickCount64() + actions.hangAfterSeconds * 1000ULL;
  bool ended = false;  // for having hung
  for (;;) {
    DWORD wait = INFINITE;
    if (actions.hangAfterSeconds > 0 && !ended) {
      const ULONGLONG now = GetTickCount64();
      wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    }
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, wait)) {
      if (wait == INFINITE || GetLastError() != ERROR_SEM_TIMEOUT) {
        lines.push_back("(WaitForDebugEvent failed)");
        return lines;
      }
      lines.push_back("(hung: still running after " + std::to_string(actions.hangAfterSeconds) +
                      " s, so ended by the test)");
      // Its exit then comes as an event like any other.
      const HANDLE ending = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
      ended = ending != nullptr && TerminateProcess(ending, 1);
      if (ending != nullptr) CloseHandle(ending);
      if (!ended) {
        lines.push_back("(could not end it)");
        return lines;
      }
      continue;
    }
    // The image's file comes open with these events; the debugger's to close.
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile) {
      CloseHandle(event.u.CreateProcessInfo.hFile);
    }
    if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile) {
      CloseHandle(event.u.LoadDll.hFile);
    }
    // Wine: a debugged process whose start failed (error 1359, its Unix
    // process gone before it had started) still queues its exit event.
    // Taken for this program's exit, it would end this loop while the
    // program stood at its first event, waiting for ever for an answer.
    if (event.dwProcessId != processId) {
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
      continue;
    }
    DWORD continueWith = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT: {
        process = event.u.CreateProcessInfo.hProcess;
        tebs[event.dwThreadId] = static_cast<char*>(event.u.CreateProcessInfo.lpThreadLocalBase);
        image = static_cast<char*>(event.u.CreateProcessInfo.lpBaseOfImage);
        IMAGE_NT_HEADERS64 nt{};
        if (readHeaders(process, image, nt)) imageSize = nt.OptionalHeader.SizeOfImage;
        break;
      }
      case CREATE_THREAD_DEBUG_EVENT: {
        tebs[event.dwThreadId] = static_cast<char*>(event.u.CreateThread.lpThreadLocalBase);
        const auto start = reinterpret_cast<char*>(event.u.CreateThread.lpStartAddress);
        if (start >= image && start < image + imageSize) ownThreads.insert(event.dwThreadId);
        break;
      }
      case EXIT_THREAD_DEBUG_EVENT:
        tebs.erase(event.dwThreadId);
        ownThreads.erase(event.dwThreadId);
        if (held != nullptr && ownThreads.empty()) {
          ResumeThread(held);
          CloseHandle(std::exchange(held, nullptr));
        }
        break;
      case OUTPUT_DEBUG_STRING_EVENT:
        lines.push_back(readDebugString(process, event.u.DebugString));
        break;
      case EXCEPTION_DEBUG_EVENT: {
        // The breakpoint the system sets off when a debugged process starts
        // is the debugger's, as are the traps; every other exception is the
        // program's own.
        const EXCEPTION_RECORD& exception = event.u.Exception.ExceptionRecord;
        const void* const at = exception.ExceptionAddress;
        if (exception.ExceptionCode != EXCEPTION_BREAKPOINT) {
          continueWith = DBG_EXCEPTION_NOT_HANDLED;
        } else if (!loaded) {
          loaded = true;
          const auto trap = [&](const char* dll, const char* function) {
            const ImportTrap made = trapImport(process, image, dll, function);
            if (made.trap == nullptr) {
              lines.push_back(std::string("(") + function + " not trapped)");
            }
            return made;
          };
          if (actions.failAllocationsFrom > 0) mallocTrap = trap("msvcrt.dll", "malloc");
          if (!actions.failCallsOnThreads.empty()) {
            threadCallTrap = trap("kernel32.dll", actions.failCallsOnThreads.c_str());
          }
          if (actions.atExit) exitTrap = trap("msvcrt.dll", "exit");
          if (actions.atSleep) sleepTrap = trap("kernel32.dll", "Sleep");
          if (actions.atTimedWait) {
            timedWaitTrap = trap("kernel32.dll", "WaitForSingleObject");
          }
          if (actions.atReportEvent) eventTrap = trap("advapi32.dll", "ReportEventW");
          if (const auto& taken = actions.takenCall; !taken.function.empty() && !eventTaken) {
            takenTrap = trap(taken.dll.c_str(), taken.function.c_str());
          }
        } else if (mallocTrap.caught(at)) {
          if (!answerMalloc(event.dwThreadId, mallocTrap, actions.failAllocationsFrom, process)) {
            lines.push_back("(malloc trap failed)");
          }
        } else if (threadCallTrap.caught(at)) {
          if (!answerThreadCall(event.dwThreadId, threadCallTrap, process)) {
            lines.push_back("(" + actions.failCallsOnThreads + " trap failed)");
          }
        } else if (takenTrap.caught(at)) {
          if (!answerTakenCall(event.dwThreadId, takenTrap, actions.takenCall, ++takenCalls,
                               process, tebs[event.dwThreadId])) {
            lines.push_back("(" + actions.takenCall.function + " trap failed)");
          }
        } else if (eventTrap.caught(at)) {
          ReportedEvent reported;
          if (!readReportedEvent(event.dwThreadId, process, reported)) {
            lines.push_back("(ReportEventW not read)");
          }
          actions.atReportEvent(reported);
          const bool answered =
              eventTaken ? answerTakenCall(event.dwThreadId, eventTrap, actions.takenCall,
                                           ++takenCalls, process, tebs[event.dwThreadId])
                         : letThrough(event.dwThreadId, eventTrap);
          if (!answered) lines.push_back("(ReportEventW trap failed)");
        } else if (sleepTrap.caught(at)) {
          if (!answerSleep(event.dwThreadId, sleepTrap, actions.atSleep)) {
            lines.push_back("(Sleep trap failed)");
          }
        } else if (timedWaitTrap.caught(at)) {
          if (!answerTimedWait(event.dwThreadId, timedWaitTrap, actions)) {
            lines.push_back("(WaitForSingleObject trap failed)");
          }
        } else if (exitTrap.caught(at)) {
          if (!letThrough(event.dwThreadId, exitTrap)) lines.push_back("(exit trap failed)");
          actions.atExit();
          // Only this thread is held: while an event waits for an answer,
          // every thread of the program stands still.
          if (!ownThreads.empty()) {
            held = OpenThread(THREAD_SUSPEND_RESUME, FALSE, event.dwThreadId);
            if (held == nullptr || SuspendThread(held) == static_cast<DWORD>(-1)) {
              lines.push_back("(exit not held)");
            }
          }
        }
        break;
      }
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueWith);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
      if (held != nullptr) CloseHandle(held);
      return lines;
    }
  }
}
