#include <windows.h>

#include "platform/platform.h"
#include "platform/unique_handle_win32.h"

namespace platform {

std::optional<bool> isDirectory(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  // GetFileAttributesExW describes a symbolic link itself, not what it points
  // to, and succeeds even when the target is gone. Opening without the
  // FILE_FLAG_OPEN_REPARSE_POINT flag follows the link; asking for no access
  // rights reads nothing. BACKUP_SEMANTICS lets the open succeed on a folder.
  const UniqueHandle target(
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(target.get(), &info)) return std::nullopt;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform
