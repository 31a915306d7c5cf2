#include "run_outcome.h"

#include <cstdio>
#include <iterator>

bool succeeded(const RunOutcome& outcome) {
  return outcome.failedStep == nullptr && outcome.code == 0;
}

std::wstring describe(const RunOutcome& outcome) {
  wchar_t code[16];
  if (outcome.failedStep != nullptr || outcome.code < 0x80000000u) {
    std::swprintf(code, std::size(code), L"%lu", static_cast<unsigned long>(outcome.code));
  } else {
    // Warning and error severities of an NTSTATUS.
    std::swprintf(code, std::size(code), L"0x%08lX", static_cast<unsigned long>(outcome.code));
  }
  std::wstring line = L"rustdesk-id: ";
  if (outcome.failedStep == nullptr) return line + L"RustDesk.exe exited with status " + code;
  for (const char* c = outcome.failedStep; *c != '\0'; ++c) line += static_cast<wchar_t>(*c);
  return line + L" failed with error " + code;
}
