#include "path_join.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct JoinCase {
  const wchar_t* base;
  const wchar_t* expected;
};

// The base folder as the environment might give it, joined with the two
// fixed names the locator adds.
const JoinCase kJoinCases[] = {
    {L"C:\\Program Files", L"C:\\Program Files\\RustDesk\\RustDesk.exe"},
    {L"C:\\Program Files\\", L"C:\\Program Files\\RustDesk\\RustDesk.exe"},
    {L"C:\\Program Files\\\\\\", L"C:\\Program Files\\RustDesk\\RustDesk.exe"},
    {L"C:/Program Files/", L"C:\\Program Files\\RustDesk\\RustDesk.exe"},
    {L"C:\\\\Users//me\\.\\AppData\\Local",
     L"C:\\Users\\me\\AppData\\Local\\RustDesk\\RustDesk.exe"},
    {L"C:\\Users\\me\\..\\Public\\.", L"C:\\Users\\Public\\RustDesk\\RustDesk.exe"},
    {L"C:\\..\\..", L"C:\\RustDesk\\RustDesk.exe"},
    {L"C:\\", L"C:\\RustDesk\\RustDesk.exe"},
    {L"C:", L"C:RustDesk\\RustDesk.exe"},
    {L"C:apps", L"C:apps\\RustDesk\\RustDesk.exe"},
    {L"C:..\\apps", L"C:..\\apps\\RustDesk\\RustDesk.exe"},
    {L"", L"RustDesk\\RustDesk.exe"},
    {L".", L"RustDesk\\RustDesk.exe"},
    {L"apps\\", L"apps\\RustDesk\\RustDesk.exe"},
    {L"..\\apps\\..\\..", L"..\\..\\RustDesk\\RustDesk.exe"},
    {L"\\apps", L"\\apps\\RustDesk\\RustDesk.exe"},
    {L"\\..", L"\\RustDesk\\RustDesk.exe"},
    {L"\\\\server\\share", L"\\\\server\\share\\RustDesk\\RustDesk.exe"},
    {L"\\\\server\\share\\", L"\\\\server\\share\\RustDesk\\RustDesk.exe"},
    {L"//server/share/apps/../x", L"\\\\server\\share\\x\\RustDesk\\RustDesk.exe"},
    {L"\\\\server\\share\\..\\..", L"\\\\server\\share\\RustDesk\\RustDesk.exe"},
    {L"\\\\?\\C:\\Program Files", L"\\\\?\\C:\\Program Files\\RustDesk\\RustDesk.exe"},
    // Cleaning must not turn a relative path into an absolute one.
    {L"x\\..\\C:\\Windows", L".\\C:\\Windows\\RustDesk\\RustDesk.exe"},
    // Nor a path on the current drive into an NT object name, which Windows
    // passes on unread: the "." that keeps "\??\" off the front stays.
    {L"\\??\\C:\\Program Files", L"\\.\\??\\C:\\Program Files\\RustDesk\\RustDesk.exe"},
    {L"\\??", L"\\.\\??\\RustDesk\\RustDesk.exe"},
    // "?\?" keeps "??/" from reading as a trigraph.
    {L"/?\?/C:", L"\\.\\??\\C:RustDesk\\RustDesk.exe"},
    // Names are kept exactly, blanks and all.
    {L"D:\\Apps (x86) \\ ", L"D:\\Apps (x86) \\ \\RustDesk\\RustDesk.exe"},
};

TEST(JoinPath, FormsTheCandidateFromAnyBaseFolder) {
  for (const JoinCase& c : kJoinCases) {
    EXPECT_EQ(joinPath({c.base, L"RustDesk", L"RustDesk.exe"}), c.expected)
        << "base folder: " << testing::PrintToString(std::wstring(c.base));
  }
}

TEST(JoinPath, LeavesOutEmptyElementsAndKeepsTwoFromFormingAShare) {
  EXPECT_EQ(joinPath({}), L"");
  EXPECT_EQ(joinPath({L"", L""}), L"");
  EXPECT_EQ(joinPath({L"a", L"", L"b"}), L"a\\b");
  EXPECT_EQ(joinPath({L"\\", L"\\\\host", L"x"}), L"\\host\\x");
  EXPECT_EQ(joinPath({L"C:", L"\\x"}), L"C:\\x");
  // One backslash at each junction, even inside a share prefix, where a run
  // would leave the share name empty.
  EXPECT_EQ(joinPath({L"\\\\server", L"\\share", L"x"}), L"\\\\server\\share\\x");
  EXPECT_EQ(joinPath({L"//server", L"/"}), L"\\\\server\\");
}

TEST(JoinPath, CarriesUnitsThatAreNotWellFormedUtf16) {
  const std::wstring lone{L'C', L':', L'\\', static_cast<wchar_t>(0xD800), L'x'};
  EXPECT_EQ(joinPath({lone, L"RustDesk"}), lone + L"\\RustDesk");
}

struct NormalizeCase {
  const wchar_t* path;
  const wchar_t* expected;
};

const NormalizeCase kNormalizeCases[] = {
    {L"", L"."},
    {L".", L"."},
    {L"a\\..", L"."},
    {L"C:", L"C:."},
    {L"C:\\", L"C:\\"},
    {L"C:/", L"C:\\"},
    {L"\\\\server\\share", L"\\\\server\\share"},
    {L"//server/share//", L"\\\\server\\share\\"},
    {L"\\\\server", L"\\\\server"},
    {L"a/b\\\\c/", L"a\\b\\c"},
    {L"..\\..\\a", L"..\\..\\a"},
    {L"a:b", L"a:b"},
    {L"ab:c\\d", L".\\ab:c\\d"},
    // A leading separator is read first, as Windows does: these are rooted,
    // not on a drive named '\', so the cleaned "\:" stays rooted too.
    {L"\\:\\..\\x", L"\\x"},
    {L"/:/../x", L"\\x"},
    {L"\\./:", L"\\:"},
    {L"\\:", L"\\:"},
    // "\??\" in front would make an NT object name of a rooted path; the "."
    // before it stays, and the guarded form cleans to itself.
    {L"\\x\\..\\??\\C:\\y", L"\\.\\??\\C:\\y"},
    {L"\\.\\??\\C:\\y", L"\\.\\??\\C:\\y"},
    {L"/./?\?/C:/y", L"\\.\\??\\C:\\y"},
    {L"\\??\\", L"\\??"},
    {L"\\??x\\y", L"\\??x\\y"},
    {L".\\??\\C:\\y", L"??\\C:\\y"},
    {L"\\\\??\\x", L"\\\\??\\x"},
};

TEST(NormalizePath, CleansLikeWindows) {
  for (const NormalizeCase& c : kNormalizeCases) {
    EXPECT_EQ(normalizePath(c.path), c.expected)
        << "path: " << testing::PrintToString(std::wstring(c.path));
  }
}

}  // namespace
