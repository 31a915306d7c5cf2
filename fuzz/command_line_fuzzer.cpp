// Fuzzes quoteArgument and buildCommandLine: a command line built from one to
// four arguments must parse back into exactly those arguments.
//
// The parser follows the Microsoft C runtime (and CommandLineToArgvW) for the
// arguments after the first. The first, the program name, is read by simpler
// rules with no backslash escapes, which quoteArgument does not aim at; and a
// real program name is a file's path. So the program name given here carries
// no double quote and does not end in a backslash, and is then checked too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "fuzz_input.h"

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::vector<std::wstring> parseCommandLine(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  std::size_t i = 0;

  // The program name: a double quote only switches quoting on or off.
  std::wstring name;
  bool quoted = false;
  for (; i < line.size() && (quoted || !isBlank(line[i])); ++i) {
    if (line[i] == L'"') {
      quoted = !quoted;
    } else {
      name += line[i];
    }
  }
  arguments.push_back(name);

  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::wstring argument;
    quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        // 2n backslashes and a quote: n backslashes, and the quote switches
        // quoting; 2n + 1: n backslashes and a literal quote.
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument += L'"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          // Two quotes inside quotes: one literal quote, still quoted (the
          // C runtime since 2008).
          argument += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      // Backslashes anywhere else are plain.
      argument.append(backslashes, L'\\');
      if (i < line.size() && (quoted || !isBlank(line[i]))) argument += line[i++];
    }
    arguments.push_back(argument);
  }
  return arguments;
}

std::wstring asProgramName(std::wstring_view text) {
  std::wstring name;
  for (wchar_t c : text) {
    if (c != L'"') name += c;
  }
  while (!name.empty() && name.back() == L'\\') name.pop_back();
  return name;
}

std::wstring build(const std::vector<std::wstring>& a) {
  switch (a.size()) {
    case 1:
      return buildCommandLine({a[0]});
    case 2:
      return buildCommandLine({a[0], a[1]});
    case 3:
      return buildCommandLine({a[0], a[1], a[2]});
    default:
      return buildCommandLine({a[0], a[1], a[2], a[3]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NUL ends a command line, so it separates the arguments here and is in
  // none of them.
  const std::wstring units = utf16Units(data, size);
  std::vector<std::wstring> arguments;
  for (std::wstring_view piece : splitInto(units, L'\0', 4)) arguments.emplace_back(piece);
  if (const std::size_t nul = arguments.back().find(L'\0'); nul != std::wstring::npos) {
    arguments.back().resize(nul);
  }
  arguments.front() = asProgramName(arguments.front());

  if (parseCommandLine(build(arguments)) != arguments) std::abort();
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring alone = L"x " + quoteArgument(arguments[i]);
    if (parseCommandLine(alone) != std::vector<std::wstring>{L"x", arguments[i]}) std::abort();
  }
  return 0;
}
