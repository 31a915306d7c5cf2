// The real rustdesk-id-record.exe, run against a stand-in for the RustDesk
// application installed in a folder of the test's own, its record read back
// from the registry. It writes HKLM\SOFTWARE\rustdesk-id, which takes an
// administrator on Windows (without one the tests are skipped), and puts back
// every value that was there before (the installer's DAILY_RECORD too).
#include <windows.h>

#include <gtest/gtest.h>
#include <sddl.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "reporter_run_win32.h"
#include "under_wine_win32.h"

namespace {

namespace fs = std::filesystem;

using Settings = std::vector<std::pair<std::wstring, std::wstring>>;
using Record = std::map<std::wstring, std::wstring>;

constexpr wchar_t kKey[] = L"SOFTWARE\\rustdesk-id";
constexpr wchar_t kId[] = L"3132333435363738390a";  // "123456789\n"

// The recorder's time limit for each question, and what the test's debugger
// cuts it to.
constexpr unsigned long kDeadline = 120 * 1000;
constexpr unsigned long kTestDeadline = 15 * 1000;
constexpr char kTimedOut[] = "rustdesk-id-record: RustDesk.exe did not answer within 120 s";

// A value as the registry holds it.
struct StoredValue {
  DWORD type = 0;
  std::vector<BYTE> data;

  bool operator==(const StoredValue&) const = default;
};
using StoredValues = std::map<std::wstring, StoredValue>;

HKEY openKey(REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, access | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// Every value of the key in the 64-bit view, whatever its type, with its
// bytes as stored (what RegQueryValueExW, which inventory agents use, hands
// over too); none when the key is missing.
StoredValues storedValues() {
  StoredValues values;
  const HKEY key = openKey(KEY_QUERY_VALUE);
  if (key == nullptr) return values;
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    StoredValue value;
    value.data.resize(1 << 16);
    DWORD size = static_cast<DWORD>(value.data.size());
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &value.type, value.data.data(),
                      &size) != ERROR_SUCCESS) {
      break;
    }
    value.data.resize(size);
    values[std::wstring(name, nameLength)] = std::move(value);
  }
  RegCloseKey(key);
  return values;
}

// The record's values as an inventory agent reads them: each must be a
// REG_SZ whose stored size counts its text and one terminating null,
// nothing short of it and nothing after it.
Record recorded() {
  Record record;
  for (const auto& [name, stored] : storedValues()) {
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ)) << testing::PrintToString(name);
    const std::size_t size = stored.data.size();
    const std::wstring text(reinterpret_cast<const wchar_t*>(stored.data.data()),
                            size / sizeof(wchar_t));
    const std::wstring shown = text.substr(0, text.find(L'\0'));
    EXPECT_EQ(size, (shown.size() + 1) * sizeof(wchar_t))
        << testing::PrintToString(name) << " is stored in " << size << " bytes";
    EXPECT_EQ(text, shown + L'\0')
        << testing::PrintToString(name) << " does not end with its one terminating null";
    record[name] = shown;
  }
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

// Makes the key, if missing, and writes `values` into it as they are.
void storeValues(const StoredValues& values) {
  ASSERT_EQ(makeKey(), ERROR_SUCCESS);
  const HKEY key = openKey(KEY_SET_VALUE);
  ASSERT_NE(key, nullptr);
  for (const auto& [name, value] : values) {
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, value.type, value.data.data(),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

StoredValue textValue(std::wstring_view text) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
  StoredValue value{REG_SZ, {bytes, bytes + text.size() * sizeof(wchar_t)}};
  value.data.insert(value.data.end(), sizeof(wchar_t), 0);
  return value;
}

std::wstring utcNowText() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  wchar_t text[32];
  swprintf(text, std::size(text), L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth,
           now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

// The value of `name=` in a report of the stand-in; "" before it is written.
std::wstring reported(const fs::path& report, std::wstring_view name) {
  const std::string bytes = readFile(report);
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()),
                          bytes.size() / sizeof(wchar_t));
  const std::wstring key = L"\n" + std::wstring(name) + L"=";
  const std::size_t at = text.find(key);
  const std::size_t end = at == std::wstring::npos ? at : text.find(L'\n', at + key.size());
  if (end == std::wstring::npos) return L"";
  return text.substr(at + key.size(), end - at - key.size());
}

