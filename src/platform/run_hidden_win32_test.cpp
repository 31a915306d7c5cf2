// The run, on the stand-in for the application, with a read of its standard
// output made to fail.
#include "platform/run_hidden_win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "id_reader.h"
#include "reporter_run_win32.h"
#include "result_line.h"

namespace {

namespace fs = std::filesystem;

using platform::ChunkSink;
using platform::UniqueHandle;

constexpr DWORD kReadError = ERROR_NETNAME_DELETED;

// Hands over what the pipe holds up to the end of the first line, then fails
// as a read cut short by the system would. The pipe is closed as it returns.
DWORD readALineThenFail(UniqueHandle pipe, std::span<char> buffer, ChunkSink sink) {
  for (;;) {
    DWORD received = 0;
    if (!ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &received,
                  nullptr)) {
      ADD_FAILURE() << "the output ended before its first line: error " << GetLastError();
      return ERROR_BROKEN_PIPE;
    }
    const std::string_view piece(buffer.data(), received);
    sink(piece);
    if (piece.find('\n') != std::string_view::npos) return kReadError;
  }
}

// Sets the stand-in's variables in this process's environment, which the run
// passes on, and takes them out again.
class StandInSettings {
 public:
  explicit StandInSettings(std::initializer_list<std::pair<const wchar_t*, std::wstring>> settings)
      : settings_(settings) {
    for (const auto& [name, value] : settings_) SetEnvironmentVariableW(name, value.c_str());
  }
  StandInSettings(const StandInSettings&) = delete;
  StandInSettings& operator=(const StandInSettings&) = delete;
  ~StandInSettings() {
    for (const auto& [name, value] : settings_) SetEnvironmentVariableW(name, nullptr);
  }

 private:
  std::vector<std::pair<const wchar_t*, std::wstring>> settings_;
};

TEST(RunHidden, FailsOnAFailedReadOfTheOutputAndStillWaitsForTheChild) {
  // The ID arrives, then the read fails while the child goes on running for
  // half a second; the note it leaves as it exits shows it was waited for.
  const fs::path folder = makeTestFolder(L"rustdesk id run");
  const fs::path note = folder / L"exited";
  const StandInSettings settings{{L"FAKE_RUSTDESK_STDOUT", L"3132333435363738390a"},
                                 {L"FAKE_RUSTDESK_LINGER", L"500"},
                                 {L"FAKE_RUSTDESK_EXIT_NOTE", note.wstring()}};
  const std::wstring program = (programFolder() / L"fake_rustdesk.exe").wstring();
  IdReader reader;
  const RunOutcome outcome = platform::runHidden(
      program, {program, L"--get-id"},
      [&reader](std::string_view chunk) noexcept { feed(reader, chunk); }, readALineThenFail);

  EXPECT_STREQ(outcome.failedStep, "ReadFile (standard output)");
  EXPECT_EQ(outcome.code, kReadError);
  EXPECT_TRUE(fs::exists(note)) << "the run ended before the child";
  EXPECT_EQ(idOf(reader), "123456789");
  EXPECT_EQ(resultLine(outcome, reader), std::string_view("ID_READ_FAILED"));
  fs::remove_all(folder);
}

}  // namespace
