#include "platform/reparse_point.h"

namespace platform {

bool followsReparsePoint(std::uint32_t tag) {
  // The name-surrogate bit of the tag (IsReparseTagNameSurrogate).
  constexpr std::uint32_t kNameSurrogate = 0x20000000;
  return (tag & kNameSurrogate) != 0;
}

}  // namespace platform
