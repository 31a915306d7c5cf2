/*
 * Launches a program with its output and error redirected into two pipes and hands the caller the
 * reading ends plus the process handle, so the caller must drain both pipes or a child that fills
 * one blocks.
 */
#include "start_hidden_win32.h"

using platform::UniqueHandle;

std::optional<HiddenChild> startHidden(const std::wstring& program, DWORD pipeSize) {
  // Only the child's ends are inheritable; this program keeps nothing else
  // that a child could take.
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  if (!CreatePipe(&outputRead, &outputWrite, &inheritable, pipeSize)) return std::nullopt;
  HiddenChild child;
  child.output.reset(outputRead);
  // This copy of the writing end must close on return: while it stays open, the caller's reads
  // never reach the end of the pipe, even after the child exits.
  const UniqueHandle childOutput(outputWrite);
  HANDLE errorRead = nullptr;
  HANDLE errorWrite = nullptr;
  if (!CreatePipe(&errorRead, &errorWrite, &inheritable, pipeSize)) return std::nullopt;
  child.error.reset(errorRead);
  const UniqueHandle childError(errorWrite);
  const UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!input) return std::nullopt;
  // CreatePipe applied the inheritable attributes to both ends, so the reading ends are taken back
  // before the child starts.
  if (!SetHandleInformation(child.output.get(), HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(child.error.get(), HANDLE_FLAG_INHERIT, 0)) {
    return std::nullopt;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = input.get();
  startup.hStdOutput = childOutput.get();
  startup.hStdError = childError.get();
  // Kept in a modifiable string because CreateProcessW may write to this buffer; the quotes keep a
  // path with spaces as one argument.
  std::wstring commandLine = L"\"" + program + L"\" --get-id";
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return std::nullopt;
  }
  const UniqueHandle thread(process.hThread);
  child.process.reset(process.hProcess);
  return child;
}
