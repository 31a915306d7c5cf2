#include "run_outcome.h"

namespace {

// Decimal, or hex with eight digits after "0x" as Windows writes status codes.
std::wstring number(std::uint32_t value, bool hex) {
  wchar_t digits[10];
  std::size_t count = 0;
  const std::uint32_t base = hex ? 16 : 10;
  do {
    digits[count++] = L"0123456789ABCDEF"[value % base];
    value /= base;
  } while (value > 0 || (hex && count < 8));
  std::wstring text = hex ? L"0x" : L"";
  while (count > 0) text += digits[--count];
  return text;
}

}  // namespace

bool succeeded(const RunOutcome& outcome) {
  return outcome.failedStep == nullptr && outcome.code == 0;
}

std::wstring describe(const RunOutcome& outcome, std::wstring_view program) {
  if (outcome.failedStep != nullptr) {
    return describe(FailedCall{outcome.failedStep, outcome.code}, program);
  }
  // Warning and error severities of an NTSTATUS, which is what a crash
  // leaves as the exit status.
  return std::wstring(program) + L": RustDesk.exe exited with status " +
         number(outcome.code, outcome.code >= 0x80000000u);
}

std::wstring describe(const FailedCall& failure, std::wstring_view program) {
  std::wstring line = std::wstring(program) + L": ";
  for (const char* c = failure.call; *c != '\0'; ++c) line += static_cast<wchar_t>(*c);
  return line + L" failed with error " + number(failure.error, false);
}
