// A debugger just large enough to collect what a program writes with
// OutputDebugString, to make some of its calls fail, and to hold it at its
// exit.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What a program gave ReportEventW: the event's type, its ID and its
// insertion strings (ASCII, as the debug lines are).
struct ReportedEvent {
  unsigned short type = 0;
  unsigned long id = 0;
  std::vector<std::string> strings;

  bool operator==(const ReportedEvent&) const = default;
};

// What the debugger does to the program besides collecting its lines. Only
// calls through the program's own import table are caught.
struct DebugActions {
  // Above 0: each malloc of msvcrt (which all C++ allocations go through) of
  // that many bytes or more gives null, as when memory has run out; smaller
  // ones are left alone.
  std::size_t failAllocationsFrom = 0;
  // A kernel32 function that takes a handle first, such as "ResumeThread":
  // each call to it on a handle to a thread is made on a null handle
  // instead, so that Windows itself fails it, with ERROR_INVALID_HANDLE.
  // Calls on other handles are left alone.
  std::string failCallsOnThreads;
  // A call of the program's that the test takes over, such as
  // {"advapi32.dll", "RegSetValueExW"}: calls before the `fromCall`th go
  // on as they are. With `atCall` set, it is called at that call, which then
  // goes on (the test's own doing in the middle of the program's, such as
  // deleting a key); without it, that call and every later one fail without
  // being made, giving back `result` with `error` as the thread's last
  // error, as Windows's own failure would.
  struct TakenCall {
    std::string dll;
    std::string function;
    unsigned fromCall = 1;
    std::function<void()> atCall;
    unsigned long long result = 0;
    unsigned long error = 0;
  };
  TakenCall takenCall;
  // When set, told of each event the program reports with advapi32's
  // ReportEventW, as it is called (before takenCall, if that takes it).
  std::function<void(const ReportedEvent& event)> atReportEvent;
  // When set, called as the program calls msvcrt's exit, its answer given.
  // Its thread is then held there until every thread that the program
  // started at a routine of its own has ended, so that they run on after
  // the answer for as long as they need.
  std::function<void()> atExit;
  // Above 0: a program still running after that many seconds has hung. It
  // is ended, and the lines end with one that says so, so that its test
  // fails then rather than at the time-out of the whole suite.
  unsigned hangAfterSeconds = 0;
  // When set, each Sleep of kernel32 returns at once, and this is told
  // the milliseconds it asked for.
  std::function<void(unsigned long milliseconds)> atSleep;
  // When set, each WaitForSingleObject of kernel32 with a time limit (not
  // INFINITE) is told that limit, and waits as long as this gives back
  // instead: a program's deadline tested without waiting it out.
  std::function<unsigned long(unsigned long milliseconds)> atTimedWait;
  // With atTimedWait: each of those waits is made on a null handle instead,
  // so that Windows itself fails it, with ERROR_INVALID_HANDLE.
  bool failTimedWaits = false;
};

// Debugs process `processId`, which this thread started with
// DEBUG_ONLY_THIS_PROCESS, until it exits, and gives back each of its
// OutputDebugString lines. Every other event is let through as if no
// debugger were there, and so is any event of another process this thread
// debugged.
std::vector<std::string> debugUntilExit(unsigned long processId, const DebugActions& actions = {});
