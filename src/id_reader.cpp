#include "id_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "trim_white_space.h"

namespace {

constexpr unsigned char kMinDigits = 6;
constexpr unsigned char kMaxDigits = sizeof(IdReader::digits);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;

// The high bit of each byte of `word` that is an ASCII blank. The bytes are
// added to with their high bit cleared, so that no sum carries into the next
// byte; that bit, put back by the ors, keeps a byte from 0x80 up from being
// taken for a blank.
std::uint64_t asciiBlanksIn(std::uint64_t word) {
  const std::uint64_t low = word & kLowBits;
  const std::uint64_t from9 = (low + (0x80 - 9) * kEachByte) | word;
  const std::uint64_t from14 = (low + (0x80 - 14) * kEachByte) | word;
  const std::uint64_t notSpace = word ^ (' ' * kEachByte);
  const std::uint64_t space = ~(((notSpace & kLowBits) + kLowBits) | notSpace);
  return ((from9 & ~from14) | space) & kHighBits;
}

// How many bytes `bytes` starts with that are ASCII blanks. Runs of them may
// be huge (a program printing nothing but padding), so they are looked at a
// vector or a word at a time; the word loop also finds where a vector that is
// not all blanks stops.
std::size_t asciiBlankRun(std::string_view bytes) {
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Blanks are 0x20 and 0x09 to 0x0D; the latter, plus 114, are the only
  // bytes that come to 123 to 127, the top of the signed range.
  const auto blanks = [data](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                        _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(114)), _mm_set1_epi8(122)));
  };
  for (; size - i >= 64; i += 64) {
    const __m128i all = _mm_and_si128(_mm_and_si128(blanks(i), blanks(i + 16)),
                                      _mm_and_si128(blanks(i + 32), blanks(i + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
#endif
  for (; size - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof(word));
    const std::uint64_t others = ~asciiBlanksIn(word) & kHighBits;
    if (others != 0) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(others)
                                                                  : std::countl_zero(others);
      return i + static_cast<std::size_t>(bits) / 8;
    }
  }
  while (i < size && isAsciiSpace(data[i])) ++i;
  return i;
}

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
    if (reader.part != Part::kDigits && reader.partialCount == 0) {
      i += asciiBlankRun(bytes.substr(i));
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
