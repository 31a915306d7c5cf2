// The time of a record as an administrator's tools read it back.
#pragma once

#include <string>

// A moment in UTC, as Windows gives it (SYSTEMTIME's fields, less the day of
// the week and the milliseconds).
struct UtcTime {
  unsigned year;
  unsigned month;
  unsigned day;
  unsigned hour;
  unsigned minute;
  unsigned second;
};

// ISO 8601 to the second with a Z, e.g. "2026-12-18T05:40:00Z", which
// PowerShell's [datetime] and sorting as text both take as it is.
std::wstring utcTimeText(const UtcTime& time);
