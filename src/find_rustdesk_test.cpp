// The locator's order and skipping rules, against a stand-in for the
// environment and the file system.
#include "find_rustdesk.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// What the stand-in platform answers, and every question it was asked, in order.
struct FakeMachine {
  std::map<std::wstring, std::wstring> environment;
  std::map<std::wstring, bool> entries;  // path -> is a directory
  // Holds "env " plus a variable name or "stat " plus a path, so one list shows the order across
  // both kinds of question.
  std::vector<std::wstring> asked;
};

// Lets the free functions below reach the running test's data. It is null outside a FindRustDesk
// fixture, and they use it unchecked.
FakeMachine* machine = nullptr;

}  // namespace

namespace platform {

std::wstring environmentValue(const wchar_t* name) {
  machine->asked.push_back(std::wstring(L"env ") + name);
  const auto found = machine->environment.find(name);
  // An unset variable reads the same as one set to nothing.
  return found == machine->environment.end() ? L"" : found->second;
}

std::optional<bool> isDirectory(const std::wstring& path) {
  machine->asked.push_back(L"stat " + path);
  const auto found = machine->entries.find(path);
  // A path that is not listed counts as a failed query, which the locator must tell apart from
  // false, an existing file.
  if (found == machine->entries.end()) return std::nullopt;
  return found->second;
}

}  // namespace platform

namespace {

constexpr bool kFile = false;
constexpr bool kDirectory = true;

// The paths expected from joining the fixture's folders with the two fixed names; they must change
// together with the environment set below.
const std::wstring kProgramFiles = L"C:\\Program Files\\RustDesk\\RustDesk.exe";
const std::wstring kProgramFilesX86 = L"C:\\Program Files (x86)\\RustDesk\\RustDesk.exe";
const std::wstring kLocalAppData = L"C:\\Users\\me\\AppData\\Local\\RustDesk\\RustDesk.exe";
const std::wstring kRelative = L"RustDesk\\RustDesk.exe";

// Gives each test its own machine with all three variables set and no entries, so until a test
// adds some every query fails.
class FindRustDesk : public testing::Test {
 protected:
  FindRustDesk() {
    fake.environment = {{L"ProgramFiles", L"C:\\Program Files"},
                        {L"ProgramFiles(x86)", L"C:\\Program Files (x86)"},
                        {L"LOCALAPPDATA", L"C:\\Users\\me\\AppData\\Local"}};
    machine = &fake;
  }
  ~FindRustDesk() override { machine = nullptr; }

  // Keeps order and repeats, and cuts off the five characters of the "stat " mark.
  std::vector<std::wstring> statted() const {
    std::vector<std::wstring> paths;
    for (const std::wstring& question : fake.asked) {
      if (question.starts_with(L"stat ")) paths.push_back(question.substr(5));
    }
    return paths;
  }

  FakeMachine fake;
};

// With no entries the search runs through all three candidates, so the log shows the complete
// order: three lookups, then three queries.
TEST_F(FindRustDesk, ReadsEachVariableOnceBeforeLookingAtTheDisk) {
  EXPECT_EQ(findRustDesk(), L"");
  const std::vector<std::wstring> expected = {
      L"env ProgramFiles",      L"env ProgramFiles(x86)",    L"env LOCALAPPDATA",
      L"stat " + kProgramFiles, L"stat " + kProgramFilesX86, L"stat " + kLocalAppData};
  EXPECT_EQ(fake.asked, expected);
}

// All three files exist, so order alone decides, and the single logged query shows that the search
// stops at the first hit.
TEST_F(FindRustDesk, TakesTheFirstFileInOrderAndLooksNoFurther) {
  fake.entries = {{kProgramFiles, kFile}, {kProgramFilesX86, kFile}, {kLocalAppData, kFile}};
  EXPECT_EQ(findRustDesk(), kProgramFiles);
  EXPECT_EQ(statted(), std::vector<std::wstring>{kProgramFiles});
}

TEST_F(FindRustDesk, PassesOverDirectoriesAndFailedQueries) {
  struct Case {
    std::map<std::wstring, bool> entries;
    std::wstring expected;
  };
  // The last case lists only the folder above the executable; no candidate equals that path, so
  // all three queries fail.
  const Case cases[] = {
      {{{kProgramFiles, kDirectory}, {kLocalAppData, kFile}}, kLocalAppData},
      {{{kProgramFilesX86, kFile}, {kLocalAppData, kFile}}, kProgramFilesX86},
      {{{kProgramFiles, kDirectory}, {kProgramFilesX86, kDirectory}, {kLocalAppData, kFile}},
       kLocalAppData},
      {{{kProgramFiles, kDirectory}, {kProgramFilesX86, kDirectory}, {kLocalAppData, kDirectory}},
       L""},
      {{{L"C:\\Program Files\\RustDesk", kDirectory}}, L""},
  };
  for (const Case& c : cases) {
    fake.entries = c.entries;
    fake.asked.clear();
    EXPECT_EQ(findRustDesk(), c.expected);
  }
}

TEST_F(FindRustDesk, KeepsTheCandidateAsFormed) {
  // The value is D:/Apps followed by two backslashes. The entry is listed only under the cleaned
  // spelling, so the test passes only if that spelling is both queried and returned.
  fake.environment[L"ProgramFiles"] = L"D:/Apps\\\\";
  fake.entries = {{L"D:\\Apps\\RustDesk\\RustDesk.exe", kFile}};
  EXPECT_EQ(findRustDesk(), L"D:\\Apps\\RustDesk\\RustDesk.exe");
}

TEST_F(FindRustDesk, UnsetOrEmptyVariablesGiveTheRelativeCandidate) {
  // Replaces the whole map: one variable is empty and the other two are unset. All three
  // candidates then come out as the same relative path.
  fake.environment = {{L"ProgramFiles", L""}};
  EXPECT_EQ(findRustDesk(), L"");
  EXPECT_EQ(statted(), (std::vector<std::wstring>{kRelative, kRelative, kRelative}));

  fake.entries = {{kRelative, kFile}};
  EXPECT_EQ(findRustDesk(), kRelative);
}

// The candidates are not checked for duplicates: the directory is asked about twice and passed
// over twice before the third is reached.
TEST_F(FindRustDesk, SameFolderTwiceIsQueriedTwice) {
  fake.environment[L"ProgramFiles(x86)"] = L"C:\\Program Files";
  fake.entries = {{kProgramFiles, kDirectory}, {kLocalAppData, kFile}};
  EXPECT_EQ(findRustDesk(), kLocalAppData);
  EXPECT_EQ(statted(), (std::vector<std::wstring>{kProgramFiles, kProgramFiles, kLocalAppData}));
}

}  // namespace
