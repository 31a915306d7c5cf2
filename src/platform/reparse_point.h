// Which reparse points the file-status query looks through.
#pragma once

#include <cstdint>

namespace platform {

// Whether a reparse point with this tag is described by what it points to
// (true) or by its own attributes (false). Only name surrogates, which stand
// for another name (symbolic links, junctions), are followed, as a runtime's
// stat does on Windows. Any other reparse point is the file itself to its
// users: an app execution alias, a cloud placeholder, a deduplicated file.
bool followsReparsePoint(std::uint32_t tag);

}  // namespace platform