// Handles to the stand-ins that `reports` name, opened as their reports
// appear, on a thread of its own while the recorder runs: once the recorder
// has gone, a process ID may already name another process.
class StandInWatch {
 public:
  explicit StandInWatch(std::vector<fs::path> reports)
      : reports_(std::move(reports)), processes_(reports_.size(), nullptr) {
    for (const fs::path& report : reports_) fs::remove(report);
    thread_ = std::thread([this] { watch(); });
  }
  StandInWatch(const StandInWatch&) = delete;
  StandInWatch& operator=(const StandInWatch&) = delete;
  ~StandInWatch() {
    stop();
    for (HANDLE process : processes_) {
      if (process != nullptr) {
        TerminateProcess(process, 1);
        CloseHandle(process);
      }
    }
  }

  // Whether each stand-in has ended, or does within a few seconds. One that
  // lives on is ended here, and the test fails.
  void expectEnded(const char* what) {
    stop();
    for (std::size_t i = 0; i < reports_.size(); ++i) {
      const std::string name = reports_[i].filename().string();
      if (processes_[i] == nullptr) {
        ADD_FAILURE() << what << ": the stand-in of " << name << " never started";
        continue;
      }
      EXPECT_EQ(WaitForSingleObject(processes_[i], 10 * 1000), WAIT_OBJECT_0)
          << what << ": the stand-in of " << name << " outlived the recorder";
    }
  }

 private:
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void watch() {
    for (int tries = 0; tries < 600; ++tries) {
      bool all = true;
      for (std::size_t i = 0; i < reports_.size(); ++i) {
        if (processes_[i] != nullptr) continue;
        const std::wstring pid = reported(reports_[i], L"pid");
        if (!pid.empty()) {
          processes_[i] = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(pid));
        }
        all = all && processes_[i] != nullptr;
      }
      if (all || stopping_) return;
      Sleep(50);
    }
  }

  std::vector<fs::path> reports_;
  std::vector<HANDLE> processes_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

struct RecordCase;

class Recorder : public testing::Test {
 protected:
  Recorder() {
    root_ = makeTestFolder(L"rustdesk id recorder");
    fs::create_directories(program().parent_path());
    if (const HKEY key = openKey(KEY_READ); key != nullptr) {
      existed_ = true;
      RegCloseKey(key);
    }
    saved_ = storedValues();
  }
  ~Recorder() override {
    removeRecord();
    if (existed_) storeValues(saved_);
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
  fs::path childReportFile() const { return root_ / L"child report.txt"; }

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
  RunResult debugRun(DebugActions actions, std::vector<ReportedEvent>& events) const;

  fs::path root_;
  StoredValues saved_;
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
  // The stand-ins still running at the deadline, named by their reports,
  // which must end with the recorder.
  std::vector<fs::path> lingering;
};

// One of each line: the second question after a minute, and a question
// not answered in time.
std::vector<RecordCase> recordCases(const fs::path& quietOnce, const fs::path& report,
                                    const fs::path& childReport) {
  constexpr WORD kInformation = EVENTLOG_INFORMATION_TYPE;
  constexpr WORD kWarning = EVENTLOG_WARNING_TYPE;
  const std::wstring forGood = L"600000";
  return {
      {"an ID", true, {{L"FAKE_RUSTDESK_STDOUT", kId}}, "123456789", {}, {}, 1, kInformation, {}},
      {"nothing installed", false, {}, "RUSTDESK_NOT_FOUND", {}, {}, 2, kWarning, {}},
      {"a failed run",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", kId}, {L"FAKE_RUSTDESK_EXIT", L"1"}},
       "ID_READ_FAILED",
       {},
       {"rustdesk-id-record: RustDesk.exe exited with status 1"},
       3,
       kWarning,
       {}},
      // A reader that has judged "starting" finds no ID in what follows.
      {"other text, then an ID a minute later",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", kId},
        {L"FAKE_RUSTDESK_ONCE_STDOUT", L"7374617274696e670a"},
        {L"FAKE_RUSTDESK_QUIET_ONCE", quietOnce.wstring()}},
       "123456789",
       {60000},
       {},
       1,
       kInformation,
       {}},
      {"no ID twice",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", L"6e6f"}},
       "INVALID_ID",
       {60000},
       {},
       4,
       kWarning,
       {}},
      {"an ID, then running on",
       true,
       {{L"FAKE_RUSTDESK_STDOUT", kId}, {L"FAKE_RUSTDESK_LINGER", forGood}},
       "ID_READ_FAILED",
       {},
       {kTimedOut},
       3,
       kWarning,
       {report}},
      {"no answer, from RustDesk or from its child that holds its output",
       true,
       {{L"FAKE_RUSTDESK_HOLD", forGood}, {L"FAKE_RUSTDESK_CHILD_REPORT", childReport.wstring()}},
       "ID_READ_FAILED",
       {},
       {kTimedOut},
       3,
       kWarning,
       {report, childReport}},
  };
}

