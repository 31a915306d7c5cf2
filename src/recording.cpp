#include "recording.h"

RecordEvent eventFor(std::string_view line) {
  if (line == "RUSTDESK_NOT_FOUND") return {2, EventLevel::kWarning};
  if (line == "ID_READ_FAILED") return {3, EventLevel::kWarning};
  if (line == "INVALID_ID") return {4, EventLevel::kWarning};
  return {1, EventLevel::kInformation};
}

bool asksAgain(std::string_view line) { return line == "INVALID_ID"; }
