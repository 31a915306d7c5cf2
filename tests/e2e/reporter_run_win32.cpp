/*
 * Starts the reporter as a child process with a chosen environment, working directory and standard
 * handles, and collects its output, error text, exit code and debug strings in a RunResult.
 * runReporter goes in a fixed order: prepare the handles, start the process, close this side's
 * copies, wait for the exit, then read the results. Files and pipes are made inheritable because a
 * child can only use standard handles it inherits. For console output a TestConsole supplies the
 * screen buffer and must outlive the run, since the text is read back from it afterwards.
 */
#include "reporter_run_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "under_wine_win32.h"

namespace {

namespace fs = std::filesystem;

// Matches an environment entry of the form NAME=value, ignoring case as Windows does for variable
// names. The size check comes first so that the index stays in range. Asking for the '=' right
// after the name rejects longer names: for "ProgramFiles", the entry "ProgramFiles(x86)=..." has
// '(' at index 12 and does not match.
bool nameIs(std::wstring_view entry, std::wstring_view name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         _wcsnicmp(entry.data(), name.data(), name.size()) == 0;
}

bool isControlledByTests(std::wstring_view entry, const RunOptions& options) {
  for (std::wstring_view name :
       {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA", L"ProgramW6432"}) {
    if (nameIs(entry, name)) return true;
  }
  // Dropping inherited entries that the options also name keeps a variable from standing in the
  // block twice with different values.
  for (const auto& [name, value] : options.environment) {
    if (nameIs(entry, name)) return true;
  }
  return entry.starts_with(L"FAKE_RUSTDESK_");
}

// A fresh environment block: the test's own, less the controlled variables,
// plus the chosen ones. Wine sets ProgramFiles from ProgramW6432 when a 64-bit
// process starts, so that one has to go for ProgramFiles to stay as given.
std::wstring environmentBlock(const RunOptions& options) {
  std::wstring block;
  wchar_t* inherited = GetEnvironmentStringsW();
  // The inherited block is a run of terminated strings ended by an empty one, so each step skips
  // the entry and its terminator.
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += wcslen(entry) + 1) {
    if (!isControlledByTests(entry, options)) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : options.environment) {
    block.append(name).append(L"=").append(value).push_back(L'\0');
  }
  // Follows the last entry's own terminator and so forms the empty string that ends the block.
  block.push_back(L'\0');
  return block;
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

HANDLE createInheritableFile(const fs::path& path) {
  SECURITY_ATTRIBUTES attributes = inheritable();
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                     CREATE_ALWAYS, 0, nullptr);
}

// Reads until the pipe breaks, which happens once the last writing handle is closed. The caller
// must have closed its own writing end first, or the last ReadFile would wait forever.
std::string readPipe(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD received = 0;
  while (ReadFile(pipe, buffer, sizeof(buffer), &received, nullptr) && received > 0) {
    text.append(buffer, received);
  }
  return text;
}

// What the screen buffer shows up to its cursor: each row above the cursor's
// without the blanks that fill it out, then a line feed; then the cursor's
// row up to the cursor.
std::string readScreen(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  EXPECT_TRUE(GetConsoleScreenBufferInfo(screen, &info)) << "error " << GetLastError();
  const COORD cursor = info.dwCursorPosition;
  std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
  std::string text;
  for (SHORT y = 0; y <= cursor.Y; ++y) {
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                            {0, y}, &read));
    std::wstring_view shown(row.data(), read);
    if (y == cursor.Y) {
      // Blanks before the cursor are kept here, because they may have been printed: a prompt "ab "
      // with the cursor at X = 3 gives "ab ", while a finished row would give "ab".
      shown = shown.substr(0, static_cast<std::size_t>(cursor.X));
    } else {
      while (!shown.empty() && shown.back() == L' ') shown.remove_suffix(1);
    }
    // Each wide character outside ASCII becomes one '?', so tests can compare plain narrow text.
    for (wchar_t c : shown) text += c < 0x80 ? static_cast<char>(c) : '?';
    if (y < cursor.Y) text += '\n';
  }
  return text;
}

HANDLE newScreen() {
  SECURITY_ATTRIBUTES attributes = inheritable();
  return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &attributes, CONSOLE_TEXTMODE_BUFFER, nullptr);
}

// saved_ holds its handles in this order, and the destructor pairs the two by index.
constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

}  // namespace

TestConsole::TestConsole() {
  screen_ = newScreen();
  if (screen_ != INVALID_HANDLE_VALUE) return;
  // No console of its own: one made for the test. The test's standard
  // handles, which AllocConsole may replace, are put back afterwards.
  for (DWORD which : kStandardHandles) saved_.push_back(GetStdHandle(which));
  // A process can have only one console, so AllocConsole would fail while it is still attached to
  // another.
  FreeConsole();
  made_ = AllocConsole() != 0;
  if (made_) screen_ = newScreen();
}

TestConsole::~TestConsole() {
  if (screen_ != INVALID_HANDLE_VALUE) CloseHandle(screen_);
  if (!made_) return;
  FreeConsole();
  for (std::size_t i = 0; i < saved_.size(); ++i) SetStdHandle(kStandardHandles[i], saved_[i]);
}

