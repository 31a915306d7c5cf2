// rustdesk-id: prints the ID of the RustDesk application installed on this
// machine, or a status word that says why there is none. The one line on
// standard output is the whole answer; the exit status is always 0.
#include <optional>
#include <string_view>

#include "find_rustdesk.h"
#include "platform/platform.h"
#include "trim_white_space.h"
#include "valid_id.h"

int main() {
  const InstallationPath installation = findRustDesk();
  if (installation.empty()) {
    platform::writeLine("RUSTDESK_NOT_FOUND");
    return 0;
  }
  const std::optional<platform::CapturedOutput> output =
      platform::runHiddenAndCapture(installation, {installation, L"--get-id"});
  if (!output) {
    // Whatever a failed run printed is not trusted, even a well-formed ID.
    platform::writeLine("ID_READ_FAILED");
    return 0;
  }
  const std::string_view id = trimWhiteSpace(output->view());
  platform::writeLine(isValidId(id) ? id : "INVALID_ID");
  return 0;
}