// Runs the recorder as `c` says, with its exit status 0, its line on
// standard output, its minute's wait cut short and its deadline cut down
// by the test's debugger.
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
  std::vector<unsigned long> deadlines;
  run.debugActions.atTimedWait = [&deadlines](unsigned long milliseconds) {
    deadlines.push_back(milliseconds);
    return kTestDeadline;
  };
  // Far beyond the deadline: a recorder that waits for good fails here.
  run.debugActions.hangAfterSeconds = 120;
  std::vector<ReportedEvent> events;
  run.debugActions.atReportEvent = [&events](const ReportedEvent& event) {
    events.push_back(event);
  };
  StandInWatch watch(c.lingering);
  const ULONGLONG start = GetTickCount64();
  const RunResult result = runReporter(run);
  const ULONGLONG took = GetTickCount64() - start;
  watch.expectEnded(c.what);
  EXPECT_EQ(result.exitCode, 0u) << c.what;
  EXPECT_EQ(result.output, c.line + "\n") << c.what;
  EXPECT_EQ(result.error, "") << c.what;
  EXPECT_EQ(result.debugOutput, c.debugOutput) << c.what;
  EXPECT_EQ(pauses, c.pauses) << c.what;
  // One event, of the line's kind, with the line as its text.
  const ReportedEvent expected{c.eventType, c.eventId, {c.line}};
  EXPECT_EQ(events, std::vector<ReportedEvent>{expected}) << c.what;
  // Each question, the second one too, has its deadline; without a RustDesk
  // there is none to ask.
  EXPECT_EQ(deadlines, std::vector<unsigned long>(c.installed ? 1 + c.pauses.size() : 0, kDeadline))
      << c.what;
  // The deadline, and time to start the stand-ins and to record.
  EXPECT_LT(took, kTestDeadline + 30 * 1000) << c.what;
}

