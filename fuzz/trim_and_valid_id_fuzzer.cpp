// Fuzzes trimWhiteSpace and isValidId against a plain reference: decode the
// UTF-8 strictly, trim code points from a list, then look for 6 to 12 ASCII
// digits. The trim must give exactly the reference's range of the input.
// Then the reader that judges output as it arrives must agree with
// trim-then-test, fed the input whole and cut into random pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "id_reader.h"
#include "trim_white_space.h"
#include "valid_id.h"

namespace {

// One decoded piece of the input: a code point, or -1 for a byte that does
// not start a well-formed sequence.
struct Piece {
  long codePoint;
  std::size_t begin;
  std::size_t end;
};

// Decodes by the table of well-formed UTF-8 byte sequences in the Unicode
// standard (no overlongs, no surrogates, nothing past U+10FFFF). A bad byte
// becomes a piece of its own and decoding goes on at the next byte.
std::vector<Piece> decode(std::string_view text) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned b0 = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned low = 0x80;  // allowed range of the second byte
    unsigned high = 0xBF;
    if (b0 <= 0x7F) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    bool wellFormed = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const unsigned b = static_cast<unsigned char>(text[i + k]);
      wellFormed = k == 1 ? b >= low && b <= high : b >= 0x80 && b <= 0xBF;
    }
    if (!wellFormed) {
      pieces.push_back({-1, i, i + 1});
      ++i;
      continue;
    }
    long codePoint = length == 1 ? b0 : b0 & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      codePoint = codePoint << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    pieces.push_back({codePoint, i, i + length});
    i += length;
  }
  return pieces;
}

bool isWhiteSpace(long c) {
  const long kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                              0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                              0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                              0x2029, 0x202F, 0x205F, 0x3000};
  for (long space : kWhiteSpace) {
    if (c == space) return true;
  }
  return false;
}

std::string_view trimByHand(std::string_view text) {
  const std::vector<Piece> pieces = decode(text);
  std::size_t first = 0;
  std::size_t last = pieces.size();
  while (first < last && isWhiteSpace(pieces[first].codePoint)) ++first;
  while (last > first && isWhiteSpace(pieces[last - 1].codePoint)) --last;
  if (first == last) return {};
  return text.substr(pieces[first].begin, pieces[last - 1].end - pieces[first].begin);
}

bool isIdByHand(std::string_view text) {
  if (text.size() < 6 || text.size() > 12) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Feeds the text in pieces of 0 to 8 bytes, now and then many more, their
// lengths drawn from `seed`: short pieces cut white-space characters apart.
std::optional<std::string_view> readInPieces(std::string_view text, std::uint32_t seed,
                                             IdReader& reader) {
  while (!text.empty()) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint32_t draw = seed >> 24;
    const std::size_t length = draw < 240 ? draw % 9 : draw * 4;
    feed(reader, text.substr(0, length));
    text.remove_prefix(std::min(length, text.size()));
  }
  return idOf(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view trimmed = trimWhiteSpace(text);
  const std::string_view expected = trimByHand(text);
  // The same range of the input, not only the same bytes; where an empty
  // result points does not matter.
  if (trimmed.size() != expected.size()) std::abort();
  if (!expected.empty() && trimmed.data() != expected.data()) std::abort();
  if (isValidId(trimmed) != isIdByHand(expected)) std::abort();
  if (isValidId(text) != isIdByHand(text)) std::abort();

  const std::optional<std::string_view> expectedId =
      isValidId(trimmed) ? std::optional(trimmed) : std::nullopt;
  IdReader whole;
  feed(whole, text);
  if (idOf(whole) != expectedId) std::abort();
  // The last byte picks the cuts, so the fuzzer can steer them.
  IdReader cut;
  if (readInPieces(text, size > 0 ? data[size - 1] : 0, cut) != expectedId) std::abort();
  return 0;
}
