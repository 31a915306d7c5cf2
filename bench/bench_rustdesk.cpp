// A stand-in for the RustDesk application, for the benchmarks only. Like the
// real one it is a GUI-subsystem program. It is set up through environment
// variables, which reach it through whichever program started it:
//
//   BENCH_ID       a line written to stdout in one write, line feed added
//   BENCH_FILL     a byte count N: N blanks to stdout and N more to stderr,
//                  both pipes written at once from two threads, in large
//                  writes, as fast as the reader takes them. Blanks, so that
//                  the reporter has to look at every byte it reads (all white
//                  space, its answer is INVALID_ID).
//
// It exits with status 0 when every write succeeded, 1 otherwise.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/unique_handle_win32.h"

namespace {

constexpr DWORD kWriteSize = 1 << 20;

bool writeAll(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr)) return false;
    data += written;
    size -= written;
  }
  return true;
}

struct Fill {
  HANDLE handle;
  unsigned long long bytes;
  const std::vector<char>* block;
};

DWORD WINAPI fill(void* argument) {
  const Fill& job = *static_cast<const Fill*>(argument);
  for (unsigned long long left = job.bytes; left > 0;) {
    const std::size_t size = left < job.block->size() ? left : job.block->size();
    if (!writeAll(job.handle, job.block->data(), size)) return 1;
    left -= size;
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  bool ok = true;

  const std::wstring id = platform::environmentValue(L"BENCH_ID");
  if (!id.empty()) {
    const std::string line = std::string(id.begin(), id.end()) + "\n";  // ASCII
    ok = writeAll(output, line.data(), line.size());
  }

  const std::wstring fillBytes = platform::environmentValue(L"BENCH_FILL");
  if (!fillBytes.empty()) {
    const std::vector<char> block(kWriteSize, ' ');
    const unsigned long long bytes = std::wcstoull(fillBytes.c_str(), nullptr, 10);
    Fill errorJob{error, bytes, &block};
    Fill outputJob{output, bytes, &block};
    const platform::UniqueHandle errorWriter(CreateThread(nullptr, 0, fill, &errorJob, 0, nullptr));
    if (!errorWriter) return 1;
    ok = fill(&outputJob) == 0 && ok;
    DWORD errorResult = 1;
    ok = WaitForSingleObject(errorWriter.get(), INFINITE) == WAIT_OBJECT_0 &&
         GetExitCodeThread(errorWriter.get(), &errorResult) && errorResult == 0 && ok;
  }
  return ok ? 0 : 1;
}
