// The real rustdesk-id-record.exe, run against a stand-in for the RustDesk
// application installed in a folder of the test's own, its record read back
// from the registry. It writes HKLM\SOFTWARE\rustdesk-id, which takes an
// administrator on Windows (without one the tests are skipped), and puts back
// whatever record was there before.
#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reporter_run_win32.h"
#include "under_wine_win32.h"

namespace {

namespace fs = std::filesystem;

using Settings = std::vector<std::pair<std::wstring, std::wstring>>;
using Record = std::map<std::wstring, std::wstring>;

constexpr wchar_t kKey[] = L"SOFTWARE\\rustdesk-id";
constexpr const wchar_t* kValueNames[] = {L"Line", L"Time", L"Version"};
constexpr wchar_t kId[] = L"3132333435363738390a";  // "123456789\n"

// The REG_SZ values of the record in the 64-bit view; one that is missing,
// or of another type, is left out.
Record recorded() {
  Record record;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return record;
  }
  for (const wchar_t* name : kValueNames) {
    wchar_t text[256];
    DWORD size = sizeof(text);
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS) {
      record[name] = text;
    }
  }
  RegCloseKey(key);
  return record;
}

LSTATUS removeRecord() { return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0); }

// Makes the key, if missing, with `sddl` as its security; gives back the
// registry's error.
LSTATUS makeKey(const wchar_t* sddl = nullptr) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
  if (sddl != nullptr && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                             sddl, SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
    return static_cast<LSTATUS>(GetLastError());
  }
  HKEY key = nullptr;
  const LSTATUS error =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, &attributes, &key, nullptr);
  if (error == ERROR_SUCCESS) RegCloseKey(key);
  LocalFree(attributes.lpSecurityDescriptor);
  return error;
}

std::wstring utcNowText() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  wchar_t text[32];
  swprintf(text, std::size(text), L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth,
           now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

class Recorder : public testing::Test {
 protected:
  Recorder() {
    root_ = makeTestFolder(L"rustdesk id recorder");
    fs::create_directories(program().parent_path());
    saved_ = recorded();
    HKEY key = nullptr;
    existed_ = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) ==
               ERROR_SUCCESS;
    if (existed_) RegCloseKey(key);
  }
  ~Recorder() override {
    removeRecord();
    if (existed_ && makeKey() == ERROR_SUCCESS) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) ==
          ERROR_SUCCESS) {
        for (const auto& [name, text] : saved_) {
          RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
      }
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void SetUp() override {
    // Anyone may read HKLM; only an administrator may write it.
    const LSTATUS error = makeKey();
    if (error == ERROR_ACCESS_DENIED && !runningUnderWine()) {
      GTEST_SKIP() << "writing HKLM\\SOFTWARE\\rustdesk-id takes an administrator";
    }
    ASSERT_EQ(error, ERROR_SUCCESS);
    ASSERT_EQ(removeRecord(), ERROR_SUCCESS);
  }

  fs::path program() const { return root_ / L"Program Files" / L"RustDesk" / L"RustDesk.exe"; }
  fs::path reportFile() const { return root_ / L"report.txt"; }

  void installStandIn() const {
    fs::copy_file(programFolder() / L"fake_rustdesk.exe", program(),
                  fs::copy_options::overwrite_existing);
  }

  RunOptions options(const Settings& settings) const {
    RunOptions run;
    run.reporter = programFolder() / L"rustdesk-id-record.exe";
    run.environment = {{L"ProgramFiles", (root_ / L"Program Files").wstring()},
                       {L"FAKE_RUSTDESK_REPORT", reportFile().wstring()}};
    run.environment.insert(run.environment.end(), settings.begin(), settings.end());
    return run;
  }

  void expectFailedRecord(const char* function, bool inRegistry) const;

  fs::path root_;
  Record saved_;
  bool existed_ = false;
};

struct RecordCase {
  const char* what;
  bool installed;
  Settings settings;
  std::string line;
  std::vector<unsigned long> pauses;
  std::vector<std::string> debugOutput;
};

