// rustdesk-id: prints the ID of the RustDesk application installed on this
// machine, or a status word that says why there is none. The one line on
// standard output is the whole answer; the exit status is always 0.
#include <string_view>

#include "find_rustdesk.h"
#include "id_reader.h"
#include "platform/platform.h"
#include "result_line.h"
#include "run_outcome.h"

namespace {

// The result line; an ID points into `reader`.
std::string_view queryRustDesk(IdReader& reader) {
  const InstallationPath installation = findRustDesk();
  if (installation.empty()) return "RUSTDESK_NOT_FOUND";
  const RunOutcome outcome =
      platform::runHidden(installation, {installation, L"--get-id"},
                          [&reader](std::string_view chunk) noexcept { feed(reader, chunk); });
  if (!succeeded(outcome)) platform::tellDebugger(describe(outcome).c_str());
  return resultLine(outcome, reader);
}

}  // namespace

int main() {
  platform::avoidErrorDialogs();
  IdReader reader;
  std::string_view line;
  try {
    line = queryRustDesk(reader);
  } catch (...) {
    // Running out of memory is the only cause in sight. An exception let
    // through would print on stderr and end the program with status 3,
    // without its line.
    platform::tellDebugger(L"rustdesk-id: stopped by an exception (out of memory?)");
    line = "ID_READ_FAILED";
  }
  platform::writeLine(line);
  return 0;
}
