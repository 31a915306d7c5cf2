// The real rustdesk-id-record.exe, run against a stand-in for the RustDesk
// application installed in a folder of the test's own, its record read back
// from the registry. It writes HKLM\SOFTWARE\rustdesk-id, which takes an
// administrator on Windows (without one the tests are skipped), and puts back
// whatever record was there before.
#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <ctime>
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
                      KEY_READ | KEY_WOW64_64KEY, &attributes, &key, nullptr);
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

struct RecordCase;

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
    LSTATUS error = makeKey();
    if (error == ERROR_SUCCESS) error = removeRecord();
    if (error == ERROR_ACCESS_DENIED && !runningUnderWine()) {
      GTEST_SKIP() << "writing HKLM\\SOFTWARE\\rustdesk-id takes an administrator";
    }
    ASSERT_EQ(error, ERROR_SUCCESS);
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

  void record(const RecordCase& c, const fs::path& quietOnce) const;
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
  DWORD eventId;
  WORD eventType;
};

// One of each line, and the second question after a minute.
std::vector<RecordCase> recordCases(const fs::path& quietOnce) {
  constexpr WORD kInformation = EVENTLOG_INFORMATION_TYPE;
  constexpr WORD kWarning = EVENTLOG_WARNING_TYPE;
  return {
      {"an ID", true, {{L"FAKE_RUSTDESK_STDOUT", kId}}, "123456789", {}, {}, 1, kInformation},
      {"nothing installed", false, {}, "RUSTDESK_NOT_FOUND", {}, {}, 2, kWarning},
      {"a failed run",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", kId}, {L"FAKE_RUSTDESK_EXIT", L"1"}},
       "ID_READ_FAILED",
       {},
       {"rustdesk-id-record: RustDesk.exe exited with status 1"},
       3,
       kWarning},
      {"no ID, then an ID a minute later",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", kId}, {L"FAKE_RUSTDESK_QUIET_ONCE", quietOnce.wstring()}},
       "123456789",
       {60000},
       {},
       1,
       kInformation},
      {"no ID twice",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", L"6e6f"}},
       "INVALID_ID",
       {60000},
       {},
       4,
       kWarning},
  };
}

// Runs the recorder as `c` says, with its exit status 0, its line on
// standard output and its minute's wait cut short by the test's debugger.
void Recorder::record(const RecordCase& c, const fs::path& quietOnce) const {
  fs::remove(program());
  if (c.installed) installStandIn();
  // Removed by the stand-in's first run that is told of it.
  std::ofstream(quietOnce) << "";
  RunOptions run = options(c.settings);
  // Arguments change nothing.
  run.extraArguments = L" --help /?";
  run.debug = true;
  std::vector<unsigned long> pauses;
  run.debugActions.atSleep = [&pauses](unsigned long milliseconds) {
    pauses.push_back(milliseconds);
  };
  const RunResult result = runReporter(run);
  EXPECT_EQ(result.exitCode, 0u) << c.what;
  EXPECT_EQ(result.output, c.line + "\n") << c.what;
  EXPECT_EQ(result.error, "") << c.what;
  EXPECT_EQ(result.debugOutput, c.debugOutput) << c.what;
  EXPECT_EQ(pauses, c.pauses) << c.what;
}

TEST_F(Recorder, RecordsTheLineWithItsTimeAndVersion) {
  const fs::path quietOnce = root_ / L"quiet once";
  for (const RecordCase& c : recordCases(quietOnce)) {
    removeRecord();
    const std::wstring before = utcNowText();
    record(c, quietOnce);
    const std::wstring after = utcNowText();
    Record values = recorded();
    EXPECT_EQ(values[L"Line"], std::wstring(c.line.begin(), c.line.end())) << c.what;
    EXPECT_EQ(values[L"Version"], EXPECTED_VERSION) << c.what;
    // The same form as the clock's, so text order is time order.
    const std::wstring time = values[L"Time"];
    EXPECT_EQ(time.size(), before.size()) << c.what;
    EXPECT_TRUE(before <= time && time <= after)
        << c.what << ": " << testing::PrintToString(time) << " is not between "
        << testing::PrintToString(before) << " and " << testing::PrintToString(after);
    EXPECT_EQ(values.size(), 3u) << c.what;
  }
}

struct LoggedEvent {
  DWORD id;
  WORD type;
  std::vector<std::wstring> strings;
};

// The newest event from the source rustdesk-id in the Application log,
// logged at `since` (seconds since 1970) or later; ID 0 for none.
LoggedEvent newestEvent(DWORD since) {
  LoggedEvent found{0, 0, {}};
  const HANDLE log = OpenEventLogW(nullptr, L"Application");
  if (log == nullptr) return found;
  // Larger than the largest record.
  std::vector<BYTE> buffer(0x80000);
  DWORD read = 0;
  DWORD needed = 0;
  bool older = false;
  while (found.id == 0 && !older &&
         ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &read, &needed)) {
    for (DWORD at = 0; at < read && found.id == 0 && !older;) {
      const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + at);
      older = record->TimeGenerated < since;
      // The source's name follows the fixed part of the record.
      if (!older &&
          std::wstring_view(reinterpret_cast<const wchar_t*>(record + 1)) == L"rustdesk-id") {
        // Event Viewer's event ID is the low 16 bits.
        found = {record->EventID & 0xFFFF, record->EventType, {}};
        const auto* text =
            reinterpret_cast<const wchar_t*>(buffer.data() + at + record->StringOffset);
        for (WORD i = 0; i < record->NumStrings; ++i, text += wcslen(text) + 1) {
          found.strings.emplace_back(text);
        }
      }
      at += record->Length;
    }
  }
  CloseEventLog(log);
  return found;
}

TEST_F(Recorder, LogsTheLineAsAnEventOfItsKind) {
  // Event Viewer shows each event with its text from the recorder's message
  // table, which Executable.RecorderCarriesTheTextOfEachEvent checks.
  if (runningUnderWine()) GTEST_SKIP() << "Wine's event log is a stub: ReportEventW logs nothing";
  const fs::path quietOnce = root_ / L"quiet once";
  for (const RecordCase& c : recordCases(quietOnce)) {
    // The log's times are whole seconds.
    const DWORD since = static_cast<DWORD>(std::time(nullptr)) - 1;
    record(c, quietOnce);
    const LoggedEvent event = newestEvent(since);
    EXPECT_EQ(event.id, c.eventId) << c.what;
    EXPECT_EQ(event.type, c.eventType) << c.what;
    EXPECT_EQ(event.strings, std::vector<std::wstring>{std::wstring(c.line.begin(), c.line.end())})
        << c.what;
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