TEST_F(Recorder, RecordsTheLineWithItsTimeAndVersionAndKeepsTheLastId) {
  const fs::path quietOnce = root_ / L"quiet once";
  // What an earlier run and the installer left: only an ID replaces the
  // last ID, and the installer's value stays.
  const Record earlier = {
      {L"Line", L"INVALID_ID"}, {L"Time", L"2026-01-02T03:04:05Z"},   {L"Version", L"0.4.9"},
      {L"Id", L"987654"},       {L"IdTime", L"2026-01-01T00:00:00Z"}, {L"DAILY_RECORD", L"1"}};
  StoredValues earlierValues;
  for (const auto& [name, text] : earlier) earlierValues[name] = textValue(text);
  for (const RecordCase& c : recordCases(quietOnce, reportFile(), childReportFile())) {
    removeRecord();
    storeValues(earlierValues);
    const std::wstring before = utcNowText();
    record(c, quietOnce);
    const std::wstring after = utcNowText();
    Record values = recorded();
    const std::wstring line(c.line.begin(), c.line.end());
    // The same form as the clock's, so text order is time order.
    const std::wstring time = values[L"Time"];
    EXPECT_EQ(time.size(), before.size()) << c.what;
    EXPECT_TRUE(before <= time && time <= after)
        << c.what << ": " << testing::PrintToString(time) << " is not between "
        << testing::PrintToString(before) << " and " << testing::PrintToString(after);
    Record expected = earlier;
    expected[L"Line"] = line;
    expected[L"Time"] = time;
    expected[L"Version"] = EXPECTED_VERSION;
    if (c.eventId == 1) {
      expected[L"Id"] = line;
      expected[L"IdTime"] = time;
    }
    EXPECT_EQ(values, expected) << c.what;
    // The recorder's zone, which its stand-in shares, is not UTC, so the
    // time check above tells UTC from local time. Wine takes the zone from
    // TZ in the Linux environment, which CTest sets (tests/e2e/CMakeLists.txt);
    // on Windows only a machine outside UTC tells them apart.
    if (c.installed && runningUnderWine()) {
      EXPECT_NE(reported(reportFile(), L"time_zone_bias"), L"0")
          << c.what << ": run under Wine with TZ set to a zone other than UTC";
    }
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
  for (const RecordCase& c : recordCases(quietOnce, reportFile(), childReportFile())) {
    // The installer's key, which the recorder writes into but never makes.
    ASSERT_EQ(makeKey(), ERROR_SUCCESS);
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
            std::vector<std::string>{"rustdesk-id-record: RegOpenKeyExW failed with error 5"});
  EXPECT_EQ(recorded(), Record{});
}

constexpr WORD kInformation = EVENTLOG_INFORMATION_TYPE;
constexpr WORD kError = EVENTLOG_ERROR_TYPE;

}  // namespace

// Shown as GoogleTest shows a failure, e.g. { 4, 1, { "123456789" } }.
void PrintTo(const ReportedEvent& event, std::ostream* out) {
  *out << "{ type " << event.type << ", ID " << event.id << ", "
       << testing::PrintToString(event.strings) << " }";
}

