// The least a program can do to run RustDesk's stand-in as the reporter does:
// start it hidden with the same standard handles and wait until it exits,
// reading nothing. Prints the stand-in's exit status.
// Usage: start_and_wait PROGRAM
#include <windows.h>

#include <cstdio>

#include "start_hidden_win32.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const std::optional<HiddenChild> child = startHidden(argv[1], 0);
  DWORD exitCode = 0;
  if (!child || WaitForSingleObject(child->process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child->process.get(), &exitCode)) {
    return 1;
  }
  std::printf("%lu\n", exitCode);
  return 0;
}
