// What the reporter tells an administrator beyond its line: one
// OutputDebugString line for each failed run, and the error mode its child
// inherits. A stand-in for RustDesk is installed under a Program Files of the
// test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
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

  void installStandIn() const {
    fs::copy_file(programFolder() / L"fake_rustdesk.exe", program(),
                  fs::copy_options::overwrite_existing);
  }

  RunResult run(std::vector<std::pair<std::wstring, std::wstring>> settings,
                std::size_t failAllocationsFrom = 0) const {
    RunOptions options;
    options.failAllocationsFrom = failAllocationsFrom;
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
  const RunResult result = run({}, 64 * 1024);
  EXPECT_EQ(result.output, "ID_READ_FAILED\n");
  EXPECT_EQ(result.debugOutput,
            std::vector<std::string>{"rustdesk-id: stopped by an exception (out of memory?)"});
  EXPECT_FALSE(fs::exists(reportFile())) << "the stand-in ran";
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
