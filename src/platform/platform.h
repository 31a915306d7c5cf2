// The few operating-system services the reporter needs. Each has one Windows
// implementation in a *_win32.cpp file beside this header; tests link the
// logic above against stand-ins instead. Failures come back as plain values,
// never as exceptions.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/captured_output.h"

namespace platform {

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
// end. Gives back what it wrote to standard output, or no value when it could
// not be started, exited with a status other than 0, or a read failed
// (running out of memory for the text is one). Standard error is read and
// dropped.
std::optional<CapturedOutput> runHiddenAndCapture(
    const std::wstring& program, std::initializer_list<std::wstring_view> arguments);

// Writes `text` and a line feed to standard output in one write. Failures are
// ignored: there is nowhere left to report them.
void writeLine(std::string_view text);

}  // namespace platform
