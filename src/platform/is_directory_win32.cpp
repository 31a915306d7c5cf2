#include <windows.h>

#include "platform/platform.h"
#include "platform/reparse_point.h"
#include "platform/unique_handle_win32.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isDirectoryAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The attributes of what a link leads to, through any chain of links.
std::optional<bool> targetIsDirectory(const std::wstring& path) {
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link.
  const UniqueHandle target(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(target.get(), &info)) return std::nullopt;
  return isDirectoryAttribute(info.dwFileAttributes);
}

}  // namespace

std::optional<bool> isDirectory(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return isDirectoryAttribute(data.dwFileAttributes);
  }
  // GetFileAttributesExW describes a reparse point itself and succeeds even
  // when a link's target is gone. Its tag says whether to look through it:
  // opening it "following" is no way to find out, as that fails on an app
  // execution alias, which is a runnable file in its own right. No access
  // rights are asked for, so nothing is read; BACKUP_SEMANTICS lets the open
  // succeed on a folder.
  const UniqueHandle reparsePoint(
      CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!reparsePoint) return std::nullopt;
  FILE_ATTRIBUTE_TAG_INFO tagInfo{};
  if (!GetFileInformationByHandleEx(reparsePoint.get(), FileAttributeTagInfo, &tagInfo,
                                    sizeof(tagInfo))) {
    return std::nullopt;
  }
  if (!followsReparsePoint(tagInfo.ReparseTag)) return isDirectoryAttribute(tagInfo.FileAttributes);
  return targetIsDirectory(path);
}

}  // namespace platform
