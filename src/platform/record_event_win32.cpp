#include <windows.h>

#include <string>

#include "platform/record_platform.h"

namespace platform {
namespace {

// Sole ownership of an event source handle, which is no kernel handle.
class EventSource {
 public:
  explicit EventSource(HANDLE source) : source_(source) {}
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource() {
    if (source_ != nullptr) DeregisterEventSource(source_);
  }

  HANDLE get() const { return source_; }

 private:
  HANDLE source_;
};

WORD typeOf(EventLevel level) {
  switch (level) {
    case EventLevel::kInformation:
      return EVENTLOG_INFORMATION_TYPE;
    case EventLevel::kWarning:
      return EVENTLOG_WARNING_TYPE;
    case EventLevel::kError:
      break;
  }
  return EVENTLOG_ERROR_TYPE;
}

}  // namespace

std::optional<FailedCall> reportEvent(std::uint16_t id, EventLevel level, std::wstring_view text) {
  // Succeeds for a source that was never registered too: the event is then
  // logged, and Event Viewer shows the line without the message's text.
  const EventSource source(RegisterEventSourceW(nullptr, L"rustdesk-id"));
  if (source.get() == nullptr) return FailedCall{"RegisterEventSourceW", GetLastError()};
  const std::wstring terminated(text);
  const wchar_t* strings[] = {terminated.c_str()};
  if (!ReportEventW(source.get(), typeOf(level), 0, id, nullptr, 1, 0, strings, nullptr)) {
    return FailedCall{"ReportEventW", GetLastError()};
  }
  return std::nullopt;
}

}  // namespace platform
