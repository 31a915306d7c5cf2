// rustdesk-id-record: asks the installed RustDesk application for its ID as
// rustdesk-id does, and records the line where an administrator's inventory
// reads it: the registry values Line, Time and Version of
// HKLM\SOFTWARE\rustdesk-id, with Id and IdTime too when the line is an ID,
// and an event in the Application log. Meant to run daily as a scheduled
// task. The exit status is 0 when both were written, 1 when not; each
// failure is told to a debugger. The line also goes to standard output, for
// whoever runs it by hand.
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "id_reader.h"
#include "platform/platform.h"
#include "platform/record_platform.h"
#include "query_rustdesk.h"
#include "recording.h"
#include "run_outcome.h"
#include "rustdesk-id-record-messages.h"
#include "utc_time_text.h"

namespace {

constexpr std::wstring_view kProgram = L"rustdesk-id-record";

// The message table holds a text for each event, under the event's ID.
static_assert(MSG_RUSTDESK_ID == kIdEvent && MSG_RUSTDESK_NOT_FOUND == kNotFoundEvent &&
              MSG_ID_READ_FAILED == kReadFailedEvent && MSG_INVALID_ID == kInvalidIdEvent);

// Takes a step, and tells a debugger when it fails; gives back whether it
// succeeded.
template <typename Step>
bool took(Step step) {
  try {
    const std::optional<FailedCall> failure = step();
    if (!failure) return true;
    platform::tellDebugger(describe(*failure, kProgram).c_str());
  } catch (...) {
    // Running out of memory is the only cause in sight.
    platform::tellDebugger(L"rustdesk-id-record: stopped by an exception (out of memory?)");
  }
  return false;
}

// One question to RustDesk, asked on a thread of its own so that its answer
// is waited for no longer than kAnswerWithinMilliseconds. Each question has
// a reader of its own: one that has judged an earlier answer would judge
// the next one with it.
struct Question {
  IdReader reader;
  std::string_view line;
};

void ask(void* question) noexcept {
  Question& asked = *static_cast<Question*>(question);
  asked.line = queryRustDesk(asked.reader, kProgram);
}

// Asks anew; an ID points into `question`. A question that is not answered
// in time is left to run until the process ends, which ends RustDesk too
// (endChildrenWithThisProcess), so its memory is never freed.
std::string_view askWithin(std::unique_ptr<Question>& question) {
  question.reset(new (std::nothrow) Question);
  if (!question) {
    platform::tellDebugger(L"rustdesk-id-record: out of memory");
    return "ID_READ_FAILED";
  }
  FailedCall failure{};
  switch (platform::runWithin(kAnswerWithinMilliseconds, ask, question.get(), failure)) {
    case platform::Deadline::kMet:
      return question->line;
    case platform::Deadline::kMissed:
      platform::tellDebugger(describeTimeOut(kProgram).c_str());
      break;
    case platform::Deadline::kFailed:
      platform::tellDebugger(describe(failure, kProgram).c_str());
      break;
  }
  question.release();
  return "ID_READ_FAILED";
}

}  // namespace

int main() {
  platform::avoidErrorDialogs();
  // Without the job, RustDesk is still asked and the line recorded; it only
  // could outlive a recorder that stopped waiting for it, or that the task's
  // time limit ended.
  took(platform::endChildrenWithThisProcess);

  std::unique_ptr<Question> question;
  std::string_view line = askWithin(question);
  if (asksAgain(line)) {
    platform::pause(kAskAgainAfterMilliseconds);
    line = askWithin(question);
  }

  // Each record is tried whatever became of the other.
  const bool inRegistry = took([line] {
    return platform::writeRecord(line, utcTimeText(platform::utcNow()), RUSTDESK_ID_VERSION,
                                 isIdLine(line));
  });
  const bool inEventLog = took([line] {
    const RecordEvent event = eventFor(line);
    return platform::reportEvent(event.id, event.warning, line);
  });
  platform::writeLine(line);
  // A question still running on its thread ends here with the process, and
  // RustDesk with it.
  return inRegistry && inEventLog ? 0 : 1;
}
