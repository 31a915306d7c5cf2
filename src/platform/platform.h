// The few operating-system services the reporter needs. Each has one Windows
// implementation in a *_win32.cpp file beside this header; tests link the
// logic above against stand-ins instead. Failures come back as plain values,
// never as exceptions.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "run_outcome.h"

namespace platform {

// Refers to a callable of the caller's that takes each piece of output as it
// is read. Making or copying one allocates nothing; the callable must
// outlive it, and must not throw (a piece is handed over from a read loop
// that has a child process and a thread to see to).
class ChunkSink {
 public:
  // Implicit, like a function reference; never taken for the copy constructor.
  template <typename Take,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<Take>, ChunkSink>>>
  ChunkSink(Take&& take) noexcept
      : target_(const_cast<void*>(static_cast<const void*>(std::addressof(take)))),
        take_([](void* target, std::string_view chunk) noexcept {
          (*static_cast<std::remove_reference_t<Take>*>(target))(chunk);
        }) {}

  void operator()(std::string_view chunk) const noexcept { take_(target_, chunk); }

 private:
  void* target_;
  void (*take_)(void*, std::string_view) noexcept;
};

// Makes Windows fail at once, without a dialog, where it would otherwise wait
// for a user that an unattended run does not have: a missing DLL, a damaged
// image, a crash. The application started later inherits the setting.
void avoidErrorDialogs();

// The value of an environment variable, exactly as the system holds it (UTF-16
// code units, not always well formed). An unset variable gives "".
std::wstring environmentValue(const wchar_t* name);

// Whether the entry at `path` is a directory, following symbolic links and
// junctions; any other reparse point (an app execution alias, a cloud
// placeholder) is described by its own attributes. No value when the query
// fails (missing entry, dangling link, access denied, malformed path).
std::optional<bool> isDirectory(const std::wstring& path);

// Starts `program` with `arguments` (the first being the name the program sees
// for itself) in a hidden window, with standard input from NUL, and waits until
// it has exited and both its standard output and standard error are at their
// end. Each piece of standard output goes to `output` as it is read, and
// nothing of it is kept here; standard error is read and dropped. Everything
// the run needs is set up before the program starts, so nothing is allocated
// while it runs. Gives back which step failed, or the exit status.
RunOutcome runHidden(const std::wstring& program,
                     std::initializer_list<std::wstring_view> arguments, ChunkSink output);

// Writes `text` and a line feed to standard output, in one write where the
// system takes it whole, without allocating. Failures are ignored: there is
// nowhere left to report them.
void writeLine(std::string_view text);

// Hands `line` to a debugger, or to DebugView, for an administrator to see.
// It costs nothing when none listens, and never reaches stdout or stderr.
void tellDebugger(const wchar_t* line);

}  // namespace platform