namespace {

// The recorder's own failure, as its debugger and its event 5 tell it.
ReportedEvent ownFailure(const std::string& line) { return {kError, 5, {line}}; }

// Runs the recorder under its debugger, RustDesk's stand-in answering with
// an ID, the events it reports collected.
RunResult Recorder::debugRun(DebugActions actions, std::vector<ReportedEvent>& events) const {
  installStandIn();
  RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", kId}});
  run.debug = true;
  run.debugActions = std::move(actions);
  run.debugActions.atReportEvent = [&events](const ReportedEvent& event) {
    events.push_back(event);
  };
  return runReporter(run);
}

struct FailedRecordCase {
  const char* what;
  DebugActions::TakenCall call;
  bool keyMissing;
  std::string debugLine;
  // Whether the record holds the line, or the key is gone.
  bool recorded;
  bool keyGone;
};

TEST_F(Recorder, FailsWithStatusOneAndSaysWhyWhenARecordFailsAndStillMakesTheOther) {
  const std::string missing =
      "rustdesk-id-record: HKLM\\SOFTWARE\\rustdesk-id is missing (the product was removed, or "
      "installed without the daily record), so nothing was recorded";
  const std::string deleted =
      "rustdesk-id-record: HKLM\\SOFTWARE\\rustdesk-id was deleted while the line was recorded "
      "(the product was removed), so nothing of it was kept";
  const FailedRecordCase cases[] = {
      // ERROR_NO_SYSTEM_RESOURCES: the registry's quota.
      {"a value refused",
       {"advapi32.dll", "RegSetValueExW", 1, {}, 1450, 0},
       false,
       "rustdesk-id-record: RegSetValueExW (Line) failed with error 1450",
       false,
       false},
      {"no key", {}, true, missing, false, true},
      // As the installer's removal deletes it while the recorder runs.
      {"the key deleted after the first value",
       {"advapi32.dll", "RegSetValueExW", 2, [] { removeRecord(); }, 0, 0},
       false,
       deleted,
       false,
       true},
      // ERROR_LOG_FILE_FULL.
      {"the event refused",
       {"advapi32.dll", "ReportEventW", 1, {}, 0, 1502},
       false,
       "rustdesk-id-record: ReportEventW failed with error 1502",
       true,
       false},
  };
  for (const FailedRecordCase& c : cases) {
    ASSERT_EQ(c.keyMissing ? removeRecord() : makeKey(), ERROR_SUCCESS);
    std::vector<ReportedEvent> events;
    DebugActions actions;
    actions.takenCall = c.call;
    const RunResult result = debugRun(actions, events);
    EXPECT_EQ(result.exitCode, 1u) << c.what;
    // The line all the same, for whoever runs it by hand.
    EXPECT_EQ(result.output, "123456789\n") << c.what;
    EXPECT_EQ(result.error, "") << c.what;
    EXPECT_EQ(result.debugOutput, std::vector<std::string>{c.debugLine}) << c.what;
    // The line's event whatever became of the registry, and the recorder's
    // own when that failed.
    std::vector<ReportedEvent> expected = {{kInformation, 1, {"123456789"}}};
    if (!c.recorded) expected.insert(expected.begin(), ownFailure(c.debugLine));
    EXPECT_EQ(events, expected) << c.what;
    const Record values = recorded();
    EXPECT_EQ(values.contains(L"Time"), c.recorded) << c.what;
    if (c.recorded) {
      EXPECT_EQ(values.at(L"Line"), L"123456789") << c.what;
    }
    // Never made again: a record must not outlive the product.
    EXPECT_EQ(openKey(KEY_READ) == nullptr, c.keyGone) << c.what;
  }
}

struct OwnFailureCase {
  const char* what;
  DebugActions actions;
  std::string debugLine;
  // Whether RustDesk is asked all the same, its line recorded.
  bool answered;
};

TEST_F(Recorder, RecordsNothingInRustDesksNameWhenItFailsItself) {
  const auto failedCall = [](const char* function, unsigned long error) {
    DebugActions actions;
    actions.takenCall = {"kernel32.dll", function, 1, {}, 0, error};
    return actions;
  };
  DebugActions failedWait;
  failedWait.atTimedWait = [](unsigned long milliseconds) { return milliseconds; };
  failedWait.failTimedWaits = true;
  const OwnFailureCase cases[] = {
      // ERROR_NOT_ENOUGH_MEMORY.
      {"the question's thread cannot start", failedCall("CreateThread", 8),
       "rustdesk-id-record: CreateThread failed with error 8", false},
      {"the wait for it fails", failedWait,
       "rustdesk-id-record: WaitForSingleObject failed with error 6", false},
      // As on Windows 7, where a process already in a job joins no other:
      // RustDesk's answer is still right, but it could outlive the recorder.
      {"its job cannot be joined", failedCall("AssignProcessToJobObject", ERROR_ACCESS_DENIED),
       "rustdesk-id-record: AssignProcessToJobObject failed with error 5", true},
  };
  const StoredValues earlier = {{L"Line", textValue(L"987654")},
                                {L"Time", textValue(L"2026-01-02T03:04:05Z")},
                                {L"DAILY_RECORD", textValue(L"1")}};
  for (const OwnFailureCase& c : cases) {
    storeValues(earlier);
    std::vector<ReportedEvent> events;
    const RunResult result = debugRun(c.actions, events);
    EXPECT_EQ(result.exitCode, 1u) << c.what;
    EXPECT_EQ(result.output, c.answered ? "123456789\n" : "") << c.what;
    EXPECT_EQ(result.error, "") << c.what;
    EXPECT_EQ(result.debugOutput, std::vector<std::string>{c.debugLine}) << c.what;
    std::vector<ReportedEvent> expected = {ownFailure(c.debugLine)};
    if (c.answered) expected.push_back({kInformation, 1, {"123456789"}});
    EXPECT_EQ(events, expected) << c.what;
    // Without an answer the last record stays as it was: its Time says how
    // old it is.
    if (c.answered) {
      EXPECT_EQ(recorded()[L"Line"], L"123456789") << c.what;
    } else {
      EXPECT_EQ(storedValues(), earlier) << c.what;
    }
  }
  // Without a RustDesk there is nothing to start: its line needs no thread.
  fs::remove(program());
  std::vector<ReportedEvent> events;
  DebugActions actions = failedCall("CreateThread", 8);
  actions.atReportEvent = [&events](const ReportedEvent& event) { events.push_back(event); };
  RunOptions run = options({});
  run.debug = true;
  run.debugActions = actions;
  const RunResult result = runReporter(run);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.output, "RUSTDESK_NOT_FOUND\n");
  const ReportedEvent notFound{EVENTLOG_WARNING_TYPE, 2, {"RUSTDESK_NOT_FOUND"}};
  EXPECT_EQ(events, std::vector<ReportedEvent>{notFound});
  EXPECT_EQ(recorded()[L"Line"], L"RUSTDESK_NOT_FOUND");
}

