// Trimming of Unicode white space from UTF-8 text.
#pragma once

#include <string_view>

// Drops leading and trailing characters with the Unicode White_Space property.
// A byte that is not part of valid UTF-8 is not white space and stops the trim
// on its side; white space inside the text stays.
std::string_view trimWhiteSpace(std::string_view utf8);
