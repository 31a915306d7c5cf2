// What draining costs at best: starts RustDesk's stand-in as the reporter
// does, reads both of its pipes to their end at once with large reads into
// a buffer per pipe, and throws the bytes away. Prints the number of bytes
// that came through stdout.
//
// Given KEEP_BYTES, it keeps stdout instead, in one range committed up front
// for that many bytes: the least that holding the text in memory can cost.
//
// Usage: drain_and_drop PROGRAM [READ_SIZE [PIPE_SIZE [KEEP_BYTES]]]
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "start_hidden_win32.h"

namespace {

struct Drain {
  HANDLE pipe;
  DWORD readSize;
  unsigned long long keepBytes = 0;  // 0: drop the bytes
  unsigned long long bytes = 0;
  bool ok = false;
};

DWORD WINAPI drain(void* argument) {
  Drain& job = *static_cast<Drain*>(argument);
  // Room for one read more than is kept, so that the last read always fits.
  const unsigned long long size = job.keepBytes + job.readSize;
  auto buffer = static_cast<char*>(
      VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (buffer == nullptr) return 1;
  for (;;) {
    char* target = buffer;
    DWORD wanted = job.readSize;
    if (job.keepBytes > 0) {
      if (job.bytes > job.keepBytes) break;  // more than announced: ok stays false
      target += job.bytes;
    }
    DWORD received = 0;
    if (!ReadFile(job.pipe, target, wanted, &received, nullptr)) {
      job.ok = GetLastError() == ERROR_BROKEN_PIPE;
      break;
    }
    job.bytes += received;
  }
  VirtualFree(buffer, 0, MEM_RELEASE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const DWORD readSize = argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 1 << 20;
  const DWORD pipeSize = argc > 3 ? std::wcstoul(argv[3], nullptr, 10) : 0;
  const unsigned long long keepBytes = argc > 4 ? std::wcstoull(argv[4], nullptr, 10) : 0;
  const std::optional<HiddenChild> child = startHidden(argv[1], pipeSize);
  if (!child) return 1;

  Drain error{child->error.get(), readSize};
  Drain output{child->output.get(), readSize, keepBytes};
  const platform::UniqueHandle errorReader(CreateThread(nullptr, 0, drain, &error, 0, nullptr));
  if (!errorReader) return 1;
  drain(&output);
  DWORD exitCode = 1;
  if (WaitForSingleObject(errorReader.get(), INFINITE) != WAIT_OBJECT_0 ||
      WaitForSingleObject(child->process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child->process.get(), &exitCode) || exitCode != 0 || !output.ok ||
      !error.ok) {
    return 1;
  }
  std::printf("%llu\n", output.bytes);
  return 0;
}
