#include "find_rustdesk.h"

#include <array>
#include <optional>
#include <utility>

#include "path_join.h"
#include "platform/platform.h"

InstallationPath findRustDesk() {
  constexpr std::array<const wchar_t*, 3> kBaseFolders = {L"ProgramFiles", L"ProgramFiles(x86)",
                                                          L"LOCALAPPDATA"};
  // Every candidate is formed before the first file-system query.
  std::array<InstallationPath, kBaseFolders.size()> candidates;
  for (std::size_t i = 0; i < kBaseFolders.size(); ++i) {
    candidates[i] =
        joinPath({platform::environmentValue(kBaseFolders[i]), L"RustDesk", L"RustDesk.exe"});
  }
  for (InstallationPath& candidate : candidates) {
    // A failed query (missing, dangling link, no access) passes over the
    // candidate just as a directory does.
    const std::optional<bool> directory = platform::isDirectory(candidate);
    if (directory.has_value() && !*directory) return std::move(candidate);
  }
  return {};
}
