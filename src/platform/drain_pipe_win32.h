// Reading a pipe to its end through a buffer set up beforehand.
#pragma once

#include <windows.h>

#include <span>

#include "platform/platform.h"
#include "platform/unique_handle_win32.h"

namespace platform {

// Reads `pipe` to its end through `buffer`, handing each piece to `sink`.
// Gives back 0 at the end of the pipe, or the error of the read that failed.
// The pipe is closed as it returns, so after a failed read a writer on the
// other end gets an error instead of waiting for good on a reader that has
// stopped.
DWORD drainPipe(UniqueHandle pipe, std::span<char> buffer, ChunkSink sink);

}  // namespace platform
