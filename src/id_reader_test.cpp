#include "id_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trim_white_space.h"
#include "valid_id.h"

namespace {

// The rule as stated plainly: trim, then test the whole output.
std::optional<std::string_view> reference(std::string_view output) {
  const std::string_view trimmed = trimWhiteSpace(output);
  if (!isValidId(trimmed)) return std::nullopt;
  return trimmed;
}

std::optional<std::string> readInPieces(std::string_view output,
                                        const std::vector<std::size_t>& cuts) {
  IdReader reader;
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    feed(reader, output.substr(start, cut - start));
    start = cut;
  }
  feed(reader, output.substr(start));
  const std::optional<std::string_view> id = idOf(reader);
  if (!id) return std::nullopt;
  return std::string(*id);
}

// `n` ASCII blanks, all six of them in turn.
std::string blanks(std::size_t n) {
  std::string run;
  for (std::size_t i = 0; i < n; ++i) run += " \t\n\v\f\r"[i % 6];
  return run;
}

const std::string kNoBreakSpace = "\xC2\xA0";
const std::string kIdeographicSpace = "\xE3\x80\x80";
const std::string kLineSeparator = "\xE2\x80\xA8";
const std::string kByteOrderMark = "\xEF\xBB\xBF";
const std::string kZeroWidthSpace = "\xE2\x80\x8B";  // not White_Space

const std::string kOutputs[] = {
    "",
    "123456789",
    "123456789\r\n",
    "\n\n\t 000000123 \r\n",
    "123456",
    "12345",
    "123456789012",
    "1234567890123",
    " \t\v\f\r\n",
    kNoBreakSpace + "123456789" + kNoBreakSpace,
    kIdeographicSpace + kLineSeparator + "123456789" + kIdeographicSpace + "\xC2\x85",
    "\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F\xE1\x9A\x80" + std::string("654321"),
    "123 456 789",
    "123456789\nready\n",
    "+123456789",
    "123456789x",
    "x123456789",
    kByteOrderMark + "123456789",
    "123456789" + kZeroWidthSpace,
    std::string("123456789\0", 10),
    // Broken or cut-short white space, and the bytes of one used out of place.
    "\xC2" + std::string("123456789"),
    "123456789\xC2",
    "123456789\xE3\x80",
    "\xE3\x80\x80\x80" + std::string("123456789"),
    "\xA0" + std::string("123456789"),
    "123456789\xC2\xC2\xA0",
    "\xC0\xA0" + std::string("123456789"),  // an overlong blank
    "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96",  // full-width
    "\xE2\x80" + std::string("123456"),
    "123456\xE2\x80\xA8\xE2\x80",
    // Long runs of blanks, looked at many bytes at a time: ending just before,
    // at and just after the edges of words and vectors (each cut below moves
    // the edges too).
    blanks(7) + "123456789" + blanks(8),
    blanks(9) + "123456789" + blanks(15),
    blanks(16) + "123456789" + blanks(17),
    blanks(63) + "123456789" + blanks(64),
    blanks(65) + "123456789" + blanks(127),
    blanks(128) + "123456789" + blanks(129),
    std::string(100, ' ') + "123456789" + std::string(100, ' '),
    std::string(100, '\n') + "123456" + std::string(100, '\t'),
    blanks(64) + "1234567890123" + blanks(64),
    blanks(64) + "12345" + blanks(64),
    // White space of more than one byte inside them, across the edges.
    blanks(70) + kNoBreakSpace + blanks(60) + "123456789" + blanks(61) + kIdeographicSpace +
        blanks(5),
    blanks(63) + kNoBreakSpace + "123456789" + blanks(62) + kIdeographicSpace,
    blanks(15) + "\xC2\x85" + blanks(30) + kLineSeparator + blanks(17) + "123456789" + blanks(6) +
        "\xE1\x9A\x80" + blanks(70),
    // ...and one cut short, or broken, there.
    blanks(64) + "123456789" + blanks(64) + "\xE3\x80",
    blanks(64) + "\xE3\x80" + blanks(64) + "123456789",
    blanks(64) + "\xC2" + blanks(64) + "123456789",
};

// Bytes next to the blanks in value, or with a blank's low seven bits, that
// must end a run of them.
const char kNotBlanks[] = {'\0',   '\x08', '\x0E', '\x1F', '!',    '\x7F',
                           '\x80', '\x89', '\x8D', '\xA0', '\xFF', 'x'};

// The table, and each of those bytes in a run of blanks, before the ID and
// after it. The run is longer than the 64 bytes taken in one step on both
// sides, so that the cuts put the byte at every place within a step, and
// within a word.
std::vector<std::string> outputs() {
  std::vector<std::string> all(std::begin(kOutputs), std::end(kOutputs));
  for (char notBlank : kNotBlanks) {
    all.push_back(blanks(66) + notBlank + blanks(66) + "123456789");
    all.push_back("123456789" + blanks(66) + notBlank + blanks(66));
  }
  return all;
}

TEST(IdReader, AgreesWithTrimThenTestWhereverTheOutputIsCut) {
  for (const std::string& output : outputs()) {
    const std::optional<std::string_view> expected = reference(output);
    const auto expectedText = expected ? std::optional<std::string>(*expected) : std::nullopt;
    EXPECT_EQ(readInPieces(output, {}), expectedText) << testing::PrintToString(output);
    // Every way into two and three pieces, empty pieces included.
    for (std::size_t first = 0; first <= output.size(); ++first) {
      for (std::size_t second = first; second <= output.size(); ++second) {
        EXPECT_EQ(readInPieces(output, {first, second}), expectedText)
            << testing::PrintToString(output) << " cut at " << first << " and " << second;
      }
    }
    // A byte at a time.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < output.size(); ++cut) everyByte.push_back(cut);
    EXPECT_EQ(readInPieces(output, everyByte), expectedText) << testing::PrintToString(output);
  }
}

TEST(IdReader, GivesTheIdAsItWasWritten) {
  EXPECT_EQ(readInPieces(" 000000123\r\n", {4}), "000000123");
  EXPECT_EQ(readInPieces("", {}), std::nullopt);
}

TEST(IdReader, StaysSmallWhateverItReads) {
  // A million blanks, then the ID, then a million blanks more: the same
  // reader, nothing to hold but the digits.
  IdReader reader;
  const std::string blanks(1 << 20, ' ');
  feed(reader, blanks);
  feed(reader, "123456789");
  feed(reader, blanks);
  EXPECT_EQ(idOf(reader), "123456789");
  static_assert(sizeof(IdReader) <= 32);
}

}  // namespace
