#include "id_reader.h"

#include "trim_white_space.h"

namespace {

constexpr unsigned char kMinDigits = 6;
constexpr unsigned char kMaxDigits = sizeof(IdReader::digits);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Takes one byte that has to continue white space: the next byte of a
// character begun in an earlier byte, or the first of a new one. False when
// no white-space character goes on that way.
bool takeSpaceByte(IdReader& reader, char byte) {
  char bytes[sizeof(reader.partial) + 1];
  for (unsigned char i = 0; i < reader.partialCount; ++i) bytes[i] = reader.partial[i];
  bytes[reader.partialCount] = byte;
  const std::string_view start(bytes, reader.partialCount + 1u);
  for (std::string_view space : kWhiteSpaceUtf8) {
    if (space == start) {
      reader.partialCount = 0;
      return true;
    }
    if (space.starts_with(start)) {
      // Shorter than the longest encoding, so it fits in `partial`.
      for (std::size_t i = 0; i < start.size(); ++i) reader.partial[i] = start[i];
      reader.partialCount = static_cast<unsigned char>(start.size());
      return true;
    }
  }
  return false;
}

}  // namespace

void feed(IdReader& reader, std::string_view bytes) {
  using Part = IdReader::Part;
  for (std::size_t i = 0; i < bytes.size() && reader.part != Part::kNotAnId; ++i) {
    // Runs of ASCII blanks are the common case, and may be huge: a short loop.
    if (reader.part != Part::kDigits && reader.partialCount == 0) {
      while (i < bytes.size() && isAsciiSpace(bytes[i])) ++i;
      if (i == bytes.size()) break;
    }
    const char byte = bytes[i];
    switch (reader.part) {
      case Part::kLeadingSpace:
        if (reader.partialCount == 0 && isDigit(byte)) {
          reader.part = Part::kDigits;
          reader.digits[reader.digitCount++] = byte;
        } else if (!takeSpaceByte(reader, byte)) {
          reader.part = Part::kNotAnId;
        }
        break;
      case Part::kDigits:
        if (isDigit(byte)) {
          if (reader.digitCount == kMaxDigits) {
            reader.part = Part::kNotAnId;
          } else {
            reader.digits[reader.digitCount++] = byte;
          }
        } else {
          reader.part = takeSpaceByte(reader, byte) ? Part::kTrailingSpace : Part::kNotAnId;
        }
        break;
      case Part::kTrailingSpace:
        if (!takeSpaceByte(reader, byte)) reader.part = Part::kNotAnId;
        break;
      case Part::kNotAnId:
        break;
    }
  }
}

std::optional<std::string_view> idOf(const IdReader& reader) {
  using Part = IdReader::Part;
  const bool ended = reader.part == Part::kDigits ||
                     (reader.part == Part::kTrailingSpace && reader.partialCount == 0);
  if (!ended || reader.digitCount < kMinDigits) return std::nullopt;
  return std::string_view(reader.digits, reader.digitCount);
}
