// The file-status query on real entries. Links, junctions and an app
// execution alias are made here through Win32; where the system refuses one,
// or makes one that is not what Windows makes, the case is skipped with why.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "link_fixtures_win32.h"
#include "platform/platform.h"
#include "under_wine_win32.h"

namespace {

namespace fs = std::filesystem;

class IsDirectory : public testing::Test {
 protected:
  IsDirectory() {
    root_ = fs::temp_directory_path() /
            (L"rustdesk-id is_directory " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(folder());
    std::ofstream(file()) << "MZ";
  }
  ~IsDirectory() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path file() const { return root_ / L"RustDesk.exe"; }
  fs::path folder() const { return root_ / L"folder"; }
  fs::path missing() const { return root_ / L"missing"; }

  fs::path root_;
};

// Why a reparse-point case cannot be checked here, or "" when it can.
std::string whyNotAReparsePoint(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return "";
  }
  if (runningUnderWine()) {
    return "Wine shows what it made as an ordinary entry, without the reparse-point bit";
  }
  ADD_FAILURE() << "Windows made " << path << " without the reparse-point bit";
  return "not a reparse point";
}

TEST_F(IsDirectory, DescribesPlainEntries) {
  EXPECT_EQ(platform::isDirectory(file()), std::optional(false));
  EXPECT_EQ(platform::isDirectory(folder()), std::optional(true));
  EXPECT_EQ(platform::isDirectory(missing()), std::nullopt);
  EXPECT_EQ(platform::isDirectory((file() / L"below").wstring()), std::nullopt);
}

struct LinkCase {
  const wchar_t* name;
  fs::path target;
  std::optional<bool> expected;
};

TEST_F(IsDirectory, FollowsSymbolicLinks) {
  const LinkCase cases[] = {
      {L"to a file", file(), false},
      {L"to a folder", folder(), true},
      {L"to nothing", missing(), std::nullopt},
  };
  for (const LinkCase& c : cases) {
    const fs::path link = root_ / (std::wstring(L"link ") + c.name);
    if (const std::string why = makeSymbolicLink(link, c.target); !why.empty()) {
      GTEST_SKIP() << why;
    }
    if (const std::string why = whyNotAReparsePoint(link); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(platform::isDirectory(link.wstring()), c.expected) << link;
  }
}

TEST_F(IsDirectory, FollowsJunctions) {
  const LinkCase cases[] = {
      {L"to a folder", folder(), true},
      {L"to nothing", missing(), std::nullopt},
  };
  for (const LinkCase& c : cases) {
    const fs::path junction = root_ / (std::wstring(L"junction ") + c.name);
    if (const std::string why = makeJunction(junction, c.target); !why.empty()) {
      GTEST_SKIP() << why;
    }
    if (const std::string why = whyNotAReparsePoint(junction); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(platform::isDirectory(junction.wstring()), c.expected) << junction;
  }
}

TEST_F(IsDirectory, DescribesAnAppExecutionAliasByItself) {
  // Opening an alias "following" fails: no file system filter handles its tag
  // outside the Store's own folders. It is still a file to run.
  const fs::path alias = root_ / L"alias.exe";
  if (const std::string why = makeAppExecutionAlias(alias); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = whyNotAReparsePoint(alias); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(platform::isDirectory(alias.wstring()), std::optional(false));
}

}  // namespace
