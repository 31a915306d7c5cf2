// What the reporter tells an administrator beyond its line: one
// OutputDebugString line for each failed run, and the error mode its child
// inherits; and how a run ends when a Windows call of its own fails. A
// stand-in for RustDesk is installed under a Program Files of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/under_wine_win32.h"
#include "reporter_run_win32.h"

namespace {

namespace fs = std::filesystem;

class Diagnostics : public testing::Test {
 protected:
  Diagnostics() {
    root_ = makeTestFolder(L"rustdesk id diagnostics");
    fs::create_directories(program().parent_path());
  }
  ~Diagnostics() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path program() const { return root_ / L"Program Files" / L"RustDesk" / L"RustDesk.exe"; }
  fs::path reportFile() const { return root_ / L"report.txt"; }
  // Made by the stand-in as it exits, when told to.
  fs::path exitNote() const { return root_ / L"exited"; }

  void installStandIn() const {
    fs::copy_file(programFolder() / L"fake_rustdesk.exe", program(),
                  fs::copy_options::overwrite_existing);
  }

  RunResult run(std::vector<std::pair<std::wstring, std::wstring>> settings,
                DebugActions actions = {}) const {
    RunOptions options;
    options.debugActions = std::move(actions);
    // Each run here takes a few seconds at most. One that hangs (a pipe left
    // full, say) is ended after a minute and fails its test, saying so.
    options.debugActions.hangAfterSeconds = 60;
    options.environment = {{L"ProgramFiles", (root_ / L"Program Files").wstring()},
                           {L"FAKE_RUSTDESK_REPORT", reportFile().wstring()}};
    options.environment.insert(options.environment.end(), settings.begin(), settings.end());
    options.debug = true;
    const RunResult result = runReporter(options);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.error, "");
    return result;
  }

  fs::path root_;
};

struct DiagnosticCase {
  const char* what;
  std::vector<std::pair<std::wstring, std::wstring>> settings;
  std::string line;
  std::vector<std::string> debugOutput;
};

TEST_F(Diagnostics, NamesTheCauseOfEachFailedRunForADebuggerAndNothingElse) {
  installStandIn();
  const DiagnosticCase cases[] = {
      {"an ID", {{L"FAKE_RUSTDESK_STDOUT", L"3132333435363738390a"}}, "123456789\n", {}},
      {"no ID", {{L"FAKE_RUSTDESK_STDOUT", L"6e6f"}}, "INVALID_ID\n", {}},
      {"exit status 1",
       {{L"FAKE_RUSTDESK_STDOUT", L"3132333435363738390a"}, {L"FAKE_RUSTDESK_EXIT", L"1"}},
       "ID_READ_FAILED\n",
       {"rustdesk-id: RustDesk.exe exited with status 1"}},
      {"a crash",
       {{L"FAKE_RUSTDESK_CRASH", L"1"}},
       "ID_READ_FAILED\n",
       {"rustdesk-id: RustDesk.exe exited with status 0xC0000005"}},
  };
  for (const DiagnosticCase& c : cases) {
    const RunResult result = run(c.settings);
    EXPECT_EQ(result.output, c.line) << c.what;
    EXPECT_EQ(result.debugOutput, c.debugOutput) << c.what;
  }
}

TEST_F(Diagnostics, NamesTheWindowsErrorWhenTheProgramCannotStart) {
  std::ofstream(program()) << "not a program";  // closed at the semicolon
  const RunResult result = run({});
  EXPECT_EQ(result.output, "ID_READ_FAILED\n");
  // ERROR_BAD_EXE_FORMAT.
  EXPECT_EQ(result.debugOutput,
            std::vector<std::string>{"rustdesk-id: CreateProcessW failed with error 193"});
}

TEST_F(Diagnostics, StillGivesItsLineWhenMemoryRunsOut) {
  // Each lookup of a variable asks for 64 KiB at once; failing that makes
  // operator new throw, as it would with no memory left.
  installStandIn();
  DebugActions actions;
  actions.failAllocationsFrom = 64 * 1024;
  const RunResult result = run({}, actions);
  EXPECT_EQ(result.output, "ID_READ_FAILED\n");
  EXPECT_EQ(result.debugOutput,
            std::vector<std::string>{"rustdesk-id: stopped by an exception (out of memory?)"});
  EXPECT_FALSE(fs::exists(reportFile())) << "the stand-in ran";
}

// The run's own Windows calls are made to fail in the real .exe by its
// debugger, which hands them a null handle in place of the reader thread's.

