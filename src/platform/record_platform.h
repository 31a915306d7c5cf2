// The operating-system services the recorder needs beyond the reporter's
// (platform.h). Each has one Windows implementation in a *_win32.cpp file;
// failures come back as plain values, a step and its Windows error code.
#pragma once

#include <string_view>

#include "recording.h"
#include "run_outcome.h"
#include "utc_time_text.h"

namespace platform {

// The time now, in UTC.
UtcTime utcNow();

// Waits this long.
void pause(unsigned milliseconds);

// Writes the REG_SZ values Line, Time and Version of HKLM\SOFTWARE\rustdesk-id
// in the 64-bit view, making the key when it is missing, and stops at the
// first step that fails.
RunOutcome writeRecord(std::string_view line, std::wstring_view time, std::wstring_view version);

// Reports `event` to the Application log from the event source rustdesk-id,
// with `line` as its one insertion string.
RunOutcome reportEvent(const RecordEvent& event, std::string_view line);

// Puts this process into a job that ends every process in it when this
// process ends, however it ends: what it starts then cannot outlive it.
RunOutcome endChildrenWithThisProcess();

}  // namespace platform
