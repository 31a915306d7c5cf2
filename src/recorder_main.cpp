// rustdesk-id-record: asks the installed RustDesk application for its ID as
// rustdesk-id does, and records the line where an administrator's inventory
// reads it: the registry values Line, Time and Version of
// HKLM\SOFTWARE\rustdesk-id, and an event in the Application log. Meant to
// run daily as a scheduled task. The exit status is 0 when both were
// written, 1 when not; each failure is told to a debugger. The line also
// goes to standard output, for whoever runs it by hand.
#include <string_view>

#include "id_reader.h"
#include "platform/platform.h"
#include "platform/record_platform.h"
#include "query_rustdesk.h"
#include "recording.h"
#include "run_outcome.h"
#include "utc_time_text.h"

namespace {

constexpr std::wstring_view kProgram = L"rustdesk-id-record";

// Takes a step, and tells a debugger when it fails; gives back whether it
// succeeded.
template <typename Step>
bool took(Step step) {
  try {
    const RunOutcome outcome = step();
    if (succeeded(outcome)) return true;
    platform::tellDebugger(describe(outcome, kProgram).c_str());
  } catch (...) {
    // Running out of memory is the only cause in sight.
    platform::tellDebugger(L"rustdesk-id-record: stopped by an exception (out of memory?)");
  }
  return false;
}

}  // namespace

int main() {
  platform::avoidErrorDialogs();
  // Without the job, RustDesk is still asked and the line recorded; it only
  // could outlive a recorder ended by the task's time limit.
  took(platform::endChildrenWithThisProcess);

  IdReader first;
  std::string_view line = queryRustDesk(first, kProgram);
  IdReader second;
  if (asksAgain(line)) {
    platform::pause(kAskAgainAfterMilliseconds);
    line = queryRustDesk(second, kProgram);
  }

  // Each record is tried whatever became of the other.
  const bool inRegistry = took([line] {
    return platform::writeRecord(line, utcTimeText(platform::utcNow()), RUSTDESK_ID_VERSION);
  });
  const bool inEventLog = took([line] { return platform::reportEvent(eventFor(line), line); });
  platform::writeLine(line);
  return inRegistry && inEventLog ? 0 : 1;
}
