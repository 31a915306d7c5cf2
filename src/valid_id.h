// The test for a plausible RustDesk ID.
#pragma once

#include <string_view>

// True when the whole text is 6 to 12 ASCII digits and nothing else.
//
// The program does not call it: after trimWhiteSpace, it is the rule stated
// plainly, that IdReader is checked against by its tests and its fuzz target.
bool isValidId(std::string_view text);
