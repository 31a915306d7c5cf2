// The test for a plausible RustDesk ID.
#pragma once

#include <string_view>

// True when the whole text is 6 to 12 ASCII digits and nothing else.
bool isValidId(std::string_view text);
