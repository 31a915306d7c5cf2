/*
 * Compares the exact text of quoteArgument and buildCommandLine with literals, so a different
 * quoting fails here even if it would parse back to the same arguments.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
  const wchar_t* argument;
  const wchar_t* expected;
};

// One backslash before a double quote becomes 2 * 1 + 1 = 3, and two at the end of a quoted
// argument become 4. A line feed alone does not bring on quoting.
const QuoteCase kQuoteCases[] = {
    {L"--get-id", L"--get-id"},
    {L"", L"\"\""},
    {L"C:\\Program Files\\RustDesk\\RustDesk.exe",
     L"\"C:\\Program Files\\RustDesk\\RustDesk.exe\""},
    {L"C:\\Apps\\RustDesk\\RustDesk.exe", L"C:\\Apps\\RustDesk\\RustDesk.exe"},
    {L"a\tb", L"\"a\tb\""},
    {L"a\"b", L"a\\\"b"},
    {L"a b\"c", L"\"a b\\\"c\""},
    {L"a\\\"b", L"a\\\\\\\"b"},
    {L"a\\\\b", L"a\\\\b"},
    {L"a\\", L"a\\"},
    {L"a b\\", L"\"a b\\\\\""},
    {L"a b\\\\", L"\"a b\\\\\\\\\""},
    {L"\\\\server\\share dir\\x", L"\"\\\\server\\share dir\\x\""},
    {L"\"", L"\\\""},
    {L"a\nb", L"a\nb"},
};

TEST(QuoteArgument, FollowsTheWindowsConvention) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(quoteArgument(c.argument), c.expected)
        << testing::PrintToString(std::wstring(c.argument));
  }
}

TEST(BuildCommandLine, JoinsQuotedArgumentsWithOneBlank) {
  EXPECT_EQ(buildCommandLine({L"C:\\Program Files\\RustDesk\\RustDesk.exe", L"--get-id"}),
            L"\"C:\\Program Files\\RustDesk\\RustDesk.exe\" --get-id");
  EXPECT_EQ(buildCommandLine({L"RustDesk\\RustDesk.exe", L"--get-id"}),
            L"RustDesk\\RustDesk.exe --get-id");
  // An empty argument still adds two quotes, so the line is no longer empty and the next argument
  // gets its blank.
  EXPECT_EQ(buildCommandLine({L"", L"", L"x"}), L"\"\" \"\" x");
  EXPECT_EQ(buildCommandLine({}), L"");
}

}  // namespace
