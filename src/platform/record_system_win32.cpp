#include <windows.h>

#include <new>

#include "platform/record_platform.h"
#include "platform/unique_handle_win32.h"

namespace platform {
namespace {

FailedCall failed(const char* call) { return {call, GetLastError()}; }

struct Work {
  void (*run)(void* context) noexcept;
  void* context;
};

DWORD WINAPI runWork(void* work) {
  const Work& given = *static_cast<const Work*>(work);
  given.run(given.context);
  return 0;
}

}  // namespace

UtcTime utcNow() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void pause(unsigned milliseconds) { Sleep(milliseconds); }

std::optional<FailedCall> endChildrenWithThisProcess() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return failed("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof(limits))) {
    return failed("SetInformationJobObject");
  }
  // Fails with ERROR_ACCESS_DENIED on Windows 7 when this process is in a job
  // already (a scheduled task's may be): jobs nest from Windows 8 on. What it
  // starts then lives on as it would without a job.
  if (!AssignProcessToJobObject(job.get(), GetCurrentProcess())) {
    return failed("AssignProcessToJobObject");
  }
  // Left open: the job's last handle closing ends every process in it, this
  // one included, so it must stay open as long as this process runs. The
  // system closes it as the process ends, however it ends, and so ends what
  // is left of the processes it started.
  job.release();
  return std::nullopt;
}

Deadline runWithin(unsigned milliseconds, void (*work)(void* context) noexcept, void* context,
                   FailedCall& failure) {
  // Outside this frame, as the thread may outlive it.
  Work* const given = new (std::nothrow) Work{work, context};
  if (given == nullptr) {
    failure = {"new", ERROR_NOT_ENOUGH_MEMORY};
    return Deadline::kFailed;
  }
  const UniqueHandle thread(CreateThread(nullptr, 0, runWork, given, 0, nullptr));
  if (!thread) {
    failure = failed("CreateThread");
    delete given;
    return Deadline::kFailed;
  }
  // Nothing ends the thread: it may be blocked in a read that only the
  // child's end would finish. Past the deadline it is left to the process's
  // end, which ends it wherever it is, and `given` stays for it.
  switch (WaitForSingleObject(thread.get(), milliseconds)) {
    case WAIT_OBJECT_0:
      delete given;
      return Deadline::kMet;
    case WAIT_TIMEOUT:
      return Deadline::kMissed;
    default:
      failure = failed("WaitForSingleObject");
      return Deadline::kFailed;
  }
}

}  // namespace platform
