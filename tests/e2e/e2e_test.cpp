// The real rustdesk-id.exe, run under Wine against a stand-in for the RustDesk
// application installed in a folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "link_fixtures_win32.h"
#include "reporter_run_win32.h"
#include "under_wine_win32.h"

namespace {

namespace fs = std::filesystem;

using Settings = std::vector<std::pair<std::wstring, std::wstring>>;

std::wstring hex(std::string_view bytes) {
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

void setVariable(RunOptions& run, std::wstring_view name, const std::wstring& value) {
  for (auto& [existing, old] : run.environment) {
    if (existing == name) {
      old = value;
      return;
    }
  }
  run.environment.emplace_back(name, value);
}

void unsetVariable(RunOptions& run, std::wstring_view name) {
  std::erase_if(run.environment, [&](const auto& entry) { return entry.first == name; });
}

// A machine of the test's own: three base folders, all empty at first, under a
// folder whose name holds blanks.
class Reporter : public testing::Test {
 protected:
  Reporter() {
    root_ = makeTestFolder(L"rustdesk id e2e");
    for (const fs::path& base : {programFiles(), programFilesX86(), localAppData()}) {
      fs::create_directories(base);
    }
  }
  ~Reporter() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path programFiles() const { return root_ / L"Program Files"; }
  fs::path programFilesX86() const { return root_ / L"Program Files (x86)"; }
  fs::path localAppData() const { return root_ / L"AppData" / L"Local"; }
  fs::path reportFile() const { return root_ / L"report.txt"; }

  static fs::path candidate(const fs::path& base) { return base / L"RustDesk" / L"RustDesk.exe"; }

  // Puts the stand-in where the reporter looks under `base`.
  static void install(const fs::path& base) {
    fs::create_directories(candidate(base).parent_path());
    fs::copy_file(programFolder() / L"fake_rustdesk.exe", candidate(base),
                  fs::copy_options::overwrite_existing);
  }

  // The three base folders as set up, the report file, and the given settings.
  RunOptions options(const Settings& settings = {}) const {
    RunOptions run;
    run.environment = {{L"ProgramFiles", programFiles().wstring()},
                       {L"ProgramFiles(x86)", programFilesX86().wstring()},
                       {L"LOCALAPPDATA", localAppData().wstring()},
                       {L"FAKE_RUSTDESK_REPORT", reportFile().wstring()}};
    run.environment.insert(run.environment.end(), settings.begin(), settings.end());
    return run;
  }

  // Runs the reporter and checks what holds for every run: exit status 0 and
  // nothing on standard error. Gives back standard output.
  std::string report(const RunOptions& run) const {
    fs::remove(reportFile());  // what startedAs() reads is this run's, or nothing
    const RunResult result = runReporter(run);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.error, "");
    return result.output;
  }

  // How the stand-in was started, as it described it; empty if it never ran.
  std::map<std::wstring, std::wstring> startedAs() const {
    const std::string bytes = readFile(reportFile());
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()),
                            bytes.size() / sizeof(wchar_t));
    std::map<std::wstring, std::wstring> fields;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find(L'\n', start);
      const std::wstring line = text.substr(start, end - start);
      const std::size_t equals = line.find(L'=');
      fields[line.substr(0, equals)] = line.substr(equals + 1);
      start = end + 1;
    }
    return fields;
  }

  void expectFolderPassedOver(std::initializer_list<DWORD> attributes) const;

  fs::path root_;
};

struct OutputCase {
  const char* what;
  Settings settings;
  std::string expected;
};

