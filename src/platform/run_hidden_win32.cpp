#include <windows.h>

#include <array>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "command_line.h"
#include "platform/drain_pipe_win32.h"
#include "platform/platform.h"
#include "platform/run_hidden_win32.h"
#include "platform/unique_handle_win32.h"

namespace platform {
namespace {

// The largest read, and the size of each pipe's buffer. At 1 MiB the reads
// keep up with the fastest writer; larger ones only add to the memory in use.
constexpr std::size_t kReadBuffer = 1024 * 1024;

RunOutcome failed(const char* step) { return {step, GetLastError()}; }

struct Pipe {
  UniqueHandle read;   // ours
  UniqueHandle write;  // the child's
};

// Everything is created non-inheritable; only the three handles meant for
// the child are marked, and the handle list below limits inheritance to them.
bool makeInheritable(HANDLE handle) {
  return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
}

RunOutcome makeOutputPipe(Pipe& pipe) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return failed("CreatePipe");
  pipe = {UniqueHandle(read), UniqueHandle(write)};
  if (!makeInheritable(pipe.write.get())) return failed("SetHandleInformation");
  return {};
}

RunOutcome openNullInput(UniqueHandle& input) {
  input = UniqueHandle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  if (!input) return failed("CreateFileW (NUL)");
  if (!makeInheritable(input.get())) return failed("SetHandleInformation");
  return {};
}

// Owns an attribute list that names the only handles the child may inherit.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }

  RunOutcome build(std::array<HANDLE, 3> handles) {
    handles_ = handles;
    SIZE_T size = 0;
    // Fails by design with ERROR_INSUFFICIENT_BUFFER, reporting the size.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return failed("InitializeProcThreadAttributeList");
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   sizeof(handles_), nullptr, nullptr)) {
      return failed("UpdateProcThreadAttribute");
    }
    return {};
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::array<HANDLE, 3> handles_{};  // the list points into this
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The reader of the child's stderr, on a thread of its own. It owns the read
// end, so that a failed read closes it at once: the child's next write then
// fails instead of blocking for good on a full pipe.
struct ErrorReader {
  UniqueHandle pipe;
  DWORD error = 0;
  char buffer[kReadBuffer];
};

// All the memory a run reads into, in one block outside any stack frame, the
// stderr reader's state included: should the reader's thread fail to resume,
// or the wait for it fail, the block is left to the process's end, and the
// reader, which may still run, never writes to memory that has gone.
// Committed at once but not touched, so a run that prints only its ID uses
// no more of it than its reads reach.
struct RunMemory {
  char output[kReadBuffer];
  ErrorReader errors;
};

struct RunMemoryDeleter {
  void operator()(RunMemory* memory) const {
    memory->~RunMemory();
    VirtualFree(memory, 0, MEM_RELEASE);
  }
};

DWORD WINAPI readAndDropErrors(void* context) {
  ErrorReader& reader = *static_cast<ErrorReader*>(context);
  const auto drop = [](std::string_view) noexcept {};
  reader.error = drainPipe(std::move(reader.pipe), reader.buffer, drop);
  return 0;
}

}  // namespace

RunOutcome runHidden(const std::wstring& program,
                     std::initializer_list<std::wstring_view> arguments, ChunkSink output) {
  return runHidden(program, arguments, output, drainPipe);
}

RunOutcome runHidden(const std::wstring& program,
                     std::initializer_list<std::wstring_view> arguments, ChunkSink output,
                     PipeDrainer drainOutput) {
  std::wstring commandLine = buildCommandLine(arguments);
  void* const block =
      VirtualAlloc(nullptr, sizeof(RunMemory), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) return failed("VirtualAlloc");
  std::unique_ptr<RunMemory, RunMemoryDeleter> memory(new (block) RunMemory);

  Pipe outputPipe;
  Pipe errorPipe;
  UniqueHandle input;
  for (const RunOutcome& step :
       {makeOutputPipe(outputPipe), makeOutputPipe(errorPipe), openNullInput(input)}) {
    if (!succeeded(step)) return step;
  }
  InheritedHandles inherited;
  if (const RunOutcome step =
          inherited.build({input.get(), outputPipe.write.get(), errorPipe.write.get()});
      !succeeded(step)) {
    return step;
  }

  // The stderr reader is made now, so that nothing is left to allocate once
  // the child runs, but held until then: a thread's start costs Wine a few
  // milliseconds, which then pass while the child starts.
  ErrorReader& errorReader = memory->errors;
  errorReader.pipe = std::move(errorPipe.read);
  const UniqueHandle errorThread(
      CreateThread(nullptr, 0, readAndDropErrors, &errorReader, CREATE_SUSPENDED, nullptr));
  if (!errorThread) return failed("CreateThread");

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  // The application is a GUI program: with no console to inherit, these
  // handles are its only standard streams.
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = outputPipe.write.get();
  startup.StartupInfo.hStdError = errorPipe.write.get();
  startup.lpAttributeList = inherited.get();
  PROCESS_INFORMATION created{};
  // The program is named outright, so no search path or added extension is
  // involved; the command line only tells it its arguments. The error mode
  // set by avoidErrorDialogs() passes to the child, as no
  // CREATE_DEFAULT_ERROR_MODE is given.
  const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                      &startup.StartupInfo, &created) != 0;
  RunOutcome outcome = started ? RunOutcome{} : failed("CreateProcessW");
  const UniqueHandle process(created.hProcess);
  const UniqueHandle primaryThread(created.hThread);  // not needed
  // Our copies of the child's ends go at once: otherwise the pipes would
  // never reach their end, since we would still hold a writer ourselves.
  input.reset();
  outputPipe.write.reset();
  errorPipe.write.reset();

  // Both pipes are drained at the same time, so that a child filling one of
  // them never stalls while we wait on the other. (Had the child not
  // started, the reader finds its pipe at the end at once.)
  const bool readerRuns = ResumeThread(errorThread.get()) != static_cast<DWORD>(-1);
  if (!readerRuns && started) outcome = failed("ResumeThread");
  // A failed read closes its pipe, so the child's further writes fail at
  // once instead of blocking.
  if (readerRuns && started) {
    if (const DWORD error =
            drainOutput(std::move(outputPipe.read), {memory->output, kReadBuffer}, output)) {
      outcome = {"ReadFile (standard output)", error};
    }
  }
  outputPipe.read.reset();
  if (!readerRuns) {
    // The reader never ran, so its pipe goes here: with both read ends
    // closed, the child's writes fail instead of blocking while it is waited
    // for.
    errorReader.pipe.reset();
    // Still suspended, it holds a pointer into the run's memory, so that
    // memory stays to the process's end, as after a failed wait below.
    memory.release();
  } else if (WaitForSingleObject(errorThread.get(), INFINITE) != WAIT_OBJECT_0) {
    // With no time limit this wait fails only on a handle gone bad. The
    // reader may still run, so what it uses stays to the process's end.
    const RunOutcome waitFailed = failed("WaitForSingleObject (stderr reader)");
    memory.release();
    return waitFailed;
  }
  if (!started) return outcome;
  if (succeeded(outcome) && errorReader.error != 0) {
    outcome = {"ReadFile (standard error)", errorReader.error};
  }
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
    return failed("WaitForSingleObject");
  }
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.get(), &exitCode)) return failed("GetExitCodeProcess");
  if (succeeded(outcome)) outcome.code = exitCode;
  return outcome;
}

}  // namespace platform
