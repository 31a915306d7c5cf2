#include <windows.h>

#include <span>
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

// The registry functions give their error back instead of setting the last
// error.
LSTATUS setText(HKEY key, const wchar_t* name, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::optional<FailedCall> writeRecord(std::string_view line, std::wstring_view time,
                                      std::wstring_view version, bool lineIsId) {
  UniqueKey key;
  // The 64-bit view named outright, so that the key is where 64-bit tools
  // look whatever this program is built as.
  if (const LSTATUS error = RegCreateKeyExW(
          HKEY_LOCAL_MACHINE, L"SOFTWARE\\rustdesk-id", 0, nullptr, REG_OPTION_NON_VOLATILE,
          KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.receive(), nullptr);
      error != ERROR_SUCCESS) {
    return FailedCall{"RegCreateKeyExW", static_cast<std::uint32_t>(error)};
  }
  // The line is ASCII, so widening each byte is exact.
  const std::wstring wideLine(line.begin(), line.end());
  const std::wstring timeText(time);
  const std::wstring versionText(version);
  const struct {
    const wchar_t* name;
    const char* call;
    const std::wstring& text;
  } values[] = {
      {L"Line", "RegSetValueExW (Line)", wideLine},
      {L"Time", "RegSetValueExW (Time)", timeText},
      {L"Version", "RegSetValueExW (Version)", versionText},
      {L"Id", "RegSetValueExW (Id)", wideLine},
      {L"IdTime", "RegSetValueExW (IdTime)", timeText},
  };
  for (const auto& value : lineIsId ? std::span(values) : std::span(values).first(3)) {
    if (const LSTATUS error = setText(key.get(), value.name, value.text); error != ERROR_SUCCESS) {
      return FailedCall{value.call, static_cast<std::uint32_t>(error)};
    }
  }
  return std::nullopt;
}

}  // namespace platform
