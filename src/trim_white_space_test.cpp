#include "trim_white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every character with the White_Space property, as UTF-8.
const char* const kWhiteSpace[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterOnBothSides) {
  for (const std::string space : kWhiteSpace) {
    EXPECT_EQ(trimWhiteSpace(space + "123456" + space + space), "123456")
        << testing::PrintToString(space);
    EXPECT_EQ(trimWhiteSpace(space), "") << testing::PrintToString(space);
  }
}

struct TrimCase {
  std::string text;
  std::string expected;
};

const std::string kNoBreakSpace = "\xC2\xA0";
const std::string kByteOrderMark = "\xEF\xBB\xBF";
const std::string kZeroWidthSpace = "\xE2\x80\x8B";
const std::string kEnQuad = "\xE2\x80\x80";  // U+2000
const std::string kNul(1, '\0');

const TrimCase kTrimCases[] = {
    {"", ""},
    {"123456789\r\n", "123456789"},
    {" \t" + kNoBreakSpace + "123456789" + kNoBreakSpace + " \r\n", "123456789"},
    {"123 456 789", "123 456 789"},
    {"  123\n456  ", "123\n456"},
    // Not White_Space.
    {kByteOrderMark + "123456", kByteOrderMark + "123456"},
    {"123456" + kZeroWidthSpace, "123456" + kZeroWidthSpace},
    {"123456" + kNul, "123456" + kNul},
    // Invalid UTF-8 is not white space and shields what lies beyond it.
    {" \xFF 123456 \xFF ", "\xFF 123456 \xFF"},
    {"\x85 123456", "\x85 123456"},          // U+0085's second byte alone
    {"\xC2 123456", "\xC2 123456"},          // its first byte alone
    {"123456 \xE2\x80", "123456 \xE2\x80"},  // U+2000 cut short
    {"\xC0\xA0 123456", "\xC0\xA0 123456"},  // an overlong blank
    {"\xE0\x80\xA0 123456", "\xE0\x80\xA0 123456"},
    // A stray lead byte before white space does not take it in.
    {"123456\xE2 ", "123456\xE2"},
    {"123456\xF0" + kEnQuad, "123456\xF0"},
};

TEST(TrimWhiteSpace, StopsAtAnythingElse) {
  for (const TrimCase& c : kTrimCases) {
    EXPECT_EQ(trimWhiteSpace(c.text), c.expected) << testing::PrintToString(c.text);
  }
}

}  // namespace
