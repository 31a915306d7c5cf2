#include "recording.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
  const char* line;
  std::uint16_t eventId;
  bool warning;
  bool isId;
  bool asksAgain;
};

const LineCase kCases[] = {
    {"123456789", 1, false, true, false},          {"000000", 1, false, true, false},
    {"RUSTDESK_NOT_FOUND", 2, true, false, false}, {"ID_READ_FAILED", 3, true, false, false},
    {"INVALID_ID", 4, true, false, true},
};

TEST(Recording, ReportsEachLineAsItsEventKeepsOnlyAnIdAndAsksAgainOnlyForInvalidId) {
  for (const LineCase& c : kCases) {
    const RecordEvent event = eventFor(c.line);
    EXPECT_EQ(event.id, c.eventId) << c.line;
    EXPECT_EQ(event.level == EventLevel::kWarning, c.warning) << c.line;
    EXPECT_EQ(event.level == EventLevel::kInformation, !c.warning) << c.line;
    EXPECT_EQ(isIdLine(c.line), c.isId) << c.line;
    EXPECT_EQ(asksAgain(c.line), c.asksAgain) << c.line;
  }
}

TEST(Recording, SaysInSecondsHowLongAQuestionMayTake) {
  EXPECT_EQ(describeTimeOut(L"rustdesk-id-record"),
            L"rustdesk-id-record: RustDesk.exe did not answer within 120 s");
}

}  // namespace
