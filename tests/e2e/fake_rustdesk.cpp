// A stand-in for the RustDesk application, for the end-to-end tests only.
// Like the real one it is a GUI-subsystem program, and like a Rust program
// it ends with status 101 (a panic's) when a write to stdout or stderr fails
// or is cut short. Each test sets what it does through environment
// variables, which reach it through the reporter:
//
//   FAKE_RUSTDESK_REPORT        file to write, in UTF-16, how it was started
//                               (and the error mode it inherited, the path
//                               of the file that runs and its process ID)
//   FAKE_RUSTDESK_FILES         "1": the report also names every disk file it
//                               holds a handle to (files=, '|' between them)
//   FAKE_RUSTDESK_STDERR_FILL   "COUNT:HEX": COUNT copies of one byte to stderr
//   FAKE_RUSTDESK_STDOUT_FILL   the same for stdout, written after that
//   FAKE_RUSTDESK_STDOUT        hex bytes for stdout; ',' separates writes,
//                               so ",3132" is a zero-length write, then "12"
//   FAKE_RUSTDESK_QUIET_ONCE    file that, while it exists, keeps the run
//                               from writing FAKE_RUSTDESK_STDOUT; the run
//                               that finds it removes it
//   FAKE_RUSTDESK_ONCE_STDOUT   hex bytes that the run that removes
//                               FAKE_RUSTDESK_QUIET_ONCE writes instead
//   FAKE_RUSTDESK_STDERR        hex bytes for stderr, in one write
//   FAKE_RUSTDESK_LATE_STDERR_FILL  like STDERR_FILL, after closing stdout
//   FAKE_RUSTDESK_LATE_STDERR_EVENT the name of an event that the late fill
//                               waits for first (at most a minute)
//   FAKE_RUSTDESK_LATE_STDOUT   hex bytes that a process it starts writes to
//                               stdout once this one has exited
//   FAKE_RUSTDESK_LINGER        milliseconds to go on running after closing
//                               stdout and stderr
//   FAKE_RUSTDESK_HOLD          milliseconds to wait, stdout and stderr
//                               open, before writing anything
//   FAKE_RUSTDESK_CHILD_REPORT  file: first starts a copy of itself that
//                               inherits stdout and stderr, does what these
//                               variables say and reports to this file
//   FAKE_RUSTDESK_EXIT_NOTE     file to create just before it exits
//   FAKE_RUSTDESK_CRASH         "1": crash with an access violation at the end
//   FAKE_RUSTDESK_EXIT          the exit status, decimal (default 0)
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

std::string fromHex(std::wstring_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::wcstoul(std::wstring(hex.substr(i, 2)).c_str(), nullptr, 16));
  }
  return bytes;
}

bool writeAll(HANDLE handle, const char* data, std::size_t size) {
  DWORD written = 0;
  return WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

// A write to stdout or stderr, which must be taken whole, as Rust's print
// macros require.
void print(HANDLE handle, const char* data, std::size_t size) {
  if (!writeAll(handle, data, size)) ExitProcess(101);
}

void fill(HANDLE handle, const std::wstring& spec) {
  if (spec.empty()) return;
  const std::size_t colon = spec.find(L':');
  unsigned long long remaining = std::wcstoull(spec.substr(0, colon).c_str(), nullptr, 10);
  const std::string block(1 << 20, fromHex(spec.substr(colon + 1))[0]);
  while (remaining > 0) {
    const std::size_t size = remaining < block.size() ? remaining : block.size();
    print(handle, block.data(), size);
    remaining -= size;
  }
}

void closeStandardHandle(DWORD which) {
  CloseHandle(GetStdHandle(which));
  SetStdHandle(which, nullptr);
}

// The disk files behind the handles it holds, '|' between them. Handle values
// are multiples of 4, and a fresh process has few: the first 16384 values
// hold them all.
std::wstring heldFiles() {
  std::wstring files;
  for (std::uintptr_t value = 4; value < 65536; value += 4) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_DISK) continue;
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 4, 0);
    if (length == 0 || length >= MAX_PATH * 4) continue;
    if (!files.empty()) files += L'|';
    files.append(path, length);
  }
  return files;
}

std::wstring describeStdin() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return L"none";
  char byte = 0;
  DWORD received = 0;
  if (!ReadFile(input, &byte, 1, &received, nullptr)) {
    return L"error " + std::to_wstring(GetLastError());
  }
  return received == 0 ? L"eof" : L"data";
}

