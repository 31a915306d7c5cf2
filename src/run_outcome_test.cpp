#include "run_outcome.h"

#include <gtest/gtest.h>

namespace {

struct OutcomeCase {
  RunOutcome outcome;
  bool succeeded;
  std::wstring line;
};

const OutcomeCase kCases[] = {
    {{nullptr, 0}, true, L"rustdesk-id: RustDesk.exe exited with status 0"},
    {{nullptr, 1}, false, L"rustdesk-id: RustDesk.exe exited with status 1"},
    // The last decimal one and the first in hex.
    {{nullptr, 0x7FFFFFFF}, false, L"rustdesk-id: RustDesk.exe exited with status 2147483647"},
    {{nullptr, 0x80000000}, false, L"rustdesk-id: RustDesk.exe exited with status 0x80000000"},
    {{nullptr, 0xC0000005}, false, L"rustdesk-id: RustDesk.exe exited with status 0xC0000005"},
    {{nullptr, 0x80000003}, false, L"rustdesk-id: RustDesk.exe exited with status 0x80000003"},
    {{"CreateProcessW", 193}, false, L"rustdesk-id: CreateProcessW failed with error 193"},
    // A failed step is a failure even when its code is 0.
    {{"ReadFile (standard error)", 0},
     false,
     L"rustdesk-id: ReadFile (standard error) failed with error 0"},
    {{"WaitForSingleObject", 0xFFFFFFFF},
     false,
     L"rustdesk-id: WaitForSingleObject failed with error 4294967295"},
};

TEST(RunOutcome, SaysWhichStepFailedAndItsCode) {
  for (const OutcomeCase& c : kCases) {
    EXPECT_EQ(succeeded(c.outcome), c.succeeded) << testing::PrintToString(c.line);
    EXPECT_EQ(describe(c.outcome), c.line);
  }
}

TEST(RunOutcome, NamesTheProgramThatTellsIt) {
  EXPECT_EQ(describe(FailedCall{"RegCreateKeyExW", 5}, L"rustdesk-id-record"),
            L"rustdesk-id-record: RegCreateKeyExW failed with error 5");
  EXPECT_EQ(describe(RunOutcome{nullptr, 1}, L"rustdesk-id-record"),
            L"rustdesk-id-record: RustDesk.exe exited with status 1");
}

}  // namespace
