// The quoting, read back by the parser Windows programs actually use.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

namespace {

// Each is placed between two plain arguments, so quoting that ends too early or too late also
// shows in the count or in the last argument.
const wchar_t* const kAwkwardArguments[] = {
    L"--get-id",
    L"",
    L" ",
    L"C:\\Program Files\\RustDesk\\RustDesk.exe",
    L"a\tb",
    L"a\"b",
    L"\"",
    L"\"\"",
    L"a\\\"b",
    L"a\\\\\"b",
    L"a\\b\\\\c",
    L"a b\\",
    L"a b\\\\",
    L"trailing\\",
    L"\\\\server\\share dir\\x",
    L"\"quoted\" and \\\"escaped\\\"",
};

TEST(QuoteArgument, RoundTripsThroughCommandLineToArgvW) {
  for (const wchar_t* argument : kAwkwardArguments) {
    // The first argument follows other rules (no escapes); test the second.
    const std::wstring line = buildCommandLine({L"program", argument, L"last"});
    int count = 0;
    LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    // The entries are indexed below, so a wrong count has to end the test first.
    ASSERT_EQ(count, 3) << testing::PrintToString(line);
    // Wrapping one side in a wstring compares the text; two bare pointers would be compared by
    // address.
    EXPECT_EQ(std::wstring(parsed[1]), argument) << testing::PrintToString(line);
    EXPECT_EQ(std::wstring(parsed[2]), L"last") << testing::PrintToString(line);
    // The pointers and the strings they point to are one block, released by one call once the
    // comparisons are done.
    LocalFree(parsed);
  }
}

// The program name is read without backslash escapes. These paths come back intact because they
// hold no double quote and do not end in a backslash, so quoteArgument adds at most the
// surrounding quotes.
TEST(QuoteArgument, RoundTripsAnInstallationPathAsTheProgramName) {
  for (const wchar_t* path :
       {L"C:\\Program Files\\RustDesk\\RustDesk.exe", L"RustDesk\\RustDesk.exe",
        L"C:RustDesk\\RustDesk.exe", L"\\\\server\\share dir\\RustDesk\\RustDesk.exe"}) {
    const std::wstring line = buildCommandLine({path, L"--get-id"});
    int count = 0;
    LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::wstring(parsed[0]), path);
    EXPECT_EQ(std::wstring(parsed[1]), L"--get-id");
    LocalFree(parsed);
  }
}

}  // namespace
