// How a run of the RustDesk application ended, and how any other step that
// fails on a Windows call did, as plain values; and the line that tells an
// administrator's debugger why it failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A Windows call that failed, with its error code.
struct FailedCall {
  // Named after the call, with what it was for where that helps (e.g.
  // "RegSetValueExW (Line)").
  const char* call;
  std::uint32_t error;
};

struct RunOutcome {
  // The step that failed, named after its Windows call (e.g.
  // "CreateProcessW"); null when every step succeeded.
  const char* failedStep = nullptr;
  // The step's Windows error code; when no step failed, the application's
  // exit status.
  std::uint32_t code = 0;
};

// Started, read to the end on both pipes, and exited with status 0.
bool succeeded(const RunOutcome& outcome);

// One line for OutputDebugStringW, e.g. "rustdesk-id: CreateProcessW failed
// with error 193" or "rustdesk-id: RustDesk.exe exited with status 1", after
// the name of the program that tells it. Exit statuses that look like
// NTSTATUS codes (a crash, 0xC0000005) are in hex, as Windows documents them.
std::wstring describe(const RunOutcome& outcome, std::wstring_view program = L"rustdesk-id");

// The same line for a failed call, e.g. "rustdesk-id-record: RegCreateKeyExW
// failed with error 5".
std::wstring describe(const FailedCall& failure, std::wstring_view program);
