// Building a Windows command line from separate arguments.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Quotes one argument so that the usual parsers (CommandLineToArgvW, the C
// runtime) give it back unchanged: blanks and tabs put it in double quotes,
// a double quote gets a backslash, and backslashes are doubled only before a
// double quote or the closing quote. An empty argument becomes "".
std::wstring quoteArgument(std::wstring_view argument);

// Quotes each argument and joins them with one blank.
std::wstring buildCommandLine(std::initializer_list<std::wstring_view> arguments);