TEST_F(Reporter, TurnsWhatTheApplicationDidIntoOneLine) {
  install(programFiles());
  const OutputCase cases[] = {
      {"nine digits, CR LF", {{L"FAKE_RUSTDESK_STDOUT", hex("123456789\r\n")}}, "123456789\n"},
      {"blanks, tabs, no-break spaces",
       {{L"FAKE_RUSTDESK_STDOUT", hex(std::string(" \t\xC2\xA0") + "123456789\xC2\xA0\t \n")}},
       "123456789\n"},
      {"6 digits", {{L"FAKE_RUSTDESK_STDOUT", hex("123456")}}, "123456\n"},
      {"12 digits", {{L"FAKE_RUSTDESK_STDOUT", hex("123456789012\n")}}, "123456789012\n"},
      {"leading zeros", {{L"FAKE_RUSTDESK_STDOUT", hex("000000123\n")}}, "000000123\n"},
      {"5 digits", {{L"FAKE_RUSTDESK_STDOUT", hex("12345\n")}}, "INVALID_ID\n"},
      {"13 digits", {{L"FAKE_RUSTDESK_STDOUT", hex("1234567890123\n")}}, "INVALID_ID\n"},
      {"groups of three", {{L"FAKE_RUSTDESK_STDOUT", hex("123 456 789\n")}}, "INVALID_ID\n"},
      {"a second line", {{L"FAKE_RUSTDESK_STDOUT", hex("123456789\nready\n")}}, "INVALID_ID\n"},
      {"a sign", {{L"FAKE_RUSTDESK_STDOUT", hex("+123456789\n")}}, "INVALID_ID\n"},
      {"full-width digits",
       {{L"FAKE_RUSTDESK_STDOUT",
         hex("\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96")}},
       "INVALID_ID\n"},
      {"byte-order mark",
       {{L"FAKE_RUSTDESK_STDOUT", hex(std::string("\xEF\xBB\xBF") + "123456789")}},
       "INVALID_ID\n"},
      {"nothing at all", {}, "INVALID_ID\n"},
      {"the ID on stderr only", {{L"FAKE_RUSTDESK_STDERR", hex("123456789\n")}}, "INVALID_ID\n"},
      {"exit status 1",
       {{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}, {L"FAKE_RUSTDESK_EXIT", L"1"}},
       "ID_READ_FAILED\n"},
      {"a crash after printing",
       {{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}, {L"FAKE_RUSTDESK_CRASH", L"1"}},
       "ID_READ_FAILED\n"},
      {"a zero-length write, then the ID in pieces",
       {{L"FAKE_RUSTDESK_STDOUT", L"," + hex("1234") + L"," + hex("56789") + L"," + hex("\n")}},
       "123456789\n"},
      {"an ID written by its own child after it exited",
       {{L"FAKE_RUSTDESK_LATE_STDOUT", hex("123456789\n")}},
       "123456789\n"},
      {"256 MiB on stderr before the ID",
       {{L"FAKE_RUSTDESK_STDERR_FILL", L"268435456:65"},
        {L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}},
       "123456789\n"},
      {"64 MiB on stderr after closing stdout",
       {{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")},
        {L"FAKE_RUSTDESK_LATE_STDERR_FILL", L"67108864:65"}},
       "123456789\n"},
      {"exit status 0 half a second after closing its output",
       {{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}, {L"FAKE_RUSTDESK_LINGER", L"500"}},
       "123456789\n"},
      {"exit status 1 half a second after closing its output",
       {{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")},
        {L"FAKE_RUSTDESK_LINGER", L"500"},
        {L"FAKE_RUSTDESK_EXIT", L"1"}},
       "ID_READ_FAILED\n"},
      {"white space cut in two between writes",
       {{L"FAKE_RUSTDESK_STDOUT", hex("\xE3\x80") + L"," + hex("\x80") + hex("1234") + L"," +
                                      hex("56789\xC2") + L"," + hex("\xA0\n")}},
       "123456789\n"},
      {"the ID across the 1 MiB mark, the largest read",
       {{L"FAKE_RUSTDESK_STDOUT_FILL", L"1048571:20"},
        {L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}},
       "123456789\n"},
      {"the ID after 128 MiB of blanks",
       {{L"FAKE_RUSTDESK_STDOUT_FILL", L"134217728:20"},
        {L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}},
       "123456789\n"},
  };
  for (const OutputCase& c : cases) {
    RunOptions run = options(c.settings);
    // Under the test's debugger, so that a wrong line comes with the
    // reporter's own account: the step that failed and its error, or
    // RustDesk's exit status. A fault seen once, under load, is then named.
    run.debug = true;
    const RunResult result = runReporter(run);
    std::string told = result.debugOutput.empty() ? " nothing" : ":";
    for (const std::string& line : result.debugOutput) told += "\n  " + line;
    EXPECT_EQ(result.output, c.expected) << c.what << "; the reporter told its debugger" << told;
    EXPECT_EQ(result.exitCode, 0u) << c.what;
    EXPECT_EQ(result.error, "") << c.what;
  }
}

TEST_F(Reporter, SaysSoWhenNothingIsInstalled) {
  EXPECT_EQ(report(options()), "RUSTDESK_NOT_FOUND\n");
  EXPECT_TRUE(startedAs().empty());
}

TEST_F(Reporter, StartsTheApplicationHiddenWithOnlyGetId) {
  install(programFiles());
  RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}});
  run.extraArguments = L" --help \"C:\\other place\" /?";
  EXPECT_EQ(report(run), "123456789\n");

  auto started = startedAs();
  const unsigned long flags = std::stoul(started[L"startup_flags"]);
  EXPECT_NE(flags & STARTF_USESHOWWINDOW, 0u);
  EXPECT_NE(flags & STARTF_USESTDHANDLES, 0u);
  EXPECT_EQ(started[L"show_window"], std::to_wstring(SW_HIDE));
  // NUL, not the reporter's own standard input, which holds a line.
  EXPECT_EQ(started[L"stdin"], L"eof");
  EXPECT_EQ(started[L"argc"], L"2");
  EXPECT_EQ(started[L"argv0"], candidate(programFiles()).wstring());
  EXPECT_EQ(started[L"argv1"], L"--get-id");
  EXPECT_EQ(started[L"command_line"], L"\"" + candidate(programFiles()).wstring() + L"\" --get-id");
}

