#include <windows.h>

#include <string>

#include "platform/record_platform.h"
#include "rustdesk-id-record-messages.h"

namespace platform {
namespace {

// The message table holds a text for each event, under the event's ID.
static_assert(MSG_RUSTDESK_ID == 1 && MSG_RUSTDESK_NOT_FOUND == 2 && MSG_ID_READ_FAILED == 3 &&
              MSG_INVALID_ID == 4);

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

RunOutcome reportEvent(const RecordEvent& event, std::string_view line) {
  // Succeeds for a source that was never registered too: the event is then
  // logged, and Event Viewer shows the line without the message's text.
  const EventSource source(RegisterEventSourceW(nullptr, L"rustdesk-id"));
  if (source.get() == nullptr) return {"RegisterEventSourceW", GetLastError()};
  const std::wstring text(line.begin(), line.end());  // ASCII
  const wchar_t* strings[] = {text.c_str()};
  const WORD type =
      event.level == EventLevel::kInformation ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_WARNING_TYPE;
  if (!ReportEventW(source.get(), type, 0, event.id, nullptr, 1, 0, strings, nullptr)) {
    return {"ReportEventW", GetLastError()};
  }
  return {};
}

}  // namespace platform
