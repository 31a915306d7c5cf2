// Links and junctions for tests, made through Win32 where a test runs, so the
// tests need nothing made for them beforehand. Making one can be refused (no
// privilege to make symbolic links; Wine's CreateSymbolicLinkW is a stub):
// each maker gives back why, for the test to report itself skipped, or ""
// when the link is there. libstdc++'s std::filesystem does not tell links
// from what they lead to on Windows, so remove_all may go through them: keep
// a folder a link leads to inside the test's own folder.
#pragma once

#include <filesystem>
#include <string>

// A symbolic link at `link` to `target`, to a folder if `target` is one. A
// relative target is taken from the link's folder, as Windows does.
std::string makeSymbolicLink(const std::filesystem::path& link,
                             const std::filesystem::path& target);

// A junction (a mount point) at `junction`, a new folder, to the folder
// `target`, which need not exist. Windows asks no privilege for one.
std::string makeJunction(const std::filesystem::path& junction,
                         const std::filesystem::path& target);

// A file at `path` that carries the reparse tag of an app execution alias (as
// in %LOCALAPPDATA%\Microsoft\WindowsApps) with placeholder data. Windows
// opens it only as a reparse point, as it does a real alias.
std::string makeAppExecutionAlias(const std::filesystem::path& path);
