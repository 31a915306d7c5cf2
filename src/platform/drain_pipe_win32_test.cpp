#include "platform/drain_pipe_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::drainPipe;
using platform::UniqueHandle;

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

Pipe makePipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  return {UniqueHandle(read), UniqueHandle(write)};
}

// Writes its pieces to a pipe, then keeps writing blocks until a write fails
// when `untilFailure` is set; closes its end when done.
struct Writer {
  UniqueHandle pipe;
  std::vector<std::string> pieces;
  bool untilFailure = false;
  DWORD error = 0;
};

DWORD WINAPI write(void* context) {
  Writer& writer = *static_cast<Writer*>(context);
  DWORD written = 0;
  for (const std::string& piece : writer.pieces) {
    WriteFile(writer.pipe.get(), piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr);
  }
  const std::string block(64 * 1024, 'e');
  while (writer.untilFailure) {
    if (!WriteFile(writer.pipe.get(), block.data(), static_cast<DWORD>(block.size()), &written,
                   nullptr)) {
      writer.error = GetLastError();
      break;
    }
  }
  writer.pipe.reset();
  return 0;
}

UniqueHandle startWriter(Writer& writer) {
  UniqueHandle thread(CreateThread(nullptr, 0, write, &writer, 0, nullptr));
  EXPECT_TRUE(thread);
  return thread;
}

TEST(DrainPipe, HandsOverEveryByteInOrderUntilTheEnd) {
  Pipe pipe = makePipe();
  // More than the buffer, and pieces of every size, a zero-length write among them.
  Writer writer{std::move(pipe.write),
                {"1234", "", std::string(300 * 1000, 'a'), "5", std::string(70 * 1000, 'b')}};
  const UniqueHandle thread = startWriter(writer);
  std::string expected;
  for (const std::string& piece : writer.pieces) expected += piece;

  std::vector<char> buffer(100 * 1000);
  std::string received;
  const auto keep = [&received](std::string_view chunk) noexcept { received += chunk; };
  EXPECT_EQ(drainPipe(std::move(pipe.read), buffer, keep), 0u);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  WaitForSingleObject(thread.get(), INFINITE);
}

TEST(DrainPipe, ClosesThePipeWhenAReadFailsSoTheWriterIsNotLeftBlocked) {
  // The only handle to the reading end lacks read access, so every read
  // fails. Unless it is closed then, the writer fills the pipe and waits for
  // good.
  Pipe pipe = makePipe();
  HANDLE unreadable = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pipe.read.get(), GetCurrentProcess(),
                              &unreadable, SYNCHRONIZE | FILE_READ_ATTRIBUTES, FALSE, 0));
  pipe.read.reset();
  Writer writer{std::move(pipe.write), {}, true};
  const UniqueHandle thread = startWriter(writer);

  std::vector<char> buffer(4096);
  const auto fail = [](std::string_view) noexcept { ADD_FAILURE() << "nothing is read"; };
  EXPECT_EQ(drainPipe(UniqueHandle(unreadable), buffer, fail), DWORD{ERROR_ACCESS_DENIED});
  // A guard against a hang, not a time goal.
  ASSERT_EQ(WaitForSingleObject(thread.get(), 60 * 1000), WAIT_OBJECT_0)
      << "the writer is still blocked";
  // No reader left: ERROR_NO_DATA on Windows, ERROR_BROKEN_PIPE under Wine.
  EXPECT_NE(writer.error, 0u);
}

}  // namespace
