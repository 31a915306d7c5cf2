// What the recorder makes of a result line: the event it reports, whether
// the line is kept as the last ID, and whether it asks RustDesk once more
// first; how long it waits for an answer; and the lines that tell of its
// own failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run_outcome.h"

// The events' IDs. Each is also the ID of its message in the recorder's
// message table (src/resources/rustdesk-id-record-messages.mc); the build
// checks that the two agree.
enum RecordEventId : std::uint16_t {
  kIdEvent = 1,
  kNotFoundEvent = 2,
  kReadFailedEvent = 3,
  kInvalidIdEvent = 4,
  // The recorder's own failure, whatever RustDesk did: its thread, its
  // wait, its job or the record's key. The insertion string is the
  // debugger's line.
  kRecorderFailedEvent = 5,
};

// The levels of the Application log that the recorder's events have.
enum class EventLevel : unsigned char { kInformation, kWarning, kError };

struct RecordEvent {
  std::uint16_t id;
  EventLevel level;
};

// An ID is information, every other line a warning.
RecordEvent eventFor(std::string_view line);

inline constexpr RecordEvent kRecorderFailed{kRecorderFailedEvent, EventLevel::kError};

// Whether the line is an ID, which the record keeps apart (Id and IdTime) so
// that a failed run leaves the last ID where it was.
bool isIdLine(std::string_view line);

// RustDesk answers with nothing while its service restarts (1.4.4 does), so
// INVALID_ID, an answer that is no ID, is asked for once more, this long
// after. A failed run or a missing RustDesk is not asked again.
inline constexpr unsigned kAskAgainAfterMilliseconds = 60 * 1000;
bool asksAgain(std::string_view line);

// How long each question may take, from RustDesk's start until it has exited
// and its output is read to the end. A question not answered by then counts
// as ID_READ_FAILED; RustDesk, and what it started, end with the recorder.
inline constexpr unsigned kAnswerWithinMilliseconds = 2 * 60 * 1000;

// The debugger's line for a question not answered in time, after the name of
// the program that tells it: "rustdesk-id-record: RustDesk.exe did not
// answer within 120 s".
std::wstring describeTimeOut(std::wstring_view program);

// The debugger's line for a failed call of the recorder's own, as
// describe() gives it, except for the record's key: missing (the product
// that makes it was removed, or installed without the daily record), or
// deleted while the run wrote into it, the line says so.
std::wstring describeRecorderFailure(const FailedCall& failure, std::wstring_view program);