// Where Time is there, Line and Version are of the run it dates; where
// IdTime is, Id is of its run: each group all of the earlier run or all of
// this one, never some of each.
void expectEachGroupOfOneRun(const Record& values, const Record& earlier, const std::string& what) {
  const Record now = {
      {L"Line", L"123456789"}, {L"Version", EXPECTED_VERSION}, {L"Id", L"123456789"}};
  const std::pair<const wchar_t*, std::vector<const wchar_t*>> groups[] = {
      {L"Time", {L"Line", L"Version"}}, {L"IdTime", {L"Id"}}};
  for (const auto& [time, dated] : groups) {
    const auto found = values.find(time);
    if (found == values.end()) continue;
    const Record& run = found->second == earlier.at(time) ? earlier : now;
    for (const wchar_t* name : dated) {
      const auto value = values.find(name);
      EXPECT_TRUE(value != values.end() && value->second == run.at(name))
          << what << ": " << testing::PrintToString(name) << " is not of the run that "
          << testing::PrintToString(time) << " dates: " << testing::PrintToString(values);
    }
  }
}

TEST_F(Recorder, ShowsTheValuesOfARunTogetherOrNotAtAll) {
  const Record earlier = {{L"Line", L"INVALID_ID"},
                          {L"Time", L"2026-01-02T03:04:05Z"},
                          {L"Version", L"0.4.9"},
                          {L"Id", L"987654"},
                          {L"IdTime", L"2026-01-01T00:00:00Z"}};
  StoredValues earlierValues;
  for (const auto& [name, text] : earlier) earlierValues[name] = textValue(text);
  // An ID run writes five values and removes two first: each of those
  // calls is the moment a reader reads, or the one that fails.
  const std::pair<const char*, unsigned> calls[] = {
      {"RegDeleteValueW", 1}, {"RegDeleteValueW", 2}, {"RegSetValueExW", 1}, {"RegSetValueExW", 2},
      {"RegSetValueExW", 3},  {"RegSetValueExW", 4},  {"RegSetValueExW", 5}};
  for (const auto& [function, number] : calls) {
    for (const bool fails : {false, true}) {
      const std::string what =
          std::string(fails ? "failing " : "reading at ") + function + " " + std::to_string(number);
      removeRecord();
      storeValues(earlierValues);
      Record seen;
      DebugActions actions;
      actions.takenCall = {"advapi32.dll", function, number, {}, 1450, 0};
      if (!fails) actions.takenCall.atCall = [&seen] { seen = recorded(); };
      std::vector<ReportedEvent> events;
      const RunResult result = debugRun(actions, events);
      EXPECT_EQ(result.exitCode, fails ? 1u : 0u) << what;
      expectEachGroupOfOneRun(fails ? recorded() : seen, earlier, what);
    }
  }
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
