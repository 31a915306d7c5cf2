// Runs the real rustdesk-id.exe the way a script would, with an environment
// and standard handles chosen by the test.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "debug_output_win32.h"

// Where standard output of the reporter goes.
enum class OutputTarget {
  kFile,        // a file, read back afterwards
  kPipe,        // an anonymous pipe, read back afterwards
  kClosedPipe,  // a pipe whose reading end is already closed: writes fail
  kNone,        // no handle at all
  kConsole,     // RunOptions::screen, read back as the lines it shows
};

// A fresh screen buffer, empty and never shown, of a console the reporter
// inherits: the test's own, else one made for the test and let go again.
class TestConsole {
 public:
  TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;
  ~TestConsole();

  HANDLE screen() const { return screen_; }
  // Whether the screen buffer can be written and read back.
  bool usable() const;

 private:
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  bool made_ = false;
  std::vector<HANDLE> saved_;
};

struct RunOptions {
  // Set in the reporter's environment, in place of any inherited value.
  // ProgramFiles, ProgramFiles(x86), LOCALAPPDATA, ProgramW6432 and the
  // stand-in's FAKE_RUSTDESK_* variables are taken out of the inherited
  // environment first, so what is not named here is unset.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  std::filesystem::path workingDirectory;
  // The reporter to start, when not the one beside the test program.
  std::filesystem::path reporter;
  std::wstring extraArguments;  // appended to the reporter's command line
  OutputTarget output = OutputTarget::kFile;
  HANDLE screen = nullptr;  // for OutputTarget::kConsole
  // Run the reporter under a debugger of the test's own, which collects what
  // it hands to OutputDebugString.
  bool debug = false;
  // With `debug`: what the debugger does to the reporter besides that.
  DebugActions debugActions;
  // Without `debug`: called with the reporter's process once it has
  // started, before it is waited for.
  std::function<void(HANDLE process)> whileRunning;
};

// The start of the name of the folder that holds the reporter's standard
// output and error files while it runs.
inline constexpr std::wstring_view kRunFolderPrefix = L"rustdesk-id-run-";

struct RunResult {
  std::string output;
  std::string error;
  DWORD exitCode = 0;
  std::vector<std::string> debugOutput;  // with RunOptions::debug
};

// The folder of the test program, which also holds the reporter and the stand-in.
std::filesystem::path programFolder();

// Runs the reporter to its end. Its standard input holds a line of digits, so
// that a child that read it instead of NUL would show.
RunResult runReporter(const RunOptions& options);

std::string readFile(const std::filesystem::path& path);

// A new, empty folder for the running test, straight in the temporary folder
// (so removing it leaves nothing behind), named `kind`, the test's name and
// this process's ID, with blanks between them.
std::filesystem::path makeTestFolder(std::wstring_view kind);
