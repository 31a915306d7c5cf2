// Starting the stand-in the way the reporter starts RustDesk, for the
// benchmark's own baselines.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/unique_handle_win32.h"

struct HiddenChild {
  platform::UniqueHandle process;
  platform::UniqueHandle output;  // the reading end of its stdout
  platform::UniqueHandle error;   // the reading end of its stderr
};

// Starts `program` with `--get-id` in a hidden window, standard input from
// NUL and standard output and error each into an anonymous pipe of
// `pipeSize` bytes (0: the system's choice). No value when that fails.
std::optional<HiddenChild> startHidden(const std::wstring& program, DWORD pipeSize);
