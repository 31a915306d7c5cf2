#include "link_fixtures_win32.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "platform/unique_handle_win32.h"
#include "under_wine_win32.h"

namespace {

namespace fs = std::filesystem;

std::string failed(const char* call, DWORD error) {
  std::string why = std::string(call) + " failed with error " + std::to_string(error);
  if (error == ERROR_PRIVILEGE_NOT_HELD) {
    why += " (no privilege to make symbolic links: turn on Developer Mode or run elevated)";
  }
  if (runningUnderWine()) why += " (Wine makes no reparse points)";
  return why;
}

// Whether something now stands at `path`, without following it.
bool standsAt(const fs::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sets a reparse point on the file or folder at `path`. `data` is what follows
// REPARSE_DATA_BUFFER's header (tag, length, reserved), which only the driver
// kit declares.
std::string setReparsePoint(const fs::path& path, DWORD tag, const std::vector<char>& data) {
  const platform::UniqueHandle handle(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return failed("CreateFileW", GetLastError());
  std::vector<char> buffer(8 + data.size());
  const WORD length = static_cast<WORD>(data.size());
  std::memcpy(buffer.data(), &tag, sizeof(tag));
  std::memcpy(buffer.data() + 4, &length, sizeof(length));
  std::memcpy(buffer.data() + 8, data.data(), data.size());
  DWORD returned = 0;
  if (!DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                       static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
    return failed("FSCTL_SET_REPARSE_POINT", GetLastError());
  }
  return "";
}

void append(std::vector<char>& data, const void* bytes, std::size_t size) {
  const std::size_t end = data.size();
  data.resize(end + size);
  std::memcpy(data.data() + end, bytes, size);
}

void appendWord(std::vector<char>& data, std::size_t value) {
  const WORD word = static_cast<WORD>(value);
  append(data, &word, sizeof(word));
}

// Appends the text and its terminator.
void appendString(std::vector<char>& data, const std::wstring& text) {
  append(data, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

}  // namespace

std::string makeSymbolicLink(const fs::path& link, const fs::path& target) {
  std::error_code ignored;
  const fs::path seen = target.is_absolute() ? target : link.parent_path() / target;
  const DWORD kind = fs::is_directory(seen, ignored) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                           kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    DWORD error = GetLastError();
    // Windows before 10 version 1703 rejects the flag instead of ignoring it.
    if (error != ERROR_INVALID_PARAMETER) return failed("CreateSymbolicLinkW", error);
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), kind)) {
      return failed("CreateSymbolicLinkW", GetLastError());
    }
  }
  // Wine's CreateSymbolicLinkW is a stub: it reports success and makes nothing.
  if (!standsAt(link)) {
    return "CreateSymbolicLinkW reported success but made no link (Wine's is a stub)";
  }
  return "";
}

std::string makeJunction(const fs::path& junction, const fs::path& target) {
  if (!CreateDirectoryW(junction.c_str(), nullptr)) {
    return failed("CreateDirectoryW", GetLastError());
  }
  // The target twice, each name with a terminator: as the NT name the system
  // follows and as the name shown to people. Both must be absolute.
  const std::wstring printName = fs::absolute(target).wstring();
  const std::wstring substituteName = L"\\??\\" + printName;
  const std::size_t substituteBytes = substituteName.size() * sizeof(wchar_t);
  std::vector<char> data;
  appendWord(data, 0);  // the substitute name's offset
  appendWord(data, substituteBytes);
  appendWord(data, substituteBytes + sizeof(wchar_t));  // the print name's offset
  appendWord(data, printName.size() * sizeof(wchar_t));
  appendString(data, substituteName);
  appendString(data, printName);
  return setReparsePoint(junction, IO_REPARSE_TAG_MOUNT_POINT, data);
}

std::string makeAppExecutionAlias(const fs::path& path) {
  {
    const platform::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!file) return failed("CreateFileW", GetLastError());
  }
  // A version, then package, application and program names. Nothing here
  // reads them; only the tag matters.
  const DWORD version = 3;
  std::vector<char> data;
  append(data, &version, sizeof(version));
  for (const wchar_t* name : {L"RustDesk.Placeholder", L"RustDesk.Placeholder!App", L"C:\\x.exe"}) {
    appendString(data, name);
  }
  return setReparsePoint(path, IO_REPARSE_TAG_APPEXECLINK, data);
}
