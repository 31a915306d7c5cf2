#include "recording.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
  const char* line;
  std::uint16_t eventId;
  EventLevel level;
  bool isId;
  bool asksAgain;
};

constexpr EventLevel kInformation = EventLevel::kInformation;
constexpr EventLevel kWarning = EventLevel::kWarning;

const LineCase kCases[] = {
    {"123456789", 1, kInformation, true, false},
    {"000000", 1, kInformation, true, false},
    {"RUSTDESK_NOT_FOUND", 2, kWarning, false, false},
    {"ID_READ_FAILED", 3, kWarning, false, false},
    {"INVALID_ID", 4, kWarning, false, true},
};

TEST(Recording, ReportsEachLineAsItsEventKeepsOnlyAnIdAndAsksAgainOnlyForInvalidId) {
  for (const LineCase& c : kCases) {
    const RecordEvent event = eventFor(c.line);
    EXPECT_EQ(event.id, c.eventId) << c.line;
    EXPECT_EQ(event.level, c.level) << c.line;
    EXPECT_EQ(isIdLine(c.line), c.isId) << c.line;
    EXPECT_EQ(asksAgain(c.line), c.asksAgain) << c.line;
  }
}

TEST(Recording, SaysInSecondsHowLongAQuestionMayTake) {
  EXPECT_EQ(describeTimeOut(L"rustdesk-id-record"),
            L"rustdesk-id-record: RustDesk.exe did not answer within 120 s");
}

}  // namespace

TEST(Recording, SaysWhenTheRecordsKeyIsMissingOrDeletedAndOtherwiseNamesTheCall) {
  const struct {
    FailedCall failure;
    const wchar_t* line;
  } cases[] = {
      {{"RegOpenKeyExW", 2},
       L"rustdesk-id-record: HKLM\\SOFTWARE\\rustdesk-id is missing (the product was removed, or "
       L"installed without the daily record), so nothing was recorded"},
      {{"RegSetValueExW (Version)", 1018},
       L"rustdesk-id-record: HKLM\\SOFTWARE\\rustdesk-id was deleted while the line was recorded "
       L"(the product was removed), so nothing of it was kept"},
      {{"RegDeleteValueW (Time)", 1018},
       L"rustdesk-id-record: HKLM\\SOFTWARE\\rustdesk-id was deleted while the line was recorded "
       L"(the product was removed), so nothing of it was kept"},
      // Access denied, and a value's error 2, are no missing key.
      {{"RegOpenKeyExW", 5}, L"rustdesk-id-record: RegOpenKeyExW failed with error 5"},
      {{"RegSetValueExW (Line)", 2},
       L"rustdesk-id-record: RegSetValueExW (Line) failed with error 2"},
      {{"CreateThread", 8}, L"rustdesk-id-record: CreateThread failed with error 8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeRecorderFailure(c.failure, L"rustdesk-id-record"), c.line) << c.failure.call;
  }
}
