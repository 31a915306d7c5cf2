#include "valid_id.h"

#include <algorithm>

bool isValidId(std::string_view text) {
  constexpr std::size_t kMinDigits = 6;
  constexpr std::size_t kMaxDigits = 12;
  // Only '0' to '9': other Unicode digits arrive as multi-byte UTF-8 and fail.
  return text.size() >= kMinDigits && text.size() <= kMaxDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
