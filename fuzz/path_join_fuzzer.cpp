// Fuzzes normalizePath and joinPath with any UTF-16 code units.
//
// Properties, for a path x and y = normalizePath(x):
//  - y is a fixed point: normalizePath(y) == y.
//  - x's prefix is kept in front, and cleaning makes none: y's prefix is x's
//    with '/' read as '\'. The prefix, read as Windows does, is the share (two
//    separators and everything up to, not including, the second separator
//    after them, or to the end) or else the drive (a unit other than a
//    separator, then a colon).
//  - After that prefix y has no '/' and no run of two separators. The prefix
//    itself is kept unit for unit, so an empty host or share name ("\\\x",
//    "\\host\\x") leaves its separators: collapsing them would change which
//    names Windows takes as host and share.
//  - y never begins "\??\", which Windows would pass on as an NT object name.
// And joinPath({a, b, c}) of three pieces of the input equals normalizePath of
// the pieces joined by hand as documented, with the same properties.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "path_join.h"

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::size_t prefixLength(std::wstring_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    int separators = 0;
    for (std::size_t i = 2; i < path.size(); ++i) {
      if (isSeparator(path[i])) ++separators;
      if (separators == 2) return i;
    }
    return path.size();
  }
  if (path.size() >= 2 && !isSeparator(path[0]) && path[1] == L':') return 2;
  return 0;
}

std::wstring withBackslashes(std::wstring_view path) {
  std::wstring result(path);
  for (wchar_t& c : result) {
    if (c == L'/') c = L'\\';
  }
  return result;
}

// The documented joining: one backslash between non-empty elements, none
// after an element that ends in a colon. At a junction that already has a
// separator on either side, that separator is the one.
std::wstring joinByHand(const std::vector<std::wstring_view>& elements) {
  std::wstring joined;
  for (std::wstring_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty() && joined.back() != L':') {
      while (!element.empty() && isSeparator(element.front())) element.remove_prefix(1);
      if (!isSeparator(joined.back())) joined += L'\\';
    }
    joined += element;
  }
  return joined;
}

// Checks y as the cleaned form of a path whose prefix was `prefix`.
void checkCleaned(const std::wstring& y, std::wstring_view prefix) {
  if (normalizePath(y) != y) std::abort();
  if (withBackslashes(prefix) != std::wstring_view(y).substr(0, prefixLength(y))) std::abort();
  const std::wstring_view rest = std::wstring_view(y).substr(prefix.size());
  if (rest.find(L'/') != std::wstring_view::npos) std::abort();
  if (rest.find(L"\\\\") != std::wstring_view::npos) std::abort();
  if (y.starts_with(L"\\??\\")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring path = utf16Units(data, size);
  checkCleaned(normalizePath(path), std::wstring_view(path).substr(0, prefixLength(path)));

  // '|' cannot appear in a Windows name, so it is free to mark the elements.
  std::vector<std::wstring_view> elements = splitInto(path, L'|', 3);
  elements.resize(3);
  const std::wstring joined = joinPath({elements[0], elements[1], elements[2]});
  const std::wstring byHand = joinByHand(elements);
  if (byHand.empty()) {
    if (!joined.empty()) std::abort();
    return 0;
  }
  if (joined != normalizePath(byHand)) std::abort();
  checkCleaned(joined, std::wstring_view(byHand).substr(0, prefixLength(byHand)));
  return 0;
}
