// Locating the installed RustDesk application.
#pragma once

#include <string>

// A path to the RustDesk executable exactly as it was formed from the
// environment, or empty for none. Kept in UTF-16 from the environment lookup
// to process creation, so that any value Windows gave back reaches it intact.
using InstallationPath = std::wstring;

// Gives back the first of the standard install locations (under ProgramFiles,
// ProgramFiles(x86), then LOCALAPPDATA) that exists and is not a directory, or
// an empty path when none does.
InstallationPath findRustDesk();
