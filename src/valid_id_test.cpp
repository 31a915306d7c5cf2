/*
 * Runs isValidId over a table of texts and compares each verdict with the expected one.
 */
#include "valid_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct IdCase {
  // A std::string, so that a case can hold a NUL: "123456\0" with length 7 would shrink to the
  // valid "123456" as a C string.
  std::string text;
  bool valid;
};

// The non-ASCII digit rows are 12 bytes each, so a byte count alone would not reject them.
const IdCase kIdCases[] = {
    {"123456", true},
    {"123456789", true},
    {"123456789012", true},
    {"000000123", true},
    {"", false},
    {"12345", false},
    {"1234567890123", false},
    {"123 456 789", false},
    {"123456789\n987654321", false},
    {"123456789\n", false},
    {"+123456789", false},
    {"-123456789", false},
    {"12345678.9", false},
    {"0x12345678", false},
    {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6", false},  // Arabic-Indic ١٢٣٤٥٦
    {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94", false},  // full-width １２３４
    {std::string("\xEF\xBB\xBF") + "123456", false},              // byte-order mark
    {std::string("123456\0", 7), false},
    {"12345a", false},
    {"/23456", false},  // the characters either side of '0' and '9'
    {"12345:", false},
};

TEST(IsValidId, AcceptsSixToTwelveAsciiDigitsOnly) {
  for (const IdCase& c : kIdCases) {
    EXPECT_EQ(isValidId(c.text), c.valid) << testing::PrintToString(c.text);
  }
}

}  // namespace
