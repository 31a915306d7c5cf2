#include "recording.h"

#include <cstring>

RecordEvent eventFor(std::string_view line) {
  if (line == "RUSTDESK_NOT_FOUND") return {kNotFoundEvent, EventLevel::kWarning};
  if (line == "ID_READ_FAILED") return {kReadFailedEvent, EventLevel::kWarning};
  if (line == "INVALID_ID") return {kInvalidIdEvent, EventLevel::kWarning};
  return {kIdEvent, EventLevel::kInformation};
}

// The line is an ID or one of the three words.
bool isIdLine(std::string_view line) { return eventFor(line).id == kIdEvent; }

bool asksAgain(std::string_view line) { return line == "INVALID_ID"; }

std::wstring describeTimeOut(std::wstring_view program) {
  return std::wstring(program) + L": RustDesk.exe did not answer within " +
         std::to_wstring(kAnswerWithinMilliseconds / 1000) + L" s";
}

std::wstring describeRecorderFailure(const FailedCall& failure, std::wstring_view program) {
  // ERROR_FILE_NOT_FOUND and ERROR_KEY_DELETED.
  constexpr std::uint32_t kMissing = 2;
  constexpr std::uint32_t kDeleted = 1018;
  const std::wstring key = std::wstring(program) + L": HKLM\\SOFTWARE\\rustdesk-id ";
  if (std::strcmp(failure.call, "RegOpenKeyExW") == 0 && failure.error == kMissing) {
    return key +
           L"is missing (the product was removed, or installed without the daily record), "
           L"so nothing was recorded";
  }
  if (failure.error == kDeleted) {
    return key +
           L"was deleted while the line was recorded (the product was removed), so "
           L"nothing of it was kept";
  }
  return describe(failure, program);
}
