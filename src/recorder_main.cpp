// rustdesk-id-record: asks the installed RustDesk application for its ID as
// rustdesk-id does, and records the line where an administrator's inventory
// reads it: the registry values Line, Time and Version of
// HKLM\SOFTWARE\rustdesk-id, with Id and IdTime too when the line is an ID,
// and an event in the Application log. Meant to run daily as a scheduled
// task. The exit status is 0 when both were written, 1 when not; each
// failure is told to a debugger. The line also goes to standard output, for
// whoever runs it by hand. A failure of its own (its thread, its wait, its
// job, the record's key) is never taken for RustDesk's: it reports event 5
// and exits with 1, and records no line that RustDesk did not give.
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "find_rustdesk.h"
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
constexpr wchar_t kStopped[] = L"rustdesk-id-record: stopped by an exception (out of memory?)";

// The message table holds a text for each event, under the event's ID.
static_assert(MSG_RUSTDESK_ID == kIdEvent && MSG_RUSTDESK_NOT_FOUND == kNotFoundEvent &&
              MSG_ID_READ_FAILED == kReadFailedEvent && MSG_INVALID_ID == kInvalidIdEvent &&
              MSG_RECORDER_FAILED == kRecorderFailedEvent);

// Tells a debugger of a failure of the recorder's own, and the Application
// log too, where an administrator looks.
void tellOwnFailure(const FailedCall& failure) noexcept {
  try {
    const std::wstring line = describeRecorderFailure(failure, kProgram);
    platform::tellDebugger(line.c_str());
    // Its own failure has nowhere else to go.
    platform::reportEvent(kRecorderFailed.id, kRecorderFailed.level, line);
  } catch (...) {
    // Running out of memory is the only cause in sight.
    platform::tellDebugger(kStopped);
  }
}

// Takes a step, and tells of its failure; gives back whether it succeeded.
template <typename Step>
bool took(Step step) noexcept {
  try {
    const std::optional<FailedCall> failure = step();
    if (!failure) return true;
    tellOwnFailure(*failure);
  } catch (...) {
    platform::tellDebugger(kStopped);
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

// Asks anew; an ID points into `question`. No line when the recorder itself
// failed, which has been told. A question still running (not answered in
// time, or its wait failed) is left to run until the process ends, which
// ends RustDesk too (endChildrenWithThisProcess), so its memory is never
// freed.
std::optional<std::string_view> askWithin(std::unique_ptr<Question>& question) {
  question.reset(new (std::nothrow) Question);
  if (!question) {
    tellOwnFailure({"new", 8});  // ERROR_NOT_ENOUGH_MEMORY
    return std::nullopt;
  }
  FailedCall failure{};
  switch (platform::runWithin(kAnswerWithinMilliseconds, ask, question.get(), failure)) {
    case platform::Deadline::kMet:
      return question->line;
    case platform::Deadline::kMissed:
      // RustDesk's failure: it did not answer in time.
      platform::tellDebugger(describeTimeOut(kProgram).c_str());
      question.release();
      return "ID_READ_FAILED";
    case platform::Deadline::kFailed:
      break;
  }
  tellOwnFailure(failure);
  question.release();
  return std::nullopt;
}

// RustDesk's line, or none when the recorder itself failed; `contained`
// says whether what it started ends with the recorder.
std::optional<std::string_view> askRustDesk(std::unique_ptr<Question>& question,
                                            bool& contained) noexcept {
  contained = true;
  try {
    // Nothing to start, so neither the job nor a thread is needed.
    if (findRustDesk().empty()) return "RUSTDESK_NOT_FOUND";
  } catch (...) {
    platform::tellDebugger(kStopped);
    return std::nullopt;
  }
  // On Windows 7 a process already in a job (Task Scheduler's tasks are)
  // joins no other. RustDesk is asked all the same, as its answer is still
  // right, but the run fails: one past the deadline would outlive it.
  contained = took(platform::endChildrenWithThisProcess);
  std::optional<std::string_view> line = askWithin(question);
  if (line && asksAgain(*line)) {
    platform::pause(kAskAgainAfterMilliseconds);
    line = askWithin(question);
  }
  return line;
}

}  // namespace

int main() {
  platform::avoidErrorDialogs();
  std::unique_ptr<Question> question;
  bool contained = false;
  const std::optional<std::string_view> line = askRustDesk(question, contained);
  // The last record stays as it was: the Time it has says how old it is.
  if (!line) return 1;

  // Each record is tried whatever became of the other.
  const bool inRegistry = took([line] {
    return platform::writeRecord(*line, utcTimeText(platform::utcNow()), RUSTDESK_ID_VERSION,
                                 isIdLine(*line));
  });
  bool inEventLog = false;
  try {
    const RecordEvent event = eventFor(*line);
    const std::optional<FailedCall> failure =
        platform::reportEvent(event.id, event.level, std::wstring(line->begin(), line->end()));
    inEventLog = !failure;
    // Only a debugger is left to tell.
    if (failure) platform::tellDebugger(describe(*failure, kProgram).c_str());
  } catch (...) {
    platform::tellDebugger(kStopped);
  }
  platform::writeLine(*line);
  // A question still running on its thread ends here with the process, and
  // RustDesk with it.
  return contained && inRegistry && inEventLog ? 0 : 1;
}
