// Trimming of Unicode white space from UTF-8 text.
#pragma once

#include <array>
#include <string_view>

// The UTF-8 encodings of every White_Space character. UTF-8 is
// self-synchronising and none of these starts with a continuation byte, so a
// match at either end of the text is a whole, validly encoded character; and
// none is the start of another, so a match never needs a longer look.
inline constexpr std::array<std::string_view, 25> kWhiteSpaceUtf8 = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",      // U+0085 next line
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE1\x9A\x80",  // U+1680 ogham space mark
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",  // U+2000 to U+200A
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xE2\x80\xAF",  // U+202F narrow no-break space
    "\xE2\x81\x9F",  // U+205F medium mathematical space
    "\xE3\x80\x80",  // U+3000 ideographic space
};

// Drops leading and trailing characters with the Unicode White_Space property.
// A byte that is not part of valid UTF-8 is not white space and stops the trim
// on its side; white space inside the text stays.
//
// The program does not call it: this, then isValidId, is the rule stated
// plainly, that IdReader (which judges the output as it arrives, and shares
// the list above) is checked against by its tests and its fuzz target.
std::string_view trimWhiteSpace(std::string_view utf8);
