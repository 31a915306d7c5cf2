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

}  // namespace

std::optional<FailedCall> reportEvent(std::uint16_t id, bool warning, std::string_view line) {
  // Succeeds for a source that was never registered too: the event is then
  // logged, and Event Viewer shows the line without the message's text.
  const EventSource source(RegisterEventSourceW(nullptr, L"rustdesk-id"));
  if (source.get() == nullptr) return FailedCall{"RegisterEventSourceW", GetLastError()};
  const std::wstring text(line.begin(), line.end());  // ASCII
  const wchar_t* strings[] = {text.c_str()};
  const WORD type = warning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE;
  if (!ReportEventW(source.get(), type, 0, id, nullptr, 1, 0, strings, nullptr)) {
    return FailedCall{"ReportEventW", GetLastError()};
  }
  return std::nullopt;
}

}  // namespace platform
