/*
 * Feeds an output to an IdReader in one chunk, then checks the line that resultLine() makes of it
 * and the outcome.
 */
#include "result_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LineCase {
  RunOutcome outcome;
  std::string output;
  std::string line;
};

// All failing rows but the last hold a well-formed ID, so only the outcome can turn them down.
const LineCase kLineCases[] = {
    {{nullptr, 0}, "123456789\r\n", "123456789"},
    {{nullptr, 0}, "12345\n", "INVALID_ID"},
    {{nullptr, 0}, "", "INVALID_ID"},
    {{nullptr, 1}, "123456789\n", "ID_READ_FAILED"},
    {{nullptr, 0xC0000005}, "123456789\n", "ID_READ_FAILED"},
    {{"ReadFile (standard output)", 64}, "123456789\n", "ID_READ_FAILED"},
    {{"ReadFile (standard error)", 0}, "123456789\n", "ID_READ_FAILED"},
    {{"CreateProcessW", 2}, "", "ID_READ_FAILED"},
};

TEST(ResultLine, TrustsTheOutputOfASucceededRunOnly) {
  for (const LineCase& c : kLineCases) {
    // A new reader for each row, so that no output runs on into the next.
    IdReader reader;
    feed(reader, c.output);
    EXPECT_EQ(resultLine(c.outcome, reader), c.line)
        << (c.outcome.failedStep ? c.outcome.failedStep : "exit") << " " << c.outcome.code << " "
        << testing::PrintToString(c.output);
  }
}

}  // namespace
