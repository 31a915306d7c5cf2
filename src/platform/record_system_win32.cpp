#include <windows.h>

#include "platform/record_platform.h"
#include "platform/unique_handle_win32.h"

namespace platform {

UtcTime utcNow() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

void pause(unsigned milliseconds) { Sleep(milliseconds); }

RunOutcome endChildrenWithThisProcess() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return {"CreateJobObjectW", GetLastError()};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof(limits))) {
    return {"SetInformationJobObject", GetLastError()};
  }
  // Fails with ERROR_ACCESS_DENIED on Windows 7 when this process is in a job
  // already (a scheduled task's may be): jobs nest from Windows 8 on. What it
  // starts then lives on as it would without a job.
  if (!AssignProcessToJobObject(job.get(), GetCurrentProcess())) {
    return {"AssignProcessToJobObject", GetLastError()};
  }
  // Left open: the job's last handle closing ends every process in it, this
  // one included, so it must stay open as long as this process runs. The
  // system closes it as the process ends, however it ends, and so ends what
  // is left of the processes it started.
  job.release();
  return {};
}

}  // namespace platform
