#include "recording.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
  const char* line;
  std::uint16_t eventId;
  EventLevel level;
  bool asksAgain;
};

const LineCase kCases[] = {
    {"123456789", 1, EventLevel::kInformation, false},
    {"000000", 1, EventLevel::kInformation, false},
    {"RUSTDESK_NOT_FOUND", 2, EventLevel::kWarning, false},
    {"ID_READ_FAILED", 3, EventLevel::kWarning, false},
    {"INVALID_ID", 4, EventLevel::kWarning, true},
};

TEST(Recording, ReportsEachLineAsItsEventAndAsksAgainOnlyForAnAnswerThatIsNoId) {
  for (const LineCase& c : kCases) {
    const RecordEvent event = eventFor(c.line);
    EXPECT_EQ(event.id, c.eventId) << c.line;
    EXPECT_EQ(event.level, c.level) << c.line;
    EXPECT_EQ(asksAgain(c.line), c.asksAgain) << c.line;
  }
}

}  // namespace