TEST_F(Reporter, HandsTheApplicationNoHandleButItsStandardOnes) {
  // An agent's inheritable handles reach the reporter: here its stdout and
  // stderr files and a file of the test's. Should one reach the application,
  // a helper it leaves running would keep the agent waiting for their end.
  const fs::path held = root_ / L"held by the agent.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  const HANDLE file = CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                  CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  install(programFiles());
  RunOptions run =
      options({{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}, {L"FAKE_RUSTDESK_FILES", L"1"}});
  run.workingDirectory = root_;
  const std::string line = report(run);
  CloseHandle(file);
  EXPECT_EQ(line, "123456789\n");
  const std::wstring files = startedAs()[L"files"];
  // The one it must hold: its current folder, which shows the others would show.
  EXPECT_NE((files + L"|").find(L"\\" + root_.filename().wstring() + L"|"), std::wstring::npos)
      << files;
  EXPECT_EQ(files.find(held.filename().wstring()), std::wstring::npos) << files;
  EXPECT_EQ(files.find(kRunFolderPrefix), std::wstring::npos) << files;
}

TEST_F(Reporter, TakesTheFirstInstallationInOrder) {
  install(programFiles());
  install(programFilesX86());
  install(localAppData());
  EXPECT_EQ(report(options()), "INVALID_ID\n");
  EXPECT_EQ(startedAs()[L"argv0"], candidate(programFiles()).wstring());
}

// A folder named RustDesk.exe under Program Files, with each of `attributes`
// in turn, is passed over for the installation under LOCALAPPDATA.
void Reporter::expectFolderPassedOver(std::initializer_list<DWORD> attributes) const {
  const fs::path folder = candidate(programFiles());
  fs::create_directories(folder);
  install(localAppData());
  // NORMAL clears them all, where 0 could be taken for "leave them as they are".
  const auto setAttributes = [&folder](DWORD set) {
    return SetFileAttributesW(folder.c_str(), set == 0 ? FILE_ATTRIBUTE_NORMAL : set) != 0;
  };
  constexpr DWORD kChecked = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const DWORD set : attributes) {
    ASSERT_TRUE(setAttributes(set)) << "error " << GetLastError();
    const DWORD kept = GetFileAttributesW(folder.c_str()) & kChecked;
    if (kept == (set | FILE_ATTRIBUTE_DIRECTORY)) {
      EXPECT_EQ(report(options()), "INVALID_ID\n") << set;
      EXPECT_EQ(startedAs()[L"argv0"], candidate(localAppData()).wstring()) << set;
    }
    // Plain again, as a read-only folder cannot be removed.
    setAttributes(0);
    if (kept != (set | FILE_ATTRIBUTE_DIRECTORY) && runningUnderWine()) {
      GTEST_SKIP() << "Wine keeps no read-only attribute on a folder";
    }
    ASSERT_EQ(kept, set | FILE_ATTRIBUTE_DIRECTORY);
  }
}