void writeReport(const std::wstring& path) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  std::wstring report;
  report += L"startup_flags=" + std::to_wstring(startup.dwFlags) + L"\n";
  report += L"show_window=" + std::to_wstring(startup.wShowWindow) + L"\n";
  report += L"stdin=" + describeStdin() + L"\n";
  report += L"error_mode=" + std::to_wstring(GetErrorMode()) + L"\n";
  report += L"command_line=" + std::wstring(GetCommandLineW()) + L"\n";
  std::wstring module(32768, L'\0');
  module.resize(GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  report += L"module=" + module + L"\n";
  report += L"pid=" + std::to_wstring(GetCurrentProcessId()) + L"\n";
  TIME_ZONE_INFORMATION zone{};
  const DWORD zoneKind = GetTimeZoneInformation(&zone);
  const long bias = zone.Bias + (zoneKind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
  report += L"time_zone_bias=" + std::to_wstring(bias) + L"\n";
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  report += L"argc=" + std::to_wstring(count) + L"\n";
  for (int i = 0; i < count; ++i) {
    report += L"argv" + std::to_wstring(i) + L"=" + arguments[i] + L"\n";
  }
  LocalFree(arguments);
  if (variable(L"FAKE_RUSTDESK_FILES") == L"1") report += L"files=" + heldFiles() + L"\n";

  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  writeAll(file, reinterpret_cast<const char*>(report.data()), report.size() * sizeof(wchar_t));
  CloseHandle(file);
}

// Starts a copy of this program, named `name` in its command line, that
// inherits the standard handles and the environment as it is now.
void startCopy(std::wstring name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(self, name.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

// Starts a copy of this program that writes `late` to stdout only after this
// process has gone.
void startLateWriter(const std::wstring& late) {
  SetEnvironmentVariableW(L"FAKE_RUSTDESK_WAIT_FOR",
                          std::to_wstring(GetCurrentProcessId()).c_str());
  SetEnvironmentVariableW(L"FAKE_RUSTDESK_LATE_STDOUT", nullptr);
  SetEnvironmentVariableW(L"FAKE_RUSTDESK_REPORT", nullptr);
  SetEnvironmentVariableW(L"FAKE_RUSTDESK_STDOUT", late.c_str());
  startCopy(L"late-writer");
}

// Starts a copy of this program that holds stdout and stderr and reports to
// `report`.
void startChild(const std::wstring& report) {
  SetEnvironmentVariableW(L"FAKE_RUSTDESK_CHILD_REPORT", nullptr);
  SetEnvironmentVariableW(L"FAKE_RUSTDESK_REPORT", report.c_str());
  startCopy(L"child");
}

// Ends the process the way an unhandled crash does, with the exception code
// as its exit status, but before any error box or debugger: Wine ignores
// SEM_NOGPFAULTERRORBOX here, starts its debugger and prints "Unhandled page
// fault" on the console.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void waitForParent() {
  const std::wstring parent = variable(L"FAKE_RUSTDESK_WAIT_FOR");
  if (parent.empty()) return;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, std::wcstoul(parent.c_str(), nullptr, 10));
  if (process == nullptr) return;
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  waitForParent();
  const std::wstring report = variable(L"FAKE_RUSTDESK_REPORT");
  if (!report.empty()) writeReport(report);
  if (const std::wstring child = variable(L"FAKE_RUSTDESK_CHILD_REPORT"); !child.empty()) {
    startChild(child);
  }
  if (const std::wstring hold = variable(L"FAKE_RUSTDESK_HOLD"); !hold.empty()) {
    Sleep(std::wcstoul(hold.c_str(), nullptr, 10));
  }

  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  fill(error, variable(L"FAKE_RUSTDESK_STDERR_FILL"));
  fill(output, variable(L"FAKE_RUSTDESK_STDOUT_FILL"));

  const std::wstring quiet = variable(L"FAKE_RUSTDESK_QUIET_ONCE");
  const bool quietNow = !quiet.empty() && DeleteFileW(quiet.c_str());
  const std::wstring chunks =
      variable(quietNow ? L"FAKE_RUSTDESK_ONCE_STDOUT" : L"FAKE_RUSTDESK_STDOUT");
  if (!chunks.empty()) {
    for (std::size_t start = 0;;) {
      const std::size_t comma = chunks.find(L',', start);
      const std::string bytes = fromHex(std::wstring_view(chunks).substr(start, comma - start));
      print(output, bytes.data(), bytes.size());
      if (comma == std::wstring::npos) break;
      start = comma + 1;
    }
  }
  const std::string errorText = fromHex(variable(L"FAKE_RUSTDESK_STDERR"));
  if (!errorText.empty()) print(error, errorText.data(), errorText.size());
  if (const std::wstring lateFill = variable(L"FAKE_RUSTDESK_LATE_STDERR_FILL");
      !lateFill.empty()) {
    closeStandardHandle(STD_OUTPUT_HANDLE);
    if (const std::wstring name = variable(L"FAKE_RUSTDESK_LATE_STDERR_EVENT"); !name.empty()) {
      const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
      if (event != nullptr) {
        WaitForSingleObject(event, 60 * 1000);
        CloseHandle(event);
      }
    }
    fill(error, lateFill);
  }

  const std::wstring late = variable(L"FAKE_RUSTDESK_LATE_STDOUT");
  if (!late.empty()) startLateWriter(late);

  if (const std::wstring linger = variable(L"FAKE_RUSTDESK_LINGER"); !linger.empty()) {
    closeStandardHandle(STD_OUTPUT_HANDLE);
    closeStandardHandle(STD_ERROR_HANDLE);
    Sleep(std::wcstoul(linger.c_str(), nullptr, 10));
  }
  if (const std::wstring note = variable(L"FAKE_RUSTDESK_EXIT_NOTE"); !note.empty()) {
    CloseHandle(CreateFileW(note.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  }

  if (variable(L"FAKE_RUSTDESK_CRASH") == L"1") {
    SetUnhandledExceptionFilter(endWithExceptionCode);
    *static_cast<volatile int*>(nullptr) = 0;
  }
  return static_cast<int>(std::wcstoul(variable(L"FAKE_RUSTDESK_EXIT").c_str(), nullptr, 10));
}
