// The operating-system services the recorder needs beyond the reporter's
// (platform.h). Each has one Windows implementation in a *_win32.cpp file;
// failures come back as plain values, the call and its Windows error code.
#pragma once

#include <cstdint>
#include <optional>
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
// in the 64-bit view, and, when `lineIsId`, Id and IdTime with the same line
// and time; leaves every other value as it is, and stops at the first call
// that fails. The key is the installer's: a missing one is not made. Time
// and IdTime, which readers take for a record's presence, are removed first
// and written last, so that no moment and no failure pairs this run's
// Line or Id with another run's time.
std::optional<FailedCall> writeRecord(std::string_view line, std::wstring_view time,
                                      std::wstring_view version, bool lineIsId);

// Reports an event to the Application log from the event source rustdesk-id,
// of `level`, with `text` as its one insertion string.
std::optional<FailedCall> reportEvent(std::uint16_t id, EventLevel level, std::wstring_view text);

// Puts this process into a job that ends every process in it when this
// process ends, however it ends: what it starts then cannot outlive it.
std::optional<FailedCall> endChildrenWithThisProcess();

// How work given a deadline ended.
enum class Deadline : unsigned char {
  kMet,
  // The work runs on, on its thread, until the process ends: what it uses
  // must stay until then.
  kMissed,
  // Its thread could not be made, or waited for (`failure` says which); in
  // the second case the work may run on, as when the deadline is missed.
  // Either is the caller's own failure, not the work's.
  kFailed,
};

// Runs `work(context)` on a thread of its own, and waits at most
// `milliseconds` for it to end.
Deadline runWithin(unsigned milliseconds, void (*work)(void* context) noexcept, void* context,
                   FailedCall& failure);

}  // namespace platform
