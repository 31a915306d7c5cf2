#include "platform/drain_pipe_win32.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace platform {
namespace {

// Reads start at 64 KiB and double while they come back full. Large reads
// take a pipe's bytes in fewer round trips (under Wine, each one through its
// server), but Wine touches every page of a read's buffer before reading,
// and touching fresh pages costs: a program that prints only its ID should
// not pay for a megabyte.
constexpr std::size_t kFirstRead = 64 * 1024;

}  // namespace

DWORD drainPipe(UniqueHandle pipe, std::span<char> buffer, ChunkSink sink) {
  const UniqueHandle owned = std::move(pipe);
  for (std::size_t readSize = std::min(kFirstRead, buffer.size());;) {
    const auto wanted = static_cast<DWORD>(readSize);
    DWORD received = 0;
    if (!ReadFile(owned.get(), buffer.data(), wanted, &received, nullptr)) {
      // An anonymous pipe reports its end as ERROR_BROKEN_PIPE, and only once
      // every write end is closed: the child's, its own children's, and ours.
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) return 0;
      return error != 0 ? error : ERROR_READ_FAULT;  // a failure is never taken for the end
    }
    // A read of 0 bytes is a zero-length write by the child, not the end.
    if (received > 0) sink(std::string_view(buffer.data(), received));
    if (received == wanted) readSize = std::min(2 * readSize, buffer.size());
  }
}

}  // namespace platform