TEST_F(Diagnostics, AReaderThatCannotStartFailsTheRunWhichNeitherBlocksNorLeavesTheApplication) {
  // The stderr reader never runs, so neither pipe is read. Both are closed
  // at once instead, so that RustDesk's writes fail rather than block on a
  // full pipe while the tool waits for it. And RustDesk is still waited for.
  // (The run's memory, which the suspended reader points into, is kept to
  // the tool's exit; no test can see that, as the reader never runs to use
  // it.)
  installStandIn();
  DebugActions actions;
  actions.failCallsOnThreads = "ResumeThread";
  const struct {
    const char* what;
    std::pair<std::wstring, std::wstring> setting;
    bool noted;  // RustDesk exited of itself, not at a failed write
  } cases[] = {
      {"RustDesk writes 1 MiB to stderr and ends at the failed write",
       {L"FAKE_RUSTDESK_STDERR_FILL", L"1048576:65"},
       false},
      {"RustDesk writes 1 MiB to stdout and ends at the failed write",
       {L"FAKE_RUSTDESK_STDOUT_FILL", L"1048576:65"},
       false},
      {"RustDesk runs on for half a second, and the tool waits for it",
       {L"FAKE_RUSTDESK_LINGER", L"500"},
       true},
  };
  for (const auto& c : cases) {
    fs::remove(exitNote());
    const RunResult result =
        run({c.setting, {L"FAKE_RUSTDESK_EXIT_NOTE", exitNote().wstring()}}, actions);
    EXPECT_EQ(result.output, "ID_READ_FAILED\n") << c.what;
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(result.debugOutput,
              std::vector<std::string>{"rustdesk-id: ResumeThread failed with error 6"})
        << c.what;
    EXPECT_EQ(fs::exists(exitNote()), c.noted) << c.what;
  }
}

TEST_F(Diagnostics, AFailedWaitForTheReaderEndsCleanlyWhileTheApplicationStillWrites) {
  // RustDesk gives its ID and closes stdout, the end of what the tool waits
  // for on this path: the wait for the stderr reader fails, and the tool
  // answers without waiting for RustDesk to exit. Only then does RustDesk
  // write 8 MiB to stderr, and exit. The debugger holds the tool at its exit
  // until the reader has read all of that, into memory that has to outlive
  // the run: a read into freed memory would crash the tool.
  installStandIn();
  const std::wstring name = L"rustdesk-id-test-answered-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(answered, nullptr) << "error " << GetLastError();
  bool stillRunning = false;
  DebugActions actions;
  actions.failCallsOnThreads = "WaitForSingleObject";
  actions.atExit = [&] {
    stillRunning = !fs::exists(exitNote());
    SetEvent(answered);
  };
  const RunResult result = run({{L"FAKE_RUSTDESK_STDOUT", L"3132333435363738390a"},
                                {L"FAKE_RUSTDESK_LATE_STDERR_EVENT", name},
                                {L"FAKE_RUSTDESK_LATE_STDERR_FILL", L"8388608:65"},
                                {L"FAKE_RUSTDESK_EXIT_NOTE", exitNote().wstring()}},
                               actions);
  CloseHandle(answered);
  EXPECT_EQ(result.output, "ID_READ_FAILED\n");
  EXPECT_EQ(result.debugOutput,
            std::vector<std::string>{
                "rustdesk-id: WaitForSingleObject (stderr reader) failed with error 6"});
  EXPECT_TRUE(stillRunning) << "the tool waited for RustDesk to exit";
  // RustDesk ends at once, without the note, when a write fails.
  EXPECT_TRUE(fs::exists(exitNote())) << "RustDesk's late stderr was not all read";
}

TEST_F(Diagnostics, SaysNothingWhenNothingIsInstalled) {
  const RunResult result = run({});
  EXPECT_EQ(result.output, "RUSTDESK_NOT_FOUND\n");
  EXPECT_EQ(result.debugOutput, std::vector<std::string>{});
}

TEST_F(Diagnostics, TheApplicationInheritsAnErrorModeWithoutDialogs) {
  if (runningUnderWine()) {
    GTEST_SKIP() << "Wine does not pass the error mode on to a child process";
  }
  installStandIn();
  // The reporter inherits this process's mode, as it is started without
  // CREATE_DEFAULT_ERROR_MODE. Only a bit of the caller's own is set, which
  // has to reach RustDesk beside the two the reporter adds.
  const UINT saved = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  run({});
  SetErrorMode(saved);
  const std::string bytes = readFile(reportFile());
  const std::wstring report(reinterpret_cast<const wchar_t*>(bytes.data()),
                            bytes.size() / sizeof(wchar_t));
  const std::size_t at = report.find(L"error_mode=");
  ASSERT_NE(at, std::wstring::npos) << "the stand-in did not run";
  const unsigned long mode = std::wcstoul(report.c_str() + at + 11, nullptr, 10);
  constexpr unsigned long kExpected =
      SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
  EXPECT_EQ(mode & kExpected, kExpected);
}

}  // namespace
