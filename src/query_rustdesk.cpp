#include "query_rustdesk.h"

#include <algorithm>

#include "find_rustdesk.h"
#include "platform/platform.h"
#include "result_line.h"
#include "run_outcome.h"

namespace {

std::string_view ask(IdReader& reader, std::wstring_view program) {
  const InstallationPath installation = findRustDesk();
  if (installation.empty()) return "RUSTDESK_NOT_FOUND";
  const RunOutcome outcome =
      platform::runHidden(installation, {installation, L"--get-id"},
                          [&reader](std::string_view chunk) noexcept { feed(reader, chunk); });
  if (!succeeded(outcome)) platform::tellDebugger(describe(outcome, program).c_str());
  return resultLine(outcome, reader);
}

// Put together on the stack: memory may be what ran out.
void tellStopped(std::wstring_view program) {
  constexpr std::wstring_view kStopped = L": stopped by an exception (out of memory?)";
  wchar_t line[128] = {};
  const std::size_t length = std::min(program.size(), std::size(line) - kStopped.size() - 1);
  std::copy_n(program.begin(), length, line);
  std::copy(kStopped.begin(), kStopped.end(), line + length);
  platform::tellDebugger(line);
}

}  // namespace

std::string_view queryRustDesk(IdReader& reader, std::wstring_view program) {
  try {
    return ask(reader, program);
  } catch (...) {
    // Running out of memory is the only cause in sight. An exception let
    // through would print on stderr and end the program with status 3,
    // without its line.
    tellStopped(program);
    return "ID_READ_FAILED";
  }
}
