#include <windows.h>

#include <string>

#include "platform/record_platform.h"

namespace platform {
namespace {

// Sole ownership of an open registry key.
class UniqueKey {
 public:
  UniqueKey() = default;
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  ~UniqueKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }

  HKEY* receive() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

struct Value {
  const wchar_t* name;
  const char* call;
  const std::wstring& text;
  bool idOnly;  // written only when the line is an ID
};

// The registry functions give their error back instead of setting the last
// error.
std::optional<FailedCall> setText(HKEY key, const Value& value) {
  const LSTATUS error =
      RegSetValueExW(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                     static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)));
  if (error == ERROR_SUCCESS) return std::nullopt;
  return FailedCall{value.call, static_cast<std::uint32_t>(error)};
}

std::optional<FailedCall> removeValue(HKEY key, const wchar_t* name, const char* call) {
  const LSTATUS error = RegDeleteValueW(key, name);
  if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) return std::nullopt;
  return FailedCall{call, static_cast<std::uint32_t>(error)};
}

}  // namespace

// A registry transaction (RegOpenKeyTransactedW) would make the run's values
// one change, but Wine has none to test it with, and readers that read value
// by value would still see two sides of its commit; the record's times serve
// instead, as docs/collecting-ids.md says.
std::optional<FailedCall> writeRecord(std::string_view line, std::wstring_view time,
                                      std::wstring_view version, bool lineIsId) {
  UniqueKey key;
  // The 64-bit view named outright, so that the key is where 64-bit tools
  // look whatever this program is built as. Opened, never made: the
  // installer makes it and removes it, and a record must not outlive the
  // product. A removal while this runs deletes it under the open handle,
  // and every later call fails with ERROR_KEY_DELETED.
  if (const LSTATUS error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\rustdesk-id", 0,
                                          KEY_SET_VALUE | KEY_WOW64_64KEY, key.receive());
      error != ERROR_SUCCESS) {
    return FailedCall{"RegOpenKeyExW", static_cast<std::uint32_t>(error)};
  }
  // The line is ASCII, so widening each byte is exact.
  const std::wstring wideLine(line.begin(), line.end());
  const std::wstring timeText(time);
  const std::wstring versionText(version);
  // Each time first out and last in: a time names the values before it in
  // this list, the ones it vouches for.
  const Value values[] = {
      {L"Line", "RegSetValueExW (Line)", wideLine, false},
      {L"Version", "RegSetValueExW (Version)", versionText, false},
      {L"Id", "RegSetValueExW (Id)", wideLine, true},
      {L"IdTime", "RegSetValueExW (IdTime)", timeText, true},
      {L"Time", "RegSetValueExW (Time)", timeText, false},
  };
  if (auto failure = removeValue(key.get(), L"Time", "RegDeleteValueW (Time)")) return failure;
  if (lineIsId) {
    if (auto failure = removeValue(key.get(), L"IdTime", "RegDeleteValueW (IdTime)")) {
      return failure;
    }
  }
  for (const Value& value : values) {
    if (value.idOnly && !lineIsId) continue;
    if (auto failure = setText(key.get(), value)) return failure;
  }
  return std::nullopt;
}

}  // namespace platform