TEST_F(Reporter, PassesOverADirectoryWithTheProgramsName) {
  expectFolderPassedOver({0, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
}

TEST_F(Reporter, PassesOverAReadOnlyDirectoryWithTheProgramsName) {
  expectFolderPassedOver({FILE_ATTRIBUTE_READONLY,
                          FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
}

TEST_F(Reporter, FailsOnAFileThatIsNotAProgramWithoutLookingFurther) {
  fs::create_directories(candidate(programFiles()).parent_path());
  std::ofstream(candidate(programFiles())) << "";  // closed at the semicolon
  install(localAppData());
  EXPECT_EQ(report(options()), "ID_READ_FAILED\n");
  EXPECT_TRUE(startedAs().empty());
}

TEST_F(Reporter, FollowsSymbolicLinks) {
  // links/file/RustDesk/RustDesk.exe points at the stand-in, links/dangling/...
  // at nothing. Under CTest the build makes them beside this program, as Wine
  // cannot; elsewhere they are made here, or the case is skipped.
  fs::path links = programFolder() / L"e2e-links";
  if (!fs::exists(links)) {
    links = root_ / L"links";
    for (const auto& [name, target] : {std::pair(L"file", programFolder() / L"fake_rustdesk.exe"),
                                       std::pair(L"dangling", root_ / L"no_such_program.exe")}) {
      fs::create_directories(candidate(links / name).parent_path());
      const std::string why = makeSymbolicLink(candidate(links / name), target);
      if (!why.empty()) GTEST_SKIP() << why;
    }
  }
  RunOptions run = options();
  setVariable(run, L"ProgramFiles", (links / L"dangling").wstring());
  setVariable(run, L"ProgramFiles(x86)", (links / L"file").wstring());
  EXPECT_EQ(report(run), "INVALID_ID\n");
  EXPECT_EQ(startedAs()[L"argv0"], candidate(links / L"file").wstring());

  setVariable(run, L"ProgramFiles(x86)", (links / L"dangling").wstring());
  EXPECT_EQ(report(run), "RUSTDESK_NOT_FOUND\n");
}

TEST_F(Reporter, FollowsJunctions) {
  // A junction for the RustDesk folder leads to the installation; one named
  // RustDesk.exe that leads to a folder is passed over.
  install(root_ / L"elsewhere");
  const fs::path folder = candidate(programFiles()).parent_path();
  if (const std::string why = makeJunction(folder, root_ / L"elsewhere" / L"RustDesk");
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  fs::create_directories(candidate(programFilesX86()).parent_path());
  if (const std::string why = makeJunction(candidate(programFilesX86()), root_ / L"elsewhere");
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(report(options()), "INVALID_ID\n");
  EXPECT_EQ(startedAs()[L"argv0"], candidate(programFiles()).wstring());

  fs::remove(folder);  // the junction, not what it leads to
  EXPECT_EQ(report(options()), "RUSTDESK_NOT_FOUND\n");
}

TEST_F(Reporter, HandsTheApplicationThePathAsFormed) {
  install(programFiles());
  const std::wstring base = programFiles().wstring();
  std::wstring forward = base;
  for (wchar_t& c : forward) {
    if (c == L'\\') c = L'/';
  }
  const std::wstring expected = candidate(programFiles()).wstring();
  for (const std::wstring& value : {base + L"\\", base + L"\\\\", forward + L"/", forward}) {
    RunOptions run = options();
    setVariable(run, L"ProgramFiles", value);
    EXPECT_EQ(report(run), "INVALID_ID\n") << testing::PrintToString(value);
    EXPECT_EQ(startedAs()[L"argv0"], expected) << testing::PrintToString(value);
  }
}

TEST_F(Reporter, KeepsNamesOutsideAsciiIntact) {
  // Greek, CJK and a character outside the BMP (a surrogate pair in UTF-16).
  const fs::path base = root_ / L"Programme \u03A9 \u4E2D\u6587 \U0001F600";
  install(base);
  RunOptions run = options();
  setVariable(run, L"ProgramFiles", base.wstring());
  EXPECT_EQ(report(run), "INVALID_ID\n");
  EXPECT_EQ(startedAs()[L"argv0"], candidate(base).wstring());
}

TEST_F(Reporter, ReadsLongVariablesWhole) {
  // Wine cannot start a program deeper than MAX_PATH (260), so each value is
  // long only until ".." elements are cleaned away; it must still be read
  // whole, up to the 32,767 units a variable can hold.
  install(programFiles());
  const std::wstring base = programFiles().wstring();
  std::wstring beyondMaxPath = base;
  for (wchar_t letter : {L'a', L'b', L'c', L'd', L'e'}) {
    beyondMaxPath += L"\\" + std::wstring(60, letter) + L"\\..";
  }
  ASSERT_GT(beyondMaxPath.size(), std::size_t{MAX_PATH});
  constexpr std::size_t kLongest = 32767;
  const std::wstring longest =
      base + L"\\" + std::wstring(kLongest - base.size() - 4, L'x') + L"\\..";
  ASSERT_EQ(longest.size(), kLongest);
  for (const std::wstring& value : {beyondMaxPath, longest}) {
    RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}});
    setVariable(run, L"ProgramFiles", value);
    EXPECT_EQ(report(run), "123456789\n") << value.size() << " units";
    EXPECT_EQ(startedAs()[L"argv0"], candidate(programFiles()).wstring()) << value.size();
  }
}

TEST_F(Reporter, ResolvesDriveRelativeAndRelativeCandidatesInItsFolder) {
  install(root_);
  // "X:" alone: RustDesk\RustDesk.exe in the current folder of drive X:.
  RunOptions run = options();
  setVariable(run, L"ProgramFiles", root_.root_name().wstring());
  run.workingDirectory = root_;
  EXPECT_EQ(report(run), "INVALID_ID\n");
  EXPECT_EQ(startedAs()[L"argv0"], root_.root_name().wstring() + L"RustDesk\\RustDesk.exe");

  // None of the three variables set: the relative candidate.
  for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA"}) {
    unsetVariable(run, name);
  }
  EXPECT_EQ(report(run), "INVALID_ID\n");
  EXPECT_EQ(startedAs()[L"argv0"], L"RustDesk\\RustDesk.exe");
}

TEST_F(Reporter, StartsTheRelativeCandidateFoundInTheCurrentFolderOnly) {
  // The very file found is started: not one beside the reporter, where
  // CreateProcess's own search for a program would look first, nor one that
  // a search of PATH would find.
  const fs::path tool = root_ / L"tool";
  install(tool);
  fs::copy_file(programFolder() / L"rustdesk-id.exe", tool / L"rustdesk-id.exe");
  const fs::path onPath = root_ / L"on path";
  install(onPath);
  const fs::path current = root_ / L"current";
  install(current);

  // The three variables unset, then set to nothing.
  RunOptions unset = options();
  std::wstring path(32767, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), 32768));
  setVariable(unset, L"PATH", onPath.wstring() + L";" + path);
  unset.reporter = tool / L"rustdesk-id.exe";
  unset.workingDirectory = current;
  RunOptions empty = unset;
  for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA"}) {
    unsetVariable(unset, name);
    setVariable(empty, name, L"");
  }
  for (const RunOptions* run : {&unset, &empty}) {
    EXPECT_EQ(report(*run), "INVALID_ID\n");
    // The same file, however the system spells its path.
    std::error_code error;
    EXPECT_TRUE(fs::equivalent(startedAs()[L"module"], candidate(current), error))
        << testing::PrintToString(startedAs()[L"module"]);
  }

  fs::remove_all(current / L"RustDesk");
  for (const RunOptions* run : {&unset, &empty}) {
    EXPECT_EQ(report(*run), "RUSTDESK_NOT_FOUND\n");
    EXPECT_TRUE(startedAs().empty());
  }
}

TEST_F(Reporter, WritesTheLineToAPipeAndShrugsOffAClosedOne) {
  install(programFiles());
  RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}});
  run.output = OutputTarget::kPipe;
  EXPECT_EQ(report(run), "123456789\n");
  for (OutputTarget target : {OutputTarget::kClosedPipe, OutputTarget::kNone}) {
    run.output = target;
    EXPECT_EQ(report(run), "");
  }
}

TEST_F(Reporter, ShowsTheLineOnAConsole) {
  // Written with WriteConsoleW to a screen buffer of a real console, then
  // read back from it: the ID, and the cursor at the start of the next row.
  const TestConsole console;
  if (!console.usable()) {
    if (runningUnderWine()) {
      GTEST_SKIP() << "Wine gives a program started without a terminal a console whose screen "
                      "buffers can be neither written nor read";
    }
    FAIL() << "no console screen buffer: error " << GetLastError();
  }
  install(programFiles());
  RunOptions run = options({{L"FAKE_RUSTDESK_STDOUT", hex("123456789\n")}});
  run.output = OutputTarget::kConsole;
  run.screen = console.screen();
  EXPECT_EQ(report(run), "123456789\n");
}

}  // namespace
