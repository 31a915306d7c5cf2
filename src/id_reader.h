// Judges RustDesk's output as it arrives, keeping only the ID itself.
#pragma once

#include <optional>
#include <string_view>

// What the output has shown so far: white space, then the digits of the ID,
// then white space again, or something that rules an ID out. It holds at
// most the 12 digits and the start of a white-space character cut in two by
// the end of a read, whatever the size of the output.
//
// Its verdict equals isValidId(trimWhiteSpace(output)), however the output
// was split into reads.
struct IdReader {
  enum class Part : unsigned char { kLeadingSpace, kDigits, kTrailingSpace, kNotAnId };
  Part part = Part::kLeadingSpace;
  unsigned char digitCount = 0;
  unsigned char partialCount = 0;
  char digits[12] = {};
  char partial[2] = {};  // a white-space character's first bytes, awaiting the rest
};

// Takes the next bytes of the output.
void feed(IdReader& reader, std::string_view bytes);

// The ID, when the output fed so far is an ID with only white space around
// it; it points into `reader`.
std::optional<std::string_view> idOf(const IdReader& reader);
