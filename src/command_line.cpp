/*
 * Each argument is quoted on its own and appended to the line; quoteArgument holds back a run of
 * backslashes until the character after it shows how many to write.
 */
#include "command_line.h"

std::wstring quoteArgument(std::wstring_view argument) {
  const bool quoted = argument.empty() || argument.find_first_of(L" \t") != std::wstring_view::npos;
  std::wstring result;
  if (quoted) result += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a double quote.
    const std::size_t written = c == L'"' ? 2 * backslashes + 1 : backslashes;
    result.append(written, L'\\');
    result += c;
    backslashes = 0;
  }
  result.append(quoted ? 2 * backslashes : backslashes, L'\\');
  if (quoted) result += L'"';
  return result;
}

std::wstring buildCommandLine(std::initializer_list<std::wstring_view> arguments) {
  std::wstring line;
  for (std::wstring_view argument : arguments) {
    if (!line.empty()) line += L' ';
    line += quoteArgument(argument);
  }
  return line;
}
