// What Windows reads from rustdesk-id.exe and rustdesk-id-record.exe without
// running them: the version information that Explorer and PowerShell's
// VersionInfo show, the application manifest, and the recorder's message
// table, from which Event Viewer takes the texts of its events.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "reporter_run_win32.h"

namespace {

// Each program, by name, and what it says it does.
struct Program {
  const wchar_t* name;
  const wchar_t* description;
};

constexpr Program kPrograms[] = {
    {L"rustdesk-id", L"Reports the ID of the installed RustDesk application"},
    {L"rustdesk-id-record", L"Records the ID of the installed RustDesk application"},
};

std::filesystem::path file(const Program& program) {
  return programFolder() / (std::wstring(program.name) + L".exe");
}

std::vector<unsigned char> versionInfo(const Program& program) {
  const std::wstring path = file(program).wstring();
  DWORD ignored = 0;
  std::vector<unsigned char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
  if (info.empty() ||
      !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) {
    return {};
  }
  return info;
}

// A text value of the string table that the file's first translation names,
// which is the one Explorer and PowerShell show.
std::wstring versionText(const std::vector<unsigned char>& info, const wchar_t* name) {
  struct Translation {
    WORD language;
    WORD codePage;
  };
  void* translations = nullptr;
  UINT size = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translations, &size) ||
      size < sizeof(Translation)) {
    return L"(no translation)";
  }
  const auto* first = static_cast<const Translation*>(translations);
  wchar_t query[64];
  std::swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\%ls", first->language,
                first->codePage, name);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), query, &value, &length)) return L"(missing)";
  const auto* text = static_cast<const wchar_t*>(value);
  return std::wstring(text, wcsnlen(text, length));
}

void expectVersionInformation(const Program& program) {
  const std::vector<unsigned char> info = versionInfo(program);
  ASSERT_FALSE(info.empty()) << "no version resource";

  void* value = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &size));
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  constexpr WORD kVersion[] = {EXPECTED_VERSION_COMMAS};
  EXPECT_EQ(fixed.dwFileVersionMS, MAKELONG(kVersion[1], kVersion[0]));
  EXPECT_EQ(fixed.dwFileVersionLS, MAKELONG(kVersion[3], kVersion[2]));
  EXPECT_EQ(fixed.dwProductVersionMS, fixed.dwFileVersionMS);
  EXPECT_EQ(fixed.dwProductVersionLS, fixed.dwFileVersionLS);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed.dwFileFlags & fixed.dwFileFlagsMask, 0u)
      << "marked debug, pre-release or patched";

  // Detection rules compare a file version with a four-part value, some
  // reading the text and some the number: both must say the same.
  const std::wstring fileVersion = std::to_wstring(HIWORD(fixed.dwFileVersionMS)) + L"." +
                                   std::to_wstring(LOWORD(fixed.dwFileVersionMS)) + L"." +
                                   std::to_wstring(HIWORD(fixed.dwFileVersionLS)) + L"." +
                                   std::to_wstring(LOWORD(fixed.dwFileVersionLS));
  EXPECT_EQ(versionText(info, L"FileVersion"), fileVersion);
  EXPECT_EQ(versionText(info, L"FileVersion"), EXPECTED_FILE_VERSION);
  EXPECT_EQ(versionText(info, L"ProductVersion"), EXPECTED_VERSION);
  EXPECT_EQ(versionText(info, L"ProductName"), L"rustdesk-id");
  EXPECT_EQ(versionText(info, L"CompanyName"), L"rustdesk-id");
  EXPECT_EQ(versionText(info, L"InternalName"), program.name);
  EXPECT_EQ(versionText(info, L"OriginalFilename"), std::wstring(program.name) + L".exe");
  EXPECT_EQ(versionText(info, L"FileDescription"), program.description);
}

TEST(Executable, SaysWhatItIsInItsVersionInformation) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(program.name)));
    expectVersionInformation(program);
  }
}

std::string manifest(const Program& program) {
  const HMODULE module = LoadLibraryExW(file(program).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return {};
  std::string text;
  // Resource 1 is the one the loader reads for a program it starts.
  if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    if (const HGLOBAL loaded = LoadResource(module, found)) {
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return text;
}

void expectManifest(const Program& program) {
  const std::string text = manifest(program);
  ASSERT_FALSE(text.empty()) << "no manifest resource 1";

  for (
      const char* expected : {
          // The assembly's, in the four parts Windows documents (Wine takes three).
          R"(version=")" EXPECTED_MANIFEST_VERSION R"(")",
          R"(level="asInvoker")",
          R"(uiAccess="false")",
          R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)",  // Windows 7
          R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)",  // Windows 8
          R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)",  // Windows 8.1
          R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",  // Windows 10, 11
          R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
      }) {
    EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected;
  }

  // A manifest the system cannot read stops the program from starting at
  // all ("side-by-side configuration is incorrect"); building an activation
  // context from it is the same reading.
  const std::wstring path = file(program).wstring();
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(1);
  const HANDLE context = CreateActCtxW(&request);
  EXPECT_NE(context, INVALID_HANDLE_VALUE) << "rejected, error " << GetLastError();
  if (context != INVALID_HANDLE_VALUE) ReleaseActCtx(context);
}

TEST(Executable, CarriesAManifestThatWindowsAccepts) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(program.name)));
    expectManifest(program);
  }
}

struct MessageCase {
  DWORD id;
  const wchar_t* line;
  const wchar_t* text;
};

TEST(Executable, RecorderCarriesTheTextOfEachEvent) {
  // Event Viewer shows an event of the source rustdesk-id with the message
  // of the event's ID from the recorder's message table, the line as %1.
  // The events themselves are checked on Windows only
  // (Recorder.LogsTheLineAsAnEventOfItsKind): Wine's event log is a stub.
  const MessageCase cases[] = {
      {1, L"123456789", L"RustDesk ID: 123456789"},
      {2, L"RUSTDESK_NOT_FOUND",
       L"RUSTDESK_NOT_FOUND: RustDesk is not installed on this machine: there is no RustDesk.exe "
       L"in the RustDesk folder under Program Files, Program Files (x86) or the local application "
       L"data folder, so there is no ID to record."},
      {3, L"ID_READ_FAILED",
       L"ID_READ_FAILED: RustDesk was found, but its ID could not be read: RustDesk did not start, "
       L"or it failed or crashed while answering, or it did not answer within 2 minutes."},
      {4, L"INVALID_ID",
       L"INVALID_ID: RustDesk answered, but not with an ID (6 to 12 digits), also when asked again "
       L"a minute later. It may have been starting up or updating; the next run asks again."},
      {5, L"rustdesk-id-record: CreateThread failed with error 8",
       L"rustdesk-id-record: CreateThread failed with error 8. This is a failure of the recorder "
       L"itself, not of RustDesk: the run exits with status 1, and the next run tries again."},
  };
  const HMODULE module = LoadLibraryExW(file(kPrograms[1]).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_MESSAGETABLE), nullptr);
  for (const MessageCase& c : cases) {
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(c.line)};
    wchar_t* text = nullptr;
    // Language 0, as Event Viewer asks: the machine's language, else U.S.
    // English, which is the table's.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                           FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       module, c.id, 0, reinterpret_cast<wchar_t*>(&text), 0,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    std::wstring message(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
      message.pop_back();
    }
    EXPECT_EQ(message, c.text) << "message " << c.id << ", error " << GetLastError();
  }
  FreeLibrary(module);
}

}  // namespace
