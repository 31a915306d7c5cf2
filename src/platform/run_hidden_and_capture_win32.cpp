#include <windows.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "command_line.h"
#include "platform/platform.h"
#include "platform/unique_handle_win32.h"

namespace platform {
namespace {

// Bytes asked for in one read: few at first, more while reads come back
// full. Large reads take a pipe's bytes in fewer round trips (under Wine,
// each one through its server), but Wine touches every page of a read's
// buffer before reading, and touching fresh pages costs: a program that
// prints only its ID should not pay for a megabyte.
constexpr std::size_t kFirstRead = 64 * 1024;
constexpr std::size_t kLargestRead = 1024 * 1024;

struct Pipe {
  UniqueHandle read;   // ours
  UniqueHandle write;  // the child's
};

// Everything is created non-inheritable; only the three handles meant for
// the child are marked, and the handle list below limits inheritance to them.
bool makeInheritable(HANDLE handle) {
  return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
}

std::optional<Pipe> makeOutputPipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return std::nullopt;
  Pipe pipe{UniqueHandle(read), UniqueHandle(write)};
  if (!makeInheritable(pipe.write.get())) return std::nullopt;
  return pipe;
}

UniqueHandle openNullInput() {
  UniqueHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (input && !makeInheritable(input.get())) input.reset();
  return input;
}

// Owns an attribute list that names the only handles the child may inherit.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::array<HANDLE, 3> handles) : handles_(handles) {
    SIZE_T size = 0;
    // Fails by design with ERROR_INSUFFICIENT_BUFFER, reporting the size.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   sizeof(handles_), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(std::exchange(list_, nullptr));
    }
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }

  // Null when the list could not be built.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::array<HANDLE, 3> handles_;  // the list points into this
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

UniqueHandle startHidden(const std::wstring& program, std::wstring commandLine, HANDLE input,
                         HANDLE output, HANDLE error) {
  const InheritedHandles inherited({input, output, error});
  if (inherited.get() == nullptr) return {};

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  // The application is a GUI program: with no console to inherit, these
  // handles are its only standard streams.
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = error;
  startup.lpAttributeList = inherited.get();

  PROCESS_INFORMATION process{};
  // The program is named outright, so no search path or added extension is
  // involved; the command line only tells it its arguments.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &process)) {
    return {};
  }
  const UniqueHandle primaryThread(process.hThread);  // not needed
  return UniqueHandle(process.hProcess);
}

// Reads a pipe to its end straight into `text`'s room, keeping the bytes
// only when `keep` is set. Returns false on a read error or when there is no
// memory left to read into.
bool drain(HANDLE pipe, CapturedOutput& text, bool keep) {
  for (std::size_t readSize = kFirstRead;;) {
    const std::span<char> room = text.room(readSize);
    if (room.empty()) return false;
    const auto wanted = static_cast<DWORD>(std::min(room.size(), readSize));
    DWORD received = 0;
    if (!ReadFile(pipe, room.data(), wanted, &received, nullptr)) {
      // An anonymous pipe reports its end as ERROR_BROKEN_PIPE, and only once
      // every write end is closed: the child's, its own children's, and ours.
      return GetLastError() == ERROR_BROKEN_PIPE;
    }
    // A read of 0 bytes is a zero-length write by the child, not the end.
    if (keep) text.grow(received);
    if (received == wanted) readSize = std::min(2 * readSize, kLargestRead);
  }
}

DWORD WINAPI drainAndDrop(void* pipe) {
  CapturedOutput scratch(kLargestRead);  // the same room again for every read
  return drain(static_cast<HANDLE>(pipe), scratch, false) ? 0 : 1;
}

}  // namespace

std::optional<CapturedOutput> runHiddenAndCapture(
    const std::wstring& program, std::initializer_list<std::wstring_view> arguments) {
  std::optional<Pipe> output = makeOutputPipe();
  std::optional<Pipe> error = makeOutputPipe();
  UniqueHandle input = openNullInput();
  if (!output || !error || !input) return std::nullopt;

  const UniqueHandle process = startHidden(program, buildCommandLine(arguments), input.get(),
                                           output->write.get(), error->write.get());
  // Our copies of the child's ends go at once: otherwise the pipes would
  // never reach their end, since we would still hold a writer ourselves.
  input.reset();
  output->write.reset();
  error->write.reset();
  if (!process) return std::nullopt;

  // Both pipes are drained at the same time, so that a child filling one of
  // them never stalls while we wait on the other. If the thread cannot start,
  // returning closes our read ends and the child's writes fail instead of
  // blocking.
  const UniqueHandle errorReader(
      CreateThread(nullptr, 0, drainAndDrop, error->read.get(), 0, nullptr));
  if (!errorReader) return std::nullopt;

  CapturedOutput captured;
  const bool outputRead = drain(output->read.get(), captured, true);
  // Reading stopped early: close our end so that the child's further writes
  // fail at once instead of filling the pipe and blocking it for good.
  if (!outputRead) output->read.reset();

  DWORD errorResult = 1;
  const bool errorRead = WaitForSingleObject(errorReader.get(), INFINITE) == WAIT_OBJECT_0 &&
                         GetExitCodeThread(errorReader.get(), &errorResult) && errorResult == 0;
  DWORD exitCode = 1;
  const bool exitedCleanly = WaitForSingleObject(process.get(), INFINITE) == WAIT_OBJECT_0 &&
                             GetExitCodeProcess(process.get(), &exitCode) && exitCode == 0;
  if (!outputRead || !errorRead || !exitedCleanly) return std::nullopt;
  return captured;
}

}  // namespace platform
