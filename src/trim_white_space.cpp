/*
 * Strips one listed character at a time, first from the front and then from the back, until none
 * matches.
 */
#include "trim_white_space.h"

namespace {

// Length in bytes, e.g. 2 for U+00A0; 0 ends the caller's loop.
std::size_t leadingWhiteSpace(std::string_view text) {
  for (std::string_view space : kWhiteSpaceUtf8) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailingWhiteSpace(std::string_view text) {
  for (std::string_view space : kWhiteSpaceUtf8) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view utf8) {
  while (const std::size_t n = leadingWhiteSpace(utf8)) utf8.remove_prefix(n);
  while (const std::size_t n = trailingWhiteSpace(utf8)) utf8.remove_suffix(n);
  return utf8;
}