bool TestConsole::usable() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return screen_ != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen_, &info);
}

// Must be called from within a running test, as current_test_info() is null elsewhere. A second
// call in the same test with the same kind gives the same path and empties it again.
fs::path makeTestFolder(std::wstring_view kind) {
  const char* const test = testing::UnitTest::GetInstance()->current_test_info()->name();
  const fs::path folder =
      fs::temp_directory_path() /
      (std::wstring(kind) + L" " + std::wstring(test, test + std::strlen(test)) + L" " +
       std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

fs::path programFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

RunResult runReporter(const RunOptions& options) {
  // Numbers the runs so that each has its own folder: the second run in process 4321 uses a name
  // ending in "4321-2".
  static int runs = 0;
  const fs::path scratch = fs::temp_directory_path() / (std::wstring(kRunFolderPrefix) +
                                                        std::to_wstring(GetCurrentProcessId()) +
                                                        L"-" + std::to_wstring(++runs));
  fs::create_directories(scratch);

  SECURITY_ATTRIBUTES attributes = inheritable();
  HANDLE inputRead = nullptr;
  HANDLE inputWrite = nullptr;
  EXPECT_TRUE(CreatePipe(&inputRead, &inputWrite, &attributes, 0));
  DWORD written = 0;
  WriteFile(inputWrite, "999999999\n", 10, &written, nullptr);
  // Closed before the child starts, because this end is inheritable too: a child holding it would
  // never see the end of its own input.
  CloseHandle(inputWrite);

  HANDLE outputRead = nullptr;
  HANDLE output = nullptr;
  switch (options.output) {
    case OutputTarget::kFile:
      output = createInheritableFile(scratch / L"stdout");
      break;
    case OutputTarget::kPipe:
    case OutputTarget::kClosedPipe:
      EXPECT_TRUE(CreatePipe(&outputRead, &output, &attributes, 0));
      // Only the writing end is meant for the child, so the reading end is taken out of
      // inheritance.
      SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
      if (options.output == OutputTarget::kClosedPipe)
        CloseHandle(std::exchange(outputRead, nullptr));
      break;
    case OutputTarget::kNone:
      break;
    case OutputTarget::kConsole:
      output = options.screen;
      break;
  }
  const HANDLE error = createInheritableFile(scratch / L"stderr");

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = output;
  startup.hStdError = error;

  const fs::path reporter =
      options.reporter.empty() ? programFolder() / L"rustdesk-id.exe" : options.reporter;
  // The quotes keep a path with blanks together as one argument. The extra arguments follow the
  // closing quote directly, so they must bring their own leading blank.
  std::wstring commandLine = L"\"" + reporter.wstring() + L"\"" + options.extraArguments;
  std::wstring environment = environmentBlock(options);
  const fs::path directory =
      options.workingDirectory.empty() ? programFolder() : options.workingDirectory;
  PROCESS_INFORMATION process{};
  RunResult result;
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.debug ? DEBUG_ONLY_THIS_PROCESS : 0);
  const BOOL started =
      CreateProcessW(reporter.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                     environment.data(), directory.c_str(), &startup, &process);
  // Taken at once, since the calls that follow may change the last error.
  const DWORD startError = started ? 0 : GetLastError();
  CloseHandle(inputRead);
  // While this copy of a pipe's writing end stayed open, readPipe would never finish. The screen
  // belongs to the caller and is left open.
  if (output != nullptr && output != options.screen) CloseHandle(output);
  CloseHandle(error);
  if (started) {
    if (options.debug) {
      // Comes before the wait, which has no time limit: a debugged process stands still at each
      // debug event until its debugger lets it go on.
      result.debugOutput = debugUntilExit(process.dwProcessId, options.debugActions);
    }
    if (!options.debug && options.whileRunning) options.whileRunning(process.hProcess);
    WaitForSingleObject(process.hProcess, INFINITE);
    // When the start failed this is skipped and exitCode keeps its 0, so that value alone does not
    // prove a successful run.
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (options.output == OutputTarget::kFile) result.output = readFile(scratch / L"stdout");
  if (options.output == OutputTarget::kConsole) result.output = readScreen(options.screen);
  // Null for a pipe closed beforehand as well as for the targets without a pipe, so output stays
  // empty for a closed pipe.
  if (outputRead != nullptr) {
    result.output = readPipe(outputRead);
    CloseHandle(outputRead);
  }
  result.error = readFile(scratch / L"stderr");
  // Where the test depends on Wine to start a process. Wine fails this start
  // with ERROR_INTERNAL_ERROR when the new process's Unix side has gone
  // before it finished starting (its link to Wine's server closed with no
  // exit status), before any code of the reporter ran: Wine's loader failed,
  // or something outside ended it (a SIGKILL then does just that). What it
  // printed meanwhile is in its stderr file.
  EXPECT_TRUE(started) << "CreateProcessW failed with error " << startError
                       << (startError == ERROR_INTERNAL_ERROR && runningUnderWine()
                               ? " (Wine: the new process ended before it had started)"
                               : "")
                       << "; the reporter's stderr held: \"" << result.error << "\"";
  fs::remove_all(scratch);
  return result;
}
