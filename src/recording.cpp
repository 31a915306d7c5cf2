#include "recording.h"

RecordEvent eventFor(std::string_view line) {
  if (line == "RUSTDESK_NOT_FOUND") return {kNotFoundEvent, true};
  if (line == "ID_READ_FAILED") return {kReadFailedEvent, true};
  if (line == "INVALID_ID") return {kInvalidIdEvent, true};
  return {kIdEvent, false};
}

// The line is an ID or one of the three words.
bool isIdLine(std::string_view line) { return eventFor(line).id == kIdEvent; }

bool asksAgain(std::string_view line) { return line == "INVALID_ID"; }

std::wstring describeTimeOut(std::wstring_view program) {
  return std::wstring(program) + L": RustDesk.exe did not answer within " +
         std::to_wstring(kAnswerWithinMilliseconds / 1000) + L" s";
}
