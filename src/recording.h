// What the recorder makes of a result line: the event it reports, and
// whether it asks RustDesk once more first.
#pragma once

#include <cstdint>
#include <string_view>

enum class EventLevel : unsigned char { kInformation, kWarning };

// An event of the Application log; its ID is also the ID of its message in
// the recorder's message table (src/resources/rustdesk-id-record-messages.mc).
struct RecordEvent {
  std::uint16_t id;
  EventLevel level;
};

// 1 (information) for an ID; 2 RUSTDESK_NOT_FOUND, 3 ID_READ_FAILED,
// 4 INVALID_ID (warnings).
RecordEvent eventFor(std::string_view line);

// RustDesk answers with nothing while its service restarts (1.4.4 does), so
// an answer that is no ID is asked for once more, this long after.
inline constexpr unsigned kAskAgainAfterMilliseconds = 60 * 1000;
bool asksAgain(std::string_view line);
