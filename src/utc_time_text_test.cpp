/*
 * Compares whole strings, so that a lost zero, a wrong separator or a missing Z fails.
 */
#include "utc_time_text.h"

#include <gtest/gtest.h>

namespace {

struct TimeCase {
  UtcTime time;
  const wchar_t* text;
};

// The year's width of 4 is a minimum: 999 gains a zero, while 30827 keeps its five digits.
const TimeCase kCases[] = {
    {{2026, 12, 18, 5, 40, 0}, L"2026-12-18T05:40:00Z"},
    {{2027, 1, 1, 0, 0, 9}, L"2027-01-01T00:00:09Z"},
    {{2028, 2, 29, 23, 59, 59}, L"2028-02-29T23:59:59Z"},
    // SYSTEMTIME's first year.
    {{1601, 1, 1, 0, 0, 0}, L"1601-01-01T00:00:00Z"},
    {{999, 10, 10, 10, 10, 10}, L"0999-10-10T10:10:10Z"},
    // SYSTEMTIME's last year.
    {{30827, 12, 31, 23, 59, 59}, L"30827-12-31T23:59:59Z"},
};

TEST(UtcTimeText, WritesIso8601ToTheSecondWithZ) {
  for (const TimeCase& c : kCases) EXPECT_EQ(utcTimeText(c.time), c.text);
}

}  // namespace
