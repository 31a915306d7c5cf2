// The run of the application with the reading of its standard output handed
// in, so that a test can make a read fail on a real child.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/unique_handle_win32.h"

namespace platform {

// Reads a pipe to its end as drainPipe() does, giving back 0 or the error of
// the read that failed.
using PipeDrainer = DWORD (*)(UniqueHandle pipe, std::span<char> buffer, ChunkSink sink);

// runHidden(), reading standard output with `drainOutput`; standard error
// is still read with drainPipe().
RunOutcome runHidden(const std::wstring& program,
                     std::initializer_list<std::wstring_view> arguments, ChunkSink output,
                     PipeDrainer drainOutput);

}  // namespace platform