TEST_F(Recorder, RecordsTheLineWithItsTimeAndVersion) {
  const fs::path quietOnce = root_ / L"quiet once";
  const RecordCase cases[] = {
      {"an ID", true, {{L"FAKE_RUSTDESK_STDOUT", kId}}, "123456789", {}, {}},
      {"nothing installed", false, {}, "RUSTDESK_NOT_FOUND", {}, {}},
      {"a failed run",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", kId}, {L"FAKE_RUSTDESK_EXIT", L"1"}},
       "ID_READ_FAILED",
       {},
       {"rustdesk-id-record: RustDesk.exe exited with status 1"}},
      {"no ID, then an ID a minute later",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", kId}, {L"FAKE_RUSTDESK_QUIET_ONCE", quietOnce.wstring()}},
       "123456789",
       {60000},
       {}},
      {"no ID twice", true, {{L"FAKE_RUSTDESK_STDOUT", L"6e6f"}}, "INVALID_ID", {60000}, {}},
  };
  for (const RecordCase& c : cases) {
    fs::remove(program());
    if (c.installed) installStandIn();
    // Written by the stand-in's first run, removed by it.
    std::ofstream(quietOnce) << "";
    removeRecord();
    RunOptions run = options(c.settings);
    // Arguments change nothing.
    run.extraArguments = L" --help /?";
    run.debug = true;
    // The minute's wait is cut short by the test's debugger.
    std::vector<unsigned long> pauses;
    run.debugActions.atSleep = [&pauses](unsigned long milliseconds) {
      pauses.push_back(milliseconds);
    };
    const std::wstring before = utcNowText();
    const RunResult result = runReporter(run);
    const std::wstring after = utcNowText();
    EXPECT_EQ(result.exitCode, 0u) << c.what;
    EXPECT_EQ(result.output, c.line + "\n") << c.what;
    EXPECT_EQ(result.error, "") << c.what;
    EXPECT_EQ(result.debugOutput, c.debugOutput) << c.what;
    EXPECT_EQ(pauses, c.pauses) << c.what;

    Record record = recorded();
    EXPECT_EQ(record[L"Line"], std::wstring(c.line.begin(), c.line.end())) << c.what;
    EXPECT_EQ(record[L"Version"], EXPECTED_VERSION) << c.what;
    // The same form as the clock's, so text order is time order.
    const std::wstring time = record[L"Time"];
    EXPECT_EQ(time.size(), before.size()) << c.what;
    EXPECT_TRUE(before <= time && time <= after)
        << c.what << ": " << testing::PrintToString(time) << " is not between "
        << testing::PrintToString(before) << " and " << testing::PrintToString(after);
    EXPECT_EQ(record.size(), 3u) << c.what;
  }
}

TEST_F(Recorder, FailsWithStatusOneAndSaysWhyWhenTheRegistryRefuses) {
  if (runningUnderWine()) GTEST_SKIP() << "Wine does not enforce a registry key's security";
  // A key that everyone, administrators too, may only read, remove and
  // give another security: the record cannot be written.
  ASSERT_EQ(makeKey(L"D:P(A;;KRSDWD;;;WD)"), ERROR_SUCCESS);
  installStandIn();
  RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", kId}});
  run.debug = true;
  const RunResult result = runReporter(run);
  EXPECT_EQ(result.exitCode, 1u);
  // The line all the same, for whoever runs it by hand.
  EXPECT_EQ(result.output, "123456789\n");
  EXPECT_EQ(result.error, "");
  // ERROR_ACCESS_DENIED.
  EXPECT_EQ(result.debugOutput,
            std::vector<std::string>{"rustdesk-id-record: RegCreateKeyExW failed with error 5"});
  EXPECT_EQ(recorded(), Record{});
}

// The record's calls are made to fail in the real .exe by its debugger,
// which hands `function` a null key or handle: the run fails with status 1,
// says why, and still writes the other record and its line.
void Recorder::expectFailedRecord(const char* function, bool inRegistry) const {
  installStandIn();
  RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", kId}});
  run.debug = true;
  run.debugActions.failCallsOnNull = {"advapi32.dll", function};
  const RunResult result = runReporter(run);
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.output, "123456789\n");
  EXPECT_EQ(result.error, "");
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(result.debugOutput,
            std::vector<std::string>{"rustdesk-id-record: " + std::string(function) +
                                     " failed with error 6"});
  EXPECT_EQ(recorded()[L"Line"], inRegistry ? L"123456789" : L"");
}

TEST_F(Recorder, FailsWithStatusOneWhenTheRegistryFailsAndStillReportsTheEvent) {
  expectFailedRecord("RegCreateKeyExW", false);
}

TEST_F(Recorder, FailsWithStatusOneWhenTheEventFailsAndStillWritesTheRegistry) {
  if (runningUnderWine()) {
    GTEST_SKIP() << "Wine's ReportEventW logs nothing and takes any handle, a null one too";
  }
  expectFailedRecord("ReportEventW", true);
}

TEST_F(Recorder, EndsTheApplicationWhenItIsEndedItself) {
  // The task's time limit ends the recorder while RustDesk runs: RustDesk,
  // which it started, must end with it, not stay on for good.
  installStandIn();
  RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", kId}, {L"FAKE_RUSTDESK_LINGER", L"120000"}});
  DWORD standInWait = WAIT_FAILED;
  run.whileRunning = [&](HANDLE recorder) {
    // The stand-in's process ID, from its report, once it is written.
    std::wstring pid;
    for (int tries = 0; tries < 600 && pid.empty(); ++tries) {
      const std::string bytes = readFile(reportFile());
      const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()),
                              bytes.size() / sizeof(wchar_t));
      if (const std::size_t at = text.find(L"\npid="); at != std::wstring::npos) {
        pid = text.substr(at + 5, text.find(L'\n', at + 5) - at - 5);
      } else {
        Sleep(100);
      }
    }
    ASSERT_FALSE(pid.empty()) << "the stand-in never started";
    const HANDLE standIn = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(pid));
    ASSERT_NE(standIn, nullptr) << "error " << GetLastError();
    // As Task Scheduler ends a task that has run too long.
    TerminateProcess(recorder, 1);
    standInWait = WaitForSingleObject(standIn, 60 * 1000);
    if (standInWait != WAIT_OBJECT_0) TerminateProcess(standIn, 1);
    CloseHandle(standIn);
  };
  runReporter(run);
  EXPECT_EQ(standInWait, WAIT_OBJECT_0) << "RustDesk outlived the recorder";
}

}  // namespace
